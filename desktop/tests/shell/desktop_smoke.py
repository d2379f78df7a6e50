#!/usr/bin/env python3
"""Desktop smoke test: runs the real tessarine program on a private X server (Xvfb) with a
private D-Bus session and temporary XDG folders, drives the real bridge from its pages through
the test hook (TESSARINE_TEST_SCRIPT), checks a notification reaches a test notification server,
saves a screenshot of the main window, ends the program with SIGTERM and checks the database."""

import argparse
import glob
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def private_session(args):
    return private_session_for(os.path.abspath(__file__), sys.argv[1:])


def private_session_for(script, argv, wm=False):
    """Xvfb, then `script --inner argv...` inside dbus-run-session. The shared session script is
    used when the repository has it (with a window manager when `wm`)."""
    session = os.path.join(REPO, "scripts", "desktop-session")
    inner = [sys.executable, script, "--inner"] + argv
    if os.path.exists(session):
        return subprocess.call(["bash", session] + (["--wm"] if wm else []) + ["--"] + inner)
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = b""
    with os.fdopen(read_fd, "rb") as r:
        while not display.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            display += chunk
    if not display.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + display.decode().strip())
    try:
        return subprocess.call(["dbus-run-session", "--"] + inner, env=env)
    finally:
        xvfb.terminate()
        xvfb.wait()


class Log:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []
        self.offsets = {}

    def poll(self):
        for path in sorted(glob.glob(os.path.join(self.folder, "tessarine.log.*"))):
            with open(path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offsets.get(path, 0))
                data = f.read()
                complete = data[: data.rfind("\n") + 1]
                self.offsets[path] = self.offsets.get(path, 0) + len(complete.encode("utf-8"))
                for line in complete.splitlines():
                    try:
                        self.lines.append(json.loads(line))
                    except ValueError:
                        pass

    def find(self, predicate):
        self.poll()
        return next((l for l in self.lines if predicate(l)), None)


def message(line):
    return line.get("fields", {}).get("message", "")


def wait_for(what, predicate, deadline, proc=None):
    while time.time() < deadline:
        found = predicate()
        if found:
            return found
        if proc is not None and proc.poll() is not None:
            fail(f"tessarine exited with {proc.returncode} while waiting for {what}")
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def keep_log(env, out):
    """Copies the run's log into the test's output folder."""
    for path in glob.glob(os.path.join(env["XDG_DATA_HOME"], "tessarine", "logs", "tessarine.log.*")):
        shutil.copy(path, os.path.join(out, "tessarine.log"))


def failed_migration(args, env, out):
    """A store whose first migration cannot run: the program ends non-zero before any window,
    and the log's last line is the ERROR that says why."""
    root = tempfile.mkdtemp(prefix="tessarine-smoke-fatal-")
    env = dict(env, XDG_DATA_HOME=os.path.join(root, "data"))
    data = os.path.join(env["XDG_DATA_HOME"], "tessarine")
    os.makedirs(data)
    sqlite3.connect(os.path.join(data, "tessarine.sqlite")).execute("CREATE TABLE sessions (something_else TEXT)")
    try:
        with open(os.path.join(out, "tessarine-fatal.stderr"), "w") as err:
            code = subprocess.run([args.app], env=env, stdout=err, stderr=subprocess.STDOUT, timeout=120).returncode
        if code == 0:
            fail("a store that cannot be migrated still started the program")
        log = Log(os.path.join(data, "logs"))
        log.poll()
        if not log.lines:
            fail("nothing was logged by a start that failed")
        last = log.lines[-1]
        if message(last) != "failed to open local database" or last.get("level") != "ERROR" or \
                "error" not in last.get("fields", {}):
            fail("the last log line of the failed start: " + json.dumps(last))
        if any(message(l) == "tessarine desktop started" for l in log.lines):
            fail("a failed start said it started")
        with open(os.path.join(out, "tessarine-fatal.stderr")) as f:
            said = [l for l in f.read().splitlines() if l.strip()]
        if not said or not said[-1].startswith("failed to open local database: database error: "):
            fail("the terminal's last line of the failed start: " + (said[-1] if said else "(nothing)"))
        print(f"failed migration: exit {code}, last line ERROR \"failed to open local database\"", flush=True)
    except subprocess.TimeoutExpired:
        fail("a start that cannot open its store did not end")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def private_folders(root):
    """The environment with HOME and the XDG folders in fresh folders under `root`."""
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    return env


