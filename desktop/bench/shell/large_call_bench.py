#!/usr/bin/env python3
"""One window's large calls against another's small ones (reported, not a test): the round trip
of `ping` from the main window (p50/p99/max of 1,000 calls) alone and while the tracking card's
page sends the largest call its window admits, back to back, through the real bridge of the
running program. Runs in the same private session as the smoke test.

    python3 desktop/bench/shell/large_call_bench.py --app build/release/src/shell/tessarine_for_tests [--runs 3]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
import desktop_smoke  # noqa: E402


def one_run(args):
    root = tempfile.mkdtemp(prefix="tessarine-bench-")
    env = desktop_smoke.private_folders(root)
    env.update({"TESSARINE_TEST_SCRIPT": os.path.join(HERE, "large_call_page.js"),
                "TESSARINE_BACKEND_URL": "http://127.0.0.1:9", "QT_QPA_PLATFORM": "xcb",
                "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing"})
    log = desktop_smoke.Log(os.path.join(env["XDG_DATA_HOME"], "tessarine", "logs"))
    app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        line = desktop_smoke.wait_for("the large-call benchmark", lambda: log.find(
            lambda l: str(l.get("fields", {}).get("text", "")).startswith("bench:")), time.time() + 600, app)
        print(line["fields"]["text"], flush=True)
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            app.kill()
        shutil.rmtree(root, ignore_errors=True)


def inner(args):
    for _ in range(args.runs):
        one_run(args)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if args.inner:
        return inner(args)
    return desktop_smoke.private_session_for(os.path.abspath(__file__), sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
