#!/usr/bin/env python3
"""Figures of the running desktop program (reported, not a test): time from process start to
"tessarine desktop started", the round trip of `ping` from a page through the bridge (p50/p99 of
1,000 calls), the memory of the app with all six windows made (summed PSS of the program and its
web-engine processes, /proc/<pid>/smaps_rollup) and its idle CPU, first with the main window in
front and then behind another window (the program and its web-engine processes, from
/proc/<pid>/stat; the median of 10 s samples and the mean over the whole idle time). Runs in a
private desktop session with a window manager and accessibility on.

    python3 desktop/bench/shell/desktop_bench.py --app build/release/src/shell/tessarine_for_tests [--idle 60]
"""

import argparse
import datetime
import glob
import json
import os
import signal
import statistics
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


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def idle_phase(app, what, seconds, sample=10):
    """CPU shares (% of a core) of the program alone and with its web-engine processes, per
    `sample` seconds, and the summed PSS at each sample."""
    shares, main_shares, pss = [], [], []
    t_end = time.time() + seconds
    pids = descendants(app.pid)
    start_all, start_main = total_ticks(pids), total_ticks([app.pid])
    while time.time() < t_end:
        pids = descendants(app.pid)
        before, main_before, t0 = total_ticks(pids), total_ticks([app.pid]), time.time()
        time.sleep(min(sample, max(0.1, t_end - t0)))
        after, main_after, dt = total_ticks(pids), total_ticks([app.pid]), time.time() - t0
        shares.append((after - before) / TICKS / dt * 100)
        main_shares.append((main_after - main_before) / TICKS / dt * 100)
        pss.append(pss_kib(pids) / 1024)
    pids = descendants(app.pid)
    mean = (total_ticks(pids) - start_all) / TICKS / seconds * 100
    main_mean = (total_ticks([app.pid]) - start_main) / TICKS / seconds * 100
    print(f"idle CPU, {what}, over {seconds} s: median {statistics.median(shares):.2f} % of a core with its "
          f"{len(pids) - 1} web-engine processes (mean {mean:.2f} %), tessarine alone median "
          f"{statistics.median(main_shares):.2f} % (mean {main_mean:.2f} %)", flush=True)
    parts = []
    for p in pids:
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            kind = next((a.decode().split("=", 1)[1] for a in argv if a.startswith(b"--type=")), "tessarine")
            if kind == "tessarine" and p != app.pid:
                kind = "web engine"
        except OSError:
            continue
        parts.append(f"{kind} {pss_kib([p]) / 1024:.0f}")
    print(f"memory, {what}: summed PSS median {statistics.median(pss):.0f} MiB over {len(pids)} processes "
          f"({', '.join(parts)} MiB at the end)", flush=True)


def inner(args):
    root = tempfile.mkdtemp(prefix="tessarine-bench-")
    env = desktop_smoke.private_folders(root)
    env.update({"TESSARINE_TEST_SCRIPT": os.path.join(HERE, "bench_page.js"),
                "TESSARINE_BACKEND_URL": "http://127.0.0.1:9", "QT_QPA_PLATFORM": "xcb",
                "QTWEBENGINE_CHROMIUM_FLAGS": os.environ.get("TESSARINE_BENCH_CHROMIUM_FLAGS",
                                                             "--disable-gpu --disable-gpu-compositing")})
    # The other window's application is one the learner never lets the app read.
    os.makedirs(os.path.join(env["XDG_DATA_HOME"], "tessarine"), exist_ok=True)
    with open(os.path.join(env["XDG_DATA_HOME"], "tessarine", "prefs.json"), "w") as f:
        json.dump({"blocked_apps": ["xmessage"]}, f)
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
    idle_phase(app, "main window in front", args.idle)
    # Another window in front, whose application the learner keeps out of reading.
    other = subprocess.Popen(["xmessage", "-geometry", "1600x1000+0+0", "another application"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(5)
    idle_phase(app, "behind another window", args.idle)
    other.terminate()
    other.wait()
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
    return desktop_smoke.private_session_for(os.path.abspath(__file__), sys.argv[1:], wm=True)


if __name__ == "__main__":
    sys.exit(main())