def inner(args):
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tessarine-smoke-")
    env = private_folders(root)
    env.update({
        "TESSARINE_TEST_SCRIPT": os.path.abspath(args.page_script),
        "TESSARINE_BACKEND_URL": "http://127.0.0.1:9",
        "QT_QPA_PLATFORM": "xcb",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing",
        "LIBGL_ALWAYS_SOFTWARE": "1",
    })
    env.pop("TESSARINE_LOG", None)
    # Under the sanitizer build: Qt, fontconfig and Chromium keep allocations until exit.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")

    failed_migration(args, env, out)

    notes = []
    notifyd = subprocess.Popen([args.notifyd], env=env, stdout=subprocess.PIPE, text=True)
    if notifyd.stdout.readline().strip() != "ready":
        fail("the test notification server did not start")
    threading.Thread(target=lambda: [notes.append(l.strip()) for l in notifyd.stdout], daemon=True).start()

    # Another program already holds Ctrl+Shift+H.
    holder = subprocess.Popen([args.key_holder, "h"], env=env, stdout=subprocess.PIPE, text=True)
    if holder.stdout.readline().strip() != "ready":
        fail("the key holder could not grab Ctrl+Shift+H")

    # Files an earlier version left readable by everyone: closed off at start.
    data = os.path.join(env["XDG_DATA_HOME"], "tessarine")
    earlier = [os.path.join(data, "prefs.json"), os.path.join(data, "logs", "tessarine.log.2026-01-01"),
               os.path.join(data, "models", "ggml-base.en.bin"), os.path.join(env["HOME"], "tessarine-blocks-x-1.json")]
    for path in earlier:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("{}" if path.endswith("prefs.json") else "")
        os.chmod(path, 0o644)
    for folder in (data, os.path.join(data, "logs"), os.path.join(data, "models")):
        os.chmod(folder, 0o755)

    log = Log(os.path.join(env["XDG_DATA_HOME"], "tessarine", "logs"))
    app_out = open(os.path.join(out, "tessarine.stderr"), "w")
    app = subprocess.Popen([args.app], env=env, stdout=app_out, stderr=subprocess.STDOUT)
    deadline = time.time() + 180  # for everything below: a limit for a hang, sized for a loaded machine
    try:

        def said(prefix):
            def probe():
                log.poll()
                for l in log.lines:
                    if l.get("target") != "tessarine_lib::shell":
                        continue
                    text = l.get("fields", {}).get("text", "")
                    if text.startswith("smoke: " + prefix):
                        return text
                return None
            return probe

        inline = wait_for("the inline-script probe", said("main inline script ran="), deadline, app)
        if not inline.endswith("ran=false"):
            fail("an inline script ran despite the content security policy: " + inline)
        version = wait_for("the version call", said("main version"), deadline, app)
        print(version, flush=True)
        refused = wait_for("the overlay's db_clear_local_data", said("hud db_clear_local_data"), deadline, app)
        if "refused" not in refused or "not allowed by ACL" not in refused:
            fail("an overlay ran a main-window command: " + refused)
        print(refused, flush=True)
        region_update = wait_for("the region page's update check", said("region updater check"), deadline, app)
        if "refused" not in region_update or "not allowed by ACL" not in region_update:
            fail("the region window reached the updater: " + region_update)
        listen = wait_for("the region page's listen", said("region listen"), deadline, app)
        if "Command plugin:event|listen not allowed by ACL" not in listen:
            fail("the region window subscribed to events: " + listen)
        wait_for('"tessarine desktop started"', lambda: log.find(lambda l: message(l) == "tessarine desktop started"),
                 deadline, app)
        # The switch that weakens the program is said at its start, in the log and on the terminal,
        # and the backend in use is named.
        warned = log.find(lambda l: l.get("level") == "WARN" and message(l).startswith("a test script runs in every page"))
        if warned is None:
            fail("no WARN line says that a test script runs in every page")
        app_out.flush()
        with open(os.path.join(out, "tessarine.stderr"), encoding="utf-8", errors="replace") as f:
            if "a test script runs in every page" not in f.read():
                fail("the terminal was not told that a test script runs in every page")
        backend = log.find(lambda l: message(l) == "backend in use")
        if backend is None or backend.get("fields", {}).get("origin") != "http://127.0.0.1:9":
            fail("no INFO line names the backend in use: " + json.dumps(backend))
        pong = wait_for("the main page's ping reply", said("main ping ok"), deadline, app)
        print(pong, flush=True)
        modes = {p: os.stat(p).st_mode & 0o777 for p in earlier + [os.path.join(data, f) for f in
                 ("tessarine.sqlite", "tessarine.sqlite-wal", "tessarine.sqlite-shm") if os.path.exists(os.path.join(data, f))]}
        folders = {p: os.stat(p).st_mode & 0o777 for p in (data, os.path.join(data, "logs"), os.path.join(data, "models"))}
        if any(m != 0o600 for m in modes.values()) or any(m != 0o700 for m in folders.values()):
            fail("files readable by others after start: " + json.dumps({p: oct(m) for p, m in {**modes, **folders}.items()}))
        print(f"private files: {len(modes)} files 0600, {len(folders)} folders 0700", flush=True)
        large = wait_for("the tracker's large call", said("tracker large call"), deadline, app)
        if "refused" not in large or "too large" not in large:
            fail("a call above the limit was not refused: " + large[:300])
        print(large, flush=True)
        piece = wait_for("the tracker's one-piece call", said("tracker one-piece call"), deadline, app)
        if "refused" not in piece or "must come in parts" not in piece:
            fail("a message above one part was not refused: " + piece[:300])
        print(piece, flush=True)
        after = wait_for("the tracker's call after the large one", said("tracker after the large call"), deadline, app)
        if "prefs_get ok" not in after:
            fail("the page did not go on after its large call was refused: " + after)
        print(after, flush=True)
        screen = wait_for("the screen recording settings", said("main screen recording settings"), deadline, app)
        if "no screen recording settings page" not in screen or "ms-settings" in screen:
            fail("the screen recording settings answered: " + screen)
        print(screen, flush=True)
        # The large call's argument reached no log line whole.
        longest = 0
        for path in glob.glob(os.path.join(data, "logs", "tessarine.log.*")):
            with open(path, "rb") as f:
                longest = max([longest] + [len(line.rstrip(b"\n")) for line in f])
        if longest > 4096:
            fail(f"a log line of {longest} bytes")
        # The check reaches the updater through the bridge; without a signing key in the build
        # (TESSARINE_UPDATE_PUBKEY) it is refused before anything is fetched.
        update = wait_for("the main page's update check", said("main updater check"), deadline, app)
        if "main updater check refused" not in update:
            fail("the update check answered without a signing key or a server: " + update)
        print(update, flush=True)
        wait_for("the test notification", lambda: any("Tessarine notifications are on" in n for n in notes), deadline, app)
        print(next(n for n in notes if "notifications are on" in n), flush=True)
        clicked = wait_for('"notification clicked"', lambda: log.find(lambda l: message(l) == "notification clicked"),
                           deadline, app)
        print("clicked:", json.dumps(clicked.get("fields")), flush=True)

        # The taken accelerator is reported; the other one still works.
        taken = wait_for('"failed to register hotkey"', lambda: log.find(
            lambda l: message(l) == "failed to register hotkey"), deadline, app)
        if taken["fields"].get("accelerator") != "CmdOrCtrl+Shift+H":
            fail("unexpected hotkey warning: " + json.dumps(taken))
        subprocess.run(["xdotool", "key", "ctrl+shift+t"], env=env, check=True)
        wait_for("the Ctrl+Shift+T press to reach the core", lambda: log.find(
            lambda l: "region hotkey" in message(l)), deadline, app)

        shot = os.path.join(out, "main-window.png")
        ids = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, env=env).stdout
        window = next((l.split()[0] for l in ids.splitlines() if '"Tessarine"' in l), "root")
        subprocess.run(["import", "-window", window, shot], env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("screenshot:", shot if os.path.exists(shot) else "(not saved)", flush=True)

        app.send_signal(signal.SIGTERM)
        try:
            code = app.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("SIGTERM did not end the program within 60 s")
        if code != 0:
            fail(f"exit code {code} after SIGTERM")
        db = os.path.join(env["XDG_DATA_HOME"], "tessarine", "tessarine.sqlite")
        check = sqlite3.connect(db).execute("PRAGMA integrity_check").fetchone()[0]
        if check != "ok":
            fail("database integrity check: " + check)
        print("exit 0, database intact", flush=True)
        app_out.flush()
        with open(os.path.join(out, "tessarine.stderr"), encoding="utf-8", errors="replace") as f:
            terminal = f.read()
        # The web engine's start-up parameters and other libraries' chatter stay off the terminal.
        for chatter in ("Init Parameters", "GL Type", "Sandboxing disabled", "Detected ", "Error in pix"):
            if chatter in terminal:
                fail(f"library chatter on the terminal: {chatter!r}")
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        for helper in (notifyd, holder):
            helper.terminate()
            helper.wait()
        app_out.close()
        keep_log(env, out)
        shutil.rmtree(root, ignore_errors=True)
    print("PASS", flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--notifyd", required=True)
    parser.add_argument("--key-holder", required=True)
    parser.add_argument("--page-script", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.inner:
        return inner(args)
    return private_session(args)


if __name__ == "__main__":
    sys.exit(main())
