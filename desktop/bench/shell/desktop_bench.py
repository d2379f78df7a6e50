#!/usr/bin/env python3
"""Figures of the running desktop program (reported, not a test): time from process start to
"tessarine desktop started", the round trip of `ping` from a page through the bridge (p50/p99 of
1,000 calls), and the CPU of the idle app over 60 s (the program and its WebEngine processes,
from /proc/<pid>/stat). Runs in the same private session as the smoke test.

    python3 desktop/bench/shell/desktop_bench.py --app build/release/src/shell/tessarine [--idle 60]
"""

import argparse
import datetime
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
import desktop_smoke  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def descendants(pid):
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                parts = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(parts[1]), []).append(int(stat.split("/")[2]))
        except (OSError, ValueError, IndexError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def total_ticks(pids):
    total = 0
    for p in pids:
        try:
            total += cpu_ticks(p)
        except OSError:
            pass
    return total


def inner(args):
    root = tempfile.mkdtemp(prefix="tessarine-bench-")
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    env.update({"TESSARINE_TEST_SCRIPT": os.path.join(HERE, "bench_page.js"),
                "TESSARINE_BACKEND_URL": "http://127.0.0.1:9", "QT_QPA_PLATFORM": "xcb",
                "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing"})
    log = desktop_smoke.Log(os.path.join(env["XDG_DATA_HOME"], "tessarine", "logs"))
    t0 = time.time()
    app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + 120
    started = desktop_smoke.wait_for("start-up", lambda: log.find(
        lambda l: desktop_smoke.message(l) == "tessarine desktop started"), deadline, app)
    stamp = datetime.datetime.strptime(started["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc).timestamp()
    print(f"start to \"tessarine desktop started\": {(stamp - t0) * 1000:.0f} ms", flush=True)
    bench = desktop_smoke.wait_for("the bridge benchmark", lambda: log.find(
        lambda l: str(l.get("fields", {}).get("text", "")).startswith("bench:")), deadline, app)
    print(bench["fields"]["text"], flush=True)
    time.sleep(5)  # let the pages settle
    pids = descendants(app.pid)
    before, main_before = total_ticks(pids), total_ticks([app.pid])
    time.sleep(args.idle)
    after, main_after = total_ticks(pids), total_ticks([app.pid])
    share = (after - before) / TICKS / args.idle * 100
    main_share = (main_after - main_before) / TICKS / args.idle * 100
    print(f"idle CPU over {args.idle} s: {main_share:.2f} % of a core (tessarine), "
          f"{share:.2f} % with its {len(pids) - 1} WebEngine processes", flush=True)
    app.send_signal(signal.SIGTERM)
    app.wait(timeout=30)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--idle", type=int, default=60)
    args = parser.parse_args()
    if args.inner:
        return inner(args)
    return desktop_smoke.private_session_for(os.path.abspath(__file__), sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
