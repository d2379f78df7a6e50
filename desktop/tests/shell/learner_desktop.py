"""What the desktop tests of the shell share: the real program started in private folders inside a
private desktop (scripts/desktop-session), Debian's chromium showing a page, the windows found and
activated through XTest, and the processes of the desktop session itself (the X server, the session
bus), which some tests end under the program."""

import argparse
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import desktop_smoke
from desktop_smoke import Log, fail, message

CHROMIUM = "/usr/bin/chromium"
# A limit for a wait that will never succeed, sized for a loaded two-core machine.
PATIENCE = 60


def x(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, check=False).stdout.strip()


def wait_for(what, probe, timeout=PATIENCE, proc=None):
    return desktop_smoke.wait_for(what, probe, time.time() + timeout, proc)


def program_env(root):
    """Private folders under `root` and the settings every desktop test of the program uses."""
    env = desktop_smoke.private_folders(root)
    env.update({"TESSARINE_BACKEND_URL": "http://127.0.0.1:9", "QT_QPA_PLATFORM": "xcb",
                "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing", "LIBGL_ALWAYS_SOFTWARE": "1"})
    env.pop("TESSARINE_LOG", None)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def prepare(args, prefix):
    """The test's output folder, a fresh root folder, the program's environment in it and the
    program itself."""
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix=prefix)
    env = program_env(root)
    return out, root, env, Program(args.app, env, out)


class Program:
    """The real tessarine, its log and its store."""

    def __init__(self, binary, env, out):
        self.binary, self.env, self.out = binary, env, out
        self.data = os.path.join(env["XDG_DATA_HOME"], "tessarine")
        self.log = Log(os.path.join(self.data, "logs"))
        self.proc = None
        self.runs = 0

    def count(self, text):
        self.log.poll()
        return sum(1 for l in self.log.lines if message(l) == text)

    def lines(self, text):
        self.log.poll()
        return [l for l in self.log.lines if message(l) == text]

    def start(self):
        self.runs += 1
        before = self.count("tessarine desktop started")
        output = open(os.path.join(self.out, f"tessarine-run{self.runs}.out"), "w")
        self.proc = subprocess.Popen([self.binary], env=self.env, stdout=output, stderr=subprocess.STDOUT)
        wait_for('"tessarine desktop started"', lambda: self.count("tessarine desktop started") > before,
                 2 * PATIENCE, self.proc)

    def wait_end(self, timeout=PATIENCE):
        """The exit code once the program has ended; fails when it is still running at `timeout`."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"the program was still running {timeout} s later")

    def stop(self):
        """SIGTERM, as soon as it has started: it ends with 0 after its clean shutdown."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            code = self.wait_end()
            if code != 0:
                fail(f"SIGTERM ended the program with {code}")

    def kill(self):
        end_all([self.proc])

    def allow_sources(self, *sources):
        """Allows tracking of the sources in prefs.json, as "Start tracking" does; the program reads its
        consent lists at start, so it must not be running."""
        path = os.path.join(self.data, "prefs.json")
        with open(path, encoding="utf-8") as f:
            prefs = json.load(f)
        prefs["allowed_sources"] = sorted(set(prefs.get("allowed_sources", [])) | set(sources))
        with open(path, "w", encoding="utf-8") as f:
            json.dump(prefs, f)

    def db(self):
        return sqlite3.connect("file:" + os.path.join(self.data, "tessarine.sqlite") + "?mode=ro", uri=True, timeout=10)

    def rows(self, sql, args=()):
        try:
            with self.db() as c:
                return c.execute(sql, args).fetchall()
        except sqlite3.Error:
            return []

    def wal_bytes(self):
        path = os.path.join(self.data, "tessarine.sqlite-wal")
        return os.path.getsize(path) if os.path.exists(path) else 0


def start_chromium(env, root, url, debugging_port=None):
    """Chromium showing `url`; with `debugging_port`, its DevTools endpoint on 127.0.0.1 there (for
    a test that sets the page's state in one step rather than through timed input)."""
    profile = os.path.join(root, "chromium-profile")
    os.makedirs(profile, exist_ok=True)
    debugging = ([f"--remote-debugging-port={debugging_port}", "--remote-debugging-address=127.0.0.1"]
                 if debugging_port else [])
    return subprocess.Popen(
        [CHROMIUM, "--no-sandbox", "--force-renderer-accessibility", "--user-data-dir=" + profile, "--no-first-run",
         "--password-store=basic", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
         "--window-position=0,0", "--window-size=1280,900", *debugging, url],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def window_of(env, pid, title_part=""):
    for wid in x(env, "xdotool", "search", "--onlyvisible", "--pid", str(pid)).split():
        if title_part in x(env, "xdotool", "getwindowname", wid):
            return wid
    return None


def window_info(env, wid):
    """What xwininfo tells of the window (its "Absolute upper-left X", "Width", "Map State"...)."""
    info = {}
    for line in x(env, "xwininfo", "-id", wid).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return info


def activate(env, wid, what):
    def active():
        x(env, "xdotool", "windowactivate", "--sync", wid)
        return x(env, "xdotool", "getactivewindow") == wid
    wait_for(what + " in front", active)


def session_process(name):
    """The pid of a process the desktop session started for this test (its X server "Xvfb", its bus
    "dbus-daemon", its accessibility bus launcher "at-spi-bus-laun"), or None."""
    out = subprocess.run(["pgrep", "-P", str(os.getppid()), "-x", name], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def end_all(procs):
    """Ends the helpers a test started that still run."""
    for proc in procs:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()


def finish(env, out, root):
    """Keeps the program's log in the test's output folder and removes the test's folders."""
    desktop_smoke.keep_log(env, out)
    shutil.rmtree(root, ignore_errors=True)


def main_of(script, inner, needed=(), extra=lambda parser: None):
    """The command line of a desktop test: `--app` and `--out` (and what `extra` adds); run inside a
    private desktop with a window manager, where `inner(args)` runs; 77 (skipped) when one of the
    `needed` files is missing."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    extra(parser)
    args = parser.parse_args()
    if args.inner:
        return inner(args)
    for path in needed:
        if not os.path.exists(path):
            print(f"skipped: {path} is not installed (scripts/setup)", flush=True)
            return 77
    return desktop_smoke.private_session_for(os.path.abspath(script), sys.argv[1:], wm=True)
