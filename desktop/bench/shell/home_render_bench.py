#!/usr/bin/env python3
"""Home's first render over a heavy learner's store (reported, not a test): the released tessarine
on a private desktop (scripts/desktop-session --wm) with a copy of the store in its data folder.
The main page is loaded afresh several times; each time the page itself reads, from its own
navigation start, when Home stands complete: its numbers, its streak, its week and its backlog
card, no shimmer left. Prints each run and the median in milliseconds.

    python3 desktop/bench/shell/home_render_bench.py --app build/release/src/shell/tessarine \\
        --store DIR_WITH_TESSARINE_SQLITE [--runs 5]

(the heavy stores come from build/release/bench/bench_seed_heavy_store)."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(REPO, "desktop", "tests", "realapp"))
import road_program  # noqa: E402

# Home is complete when every stat card, the week and the backlog card have their data.
COMPLETE = """(() => {
  const home = document.querySelector('.home');
  if (!home || home.querySelector('.shimmer, .stat-card--loading, [aria-busy="true"]')) return null;
  if (!home.querySelector('.backlog') || !home.querySelector('.stat-row')) return null;
  return performance.now();
})()"""


def inner(args):
    root = tempfile.mkdtemp(prefix="tessarine-home-bench-")
    env = dict(os.environ)
    env.update({
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "TESSARINE_BACKEND_URL": "http://127.0.0.1:9",
        "QT_QPA_PLATFORM": "xcb",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing",
        "LIBGL_ALWAYS_SOFTWARE": "1",
    })
    env.pop("TESSARINE_TEST_SCRIPT", None)
    data = os.path.join(env["XDG_DATA_HOME"], "tessarine")
    os.makedirs(data)
    shutil.copyfile(os.path.join(args.store, "tessarine.sqlite"), os.path.join(data, "tessarine.sqlite"))
    out = os.path.join(root, "out")
    os.makedirs(out)
    app = road_program.App(os.path.abspath(args.app), env, out, road_program.MemoryWatch())
    times = []
    try:
        app.start()
        main = app.pages["index.html"]
        def probe(expression):
            try:
                return main.evaluate(expression)
            except Exception:  # the page is between two documents
                return None

        for run in range(args.runs + 1):
            before = probe("performance.timeOrigin")
            main.evaluate("location.reload()")
            road_program.wait_for("the page to load again", lambda: probe("performance.timeOrigin") not in (None, before),
                             60, app, interval=0.01)
            ms = road_program.wait_for("Home to stand complete", lambda: probe(COMPLETE), 120, app, interval=0.01)
            if run > 0:  # the first load warms the file cache
                times.append(ms)
                print(f"run {run}: {ms:.0f} ms", flush=True)
        print(f"Home complete after (median of {len(times)}): {statistics.median(times):.0f} ms", flush=True)
        return 0
    finally:
        app.terminate()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if args.inner:
        return inner(args)
    session = os.path.join(REPO, "scripts", "desktop-session")
    return subprocess.call(["bash", session, "--wm", "--", sys.executable, os.path.abspath(__file__), "--inner"]
                           + sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
