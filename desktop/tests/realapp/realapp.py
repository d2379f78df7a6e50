#!/usr/bin/env python3
"""The real-app test: the released tessarine program on a private desktop (scripts/desktop-session
--wm: Xvfb, openbox, private D-Bus and AT-SPI buses, temporary HOME and XDG folders) with a
loopback fake backend, driven only through real windows and real pages: input through XTest
(xdotool), reading through the web engine's remote-debugging endpoint on 127.0.0.1 and through
the files the program keeps. Each step leaves a screenshot under --out and a line in
summary.json (wall time); the test fails on any page error, policy refusal or ERROR log line."""

import argparse
import base64
import glob
import json
import math
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)

import devtools  # noqa: E402
from fake_backend import FakeBackend  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
EMAIL = "learner@example.org"
PASSWORD = "correct horse 42"
ARTICLE_TITLE = "Tides of the North Sea"
SECOND_TITLE = "Neap tides of the North Sea"
ARTICLE = """<!doctype html><html><head><meta charset="utf-8"><title>Tides of the North Sea</title>
<style>body{background:#fff;color:#000;font-family:sans-serif;margin:40px;max-width:1100px}
h1{font-size:44px}p{font-size:22px;line-height:1.45}</style></head><body>
<main><article>
<h1>Tides of the North Sea</h1>
<p>The tides of the North Sea follow the moon with a patience that sailors have long admired.
Twice a day the water rises along the coast and falls again, and the height of each tide depends
on where the moon and the sun stand in the sky.</p>
<p>When the sun and the moon pull in the same direction, at new and full moon, the tides are at
their highest: these are called spring tides. A week later, when the two pull at right angles,
the difference between high and low water is smallest: these are the neap tides.</p>
<p>The shallow basin of the southern North Sea turns the incoming tidal wave around points where
the water hardly rises at all. Such amphidromic points lie off the coast of Norfolk, in the
German Bight and off southern Norway.</p>
</article></main>
</body></html>
"""
# The same page later, grown by a section (the second reading files only new paragraphs).
ARTICLE_MORE = ARTICLE.replace("</article>", """<h2>The Wadden Sea</h2>
<p>Behind the barrier islands of the Wadden Sea the falling tide lays bare wide flats of sand and
mud twice a day, and walkers cross to the islands on foot at low water.</p>
<p>The flats feed millions of migrating birds each spring and autumn, which stop to eat worms,
snails and shellfish before flying on to the Arctic or to Africa.</p>
</article>""")


FSRS6_DEFAULT_WEIGHTS = [0.2172, 1.1771, 3.2602, 16.1507, 7.0114, 0.57, 2.0966, 0.0069, 1.5261, 0.112, 1.0178,
                         1.849, 0.1133, 0.3127, 2.2934, 0.2191, 3.0004, 0.7536, 0.3332, 0.1437, 0.2]


# Every wait is for a condition (a window, a row, a log line, a page's state); its deadline only
# ends a wait that will never succeed, sized for a loaded two-core machine.
PATIENCE = 60


class Failure(Exception):
    pass


def fail(text):
    raise Failure(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, probe, timeout, app=None, interval=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = probe()
        if found:
            return found
        if app is not None:
            app.check_alive(what)
        time.sleep(interval)
    fail("timed out waiting for " + what)


def x(*args, check=True):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if check and r.returncode != 0:
        fail(f"{' '.join(args)}: {r.stderr.strip()}")
    return r.stdout


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def activate(wid, what):
    """Asks the window manager to bring the window to the front and waits until it is there."""
    if active_window() == wid:
        return wid
    x("xdotool", "windowactivate", wid, check=False)
    wait_for(f"{what} to be the active window", lambda: active_window() == wid, PATIENCE, interval=0.1)
    return wid


def bring_to_front(proc, find_window, what):
    """The window of `proc` that `find_window` finds, in front; fails when the window in front then
    belongs to another process (the road reads the browser it started, nothing else)."""
    wid = activate(wait_for(what, find_window, PATIENCE), what)
    pid = x("xdotool", "getwindowpid", wid, check=False).strip()
    if pid != str(proc.pid):
        fail(f"the window in front belongs to process {pid}, not to the one the step started ({proc.pid})")
    return wid


def stop_process(proc, timeout=10):
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def program_env(backend_url, opened_log):
    """The environment of the program under test: the loopback backend, software rendering, a
    recording opener (it writes each request to `opened_log` and starts nothing: a road never
    starts the machine's own applications, a file manager or a browser taking the focus), none of
    the caller's log filter or test hooks."""
    env = dict(os.environ)
    env.update({
        "TESSARINE_BACKEND_URL": backend_url,
        "QT_QPA_PLATFORM": "xcb",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing",
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "TESSARINE_TEST_OPENER": opened_log,
    })
    env.pop("TESSARINE_LOG", None)
    env.pop("TESSARINE_TEST_SCRIPT", None)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


# ---------------------------------------------------------------- the program's log
class Log:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []
        self.offsets = {}

    def poll(self):
        for path in sorted(glob.glob(os.path.join(self.folder, "tessarine.log*"))):
            with open(path, "rb") as f:
                f.seek(self.offsets.get(path, 0))
                data = f.read()
            complete = data[: data.rfind(b"\n") + 1]
            self.offsets[path] = self.offsets.get(path, 0) + len(complete)
            for line in complete.decode("utf-8", errors="replace").splitlines():
                try:
                    self.lines.append(json.loads(line))
                except ValueError:
                    pass

    def find(self, predicate):
        self.poll()
        return next((l for l in self.lines if predicate(l)), None)

    def errors(self):
        self.poll()
        return [l for l in self.lines if l.get("level") == "ERROR"]


def message(line):
    return line.get("fields", {}).get("message", "")


# ---------------------------------------------------------------- memory
def tree_of(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class MemoryWatch:
    """Peak resident memory of the program alone and with its web engine processes."""

    def __init__(self):
        self.pid = None
        self.peak_app = 0
        self.peak_all = 0
        self._stop = False
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while not self._stop:
            pid = self.pid
            if pid:
                own = rss_kib(pid)
                total = sum(rss_kib(p) for p in tree_of(pid))
                self.peak_app = max(self.peak_app, own)
                self.peak_all = max(self.peak_all, total)
            time.sleep(0.5)


def cpu_seconds(pids):
    """User and system time the processes have spent so far."""
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            pass
    return total


# ---------------------------------------------------------------- the program
class App:
    def __init__(self, binary, env, out, memory):
        self.binary = binary
        self.env = env
        self.out = out
        self.memory = memory
        self.proc = None
        self.pages = {}
        self.runs = 0
        self.log = Log(os.path.join(env["XDG_DATA_HOME"], "tessarine", "logs"))
        self.port = None

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "tessarine")

    def prefs(self):
        try:
            with open(os.path.join(self.data_dir, "prefs.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def db(self):
        return sqlite3.connect("file:" + os.path.join(self.data_dir, "tessarine.sqlite") + "?mode=ro", uri=True,
                               timeout=10)

    def rows(self, sql, args=()):
        """The rows of a query of the store; none while it is busy or not there yet."""
        try:
            with self.db() as con:
                return con.execute(sql, args).fetchall()
        except sqlite3.Error:
            return []

    def start(self):
        self.runs += 1
        self.port = free_port()
        env = dict(self.env, QTWEBENGINE_REMOTE_DEBUGGING=f"127.0.0.1:{self.port}")
        self.stderr = open(os.path.join(self.out, f"tessarine-run{self.runs}.stderr"), "w")
        self.proc = subprocess.Popen([self.binary], env=env, stdout=self.stderr, stderr=subprocess.STDOUT)
        self.memory.pid = self.proc.pid
        self.log.poll()
        mark = len(self.log.lines)

        def started():
            self.log.poll()
            return any(message(l) == "tessarine desktop started" for l in self.log.lines[mark:])
        wait_for('"tessarine desktop started"', started, 2 * PATIENCE, self)
        self.pages = {}
        for page in ("index.html", "tracker.html", "hud.html", "assess.html"):
            self.pages[page] = devtools.attach(self.port, "/" + page, page, timeout=PATIENCE)
        main = self.pages["index.html"]
        wait_for("the main page to render", lambda: main.evaluate(
            "document.readyState === 'complete' && !!document.getElementById('root')"), PATIENCE, self)

    def check_alive(self, what):
        if self.proc is not None and self.proc.poll() is not None:
            fail(f"tessarine exited with {self.proc.returncode} while waiting for {what}")

    def problems(self):
        out = []
        for page in self.pages.values():
            out += page.problems
        out += ["log ERROR: " + json.dumps(l.get("fields", {})) for l in self.log.errors()]
        return out

    def terminate(self, timeout=PATIENCE):
        if self.proc is None:
            return
        for page in self.pages.values():
            page.close()
        self.pages = {}
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"SIGTERM did not end the program within {timeout} s")
        self.memory.pid = None
        self.proc = None
        self.stderr.close()
        if code != 0:
            fail(f"exit code {code} after SIGTERM")

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# ---------------------------------------------------------------- the screen
def window_ids(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"],
                         capture_output=True, text=True).stdout
    return [w for w in out.split()]


def windows_of(pid):
    """The visible windows of the process `pid`."""
    return x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()


def window_geometry(wid):
    """The window's inside on the root window (below any frame of the window manager)."""
    out = x("xwininfo", "-id", wid)
    g = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        g[key] = value.strip()
    return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]), int(g["Height"]))


def steady(probe, what, timeout=PATIENCE, interval=0.15):
    """The value of `probe` once two reads in a row agree (and it is not None)."""
    last = [None]

    def same():
        now = probe()
        was, last[0] = last[0], now
        return now if now is not None and now == was else None
    return wait_for(what, same, timeout, interval=interval)


def point_at(page, window_name, selector_js, what):
    """Moves the pointer (XTest) to the centre of an element of a page shown in the named window:
    once the element and its window have stopped moving, and until the page itself reports the
    pointer over the element. (A click sent before the window takes input, or at a place the
    window has since left, would be lost without a trace.) The screen point."""
    measure = ("(() => { const e = (%s); if (!e) return null; e.scrollIntoView({block: 'center'});"
               " const r = e.getBoundingClientRect(); if (r.width === 0) return null;"
               " return {x: r.x + r.width / 2, y: r.y + r.height / 2, dpr: window.devicePixelRatio}; })()" % selector_js)
    hovered = "(() => { const e = (%s); return !!e && e.matches(':hover'); })()" % selector_js
    deadline = time.time() + PATIENCE
    while True:
        rect = steady(lambda: page.evaluate(measure), what)
        wids = wait_for(f"the window {window_name} on screen", lambda: window_ids(window_name), PATIENCE)
        # The window settles too (placement next to its target).
        wx, wy, _, _ = steady(lambda: window_geometry(wids[-1]), f"the window {window_name} to stay put")
        sx, sy = int(wx + rect["x"] * rect["dpr"]), int(wy + rect["y"] * rect["dpr"])
        # From one pixel off, so that the page sees the pointer arrive even if it was there already.
        x("xdotool", "mousemove", "--sync", str(sx + 1), str(sy + 1))
        x("xdotool", "mousemove", "--sync", str(sx), str(sy))
        over = time.time() + 3
        while time.time() < over and not page.evaluate(hovered):
            time.sleep(0.05)
        if page.evaluate(hovered):
            break
        # The element or its window moved meanwhile: measure again.
        if time.time() > deadline:
            fail(f"the pointer at {sx},{sy} never came over {what}")
    return sx, sy


def click_in_page(page, window_name, selector_js, what, shot=None):
    """Clicks at the centre of an element of a page shown in the named window (point_at), with a
    screenshot `shot` of the screen just before the click."""
    at = point_at(page, window_name, selector_js, what)
    if shot:
        screenshot(*shot)
    x("xdotool", "click", "1")
    return at


def button(text):
    return ("[...document.querySelectorAll('button')].find(b => b.textContent.trim().includes(%s) && !b.disabled)"
            % json.dumps(text))


def screenshot(out, name):
    path = os.path.join(out, name + ".png")
    subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


# ---------------------------------------------------------------- chromium
class Browser:
    def __init__(self, root, force_accessibility=True):
        self.root = root
        self.proc = None
        self.port = None
        self.force_accessibility = force_accessibility
        self.article = os.path.join(root, "tides.html")
        self.shown = self.article  # the file in the tab
        with open(self.article, "w", encoding="utf-8") as f:
            f.write(ARTICLE)

    def start(self, page=None, title=ARTICLE_TITLE):
        profile = os.path.join(self.root, "chromium-profile")
        os.makedirs(profile, exist_ok=True)
        self.shown = page or self.article
        self.title = title
        # The debugging endpoint (127.0.0.1) tells when a page has loaded; the learner's side of
        # the browser is its window, read by the program as any other.
        self.port = free_port()
        # A learner's browser decides for itself whether to expose its tree: without the flag it
        # does when the session's accessibility is on at its start.
        flags = ["--force-renderer-accessibility"] if self.force_accessibility else []
        self.proc = subprocess.Popen(
            [CHROMIUM, "--no-sandbox"] + flags + ["--user-data-dir=" + profile,
             "--no-first-run", "--password-store=basic", "--no-default-browser-check", "--disable-gpu",
             "--disable-extensions", "--window-position=0,0", "--window-size=1280,900",
             f"--remote-debugging-port={self.port}", "--remote-debugging-address=127.0.0.1",
             "file://" + self.shown],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window(self):
        for wid in windows_of(self.proc.pid):
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout
            if getattr(self, "title", ARTICLE_TITLE) in name:
                return wid
        return None

    def load(self, path, marker):
        """Opens a file in the tab, and waits until the page shows `marker`. (Typing into the
        address bar races its completion of addresses seen before, which may open the old page.)"""
        tab = devtools.attach(self.port, ".html", "chromium", timeout=PATIENCE)  # its one tab
        try:
            tab.call("Page.navigate", {"url": "file://" + path})
            wait_for(f"chromium to show {os.path.basename(path)}", lambda: tab.evaluate(
                "document.readyState === 'complete' && document.body.innerText.includes(%s)" % json.dumps(marker)),
                PATIENCE)
        finally:
            tab.close()
        self.focus()
        self.shown = path

    def focus(self):
        """Brings this browser's own window (the one the step started) to the front."""
        return bring_to_front(self.proc, self.window, "chromium's window")

    def stop(self):
        stop_process(self.proc)


# ---------------------------------------------------------------- the steps
class RoadSetting:
    """What every road starts from: its output folder (emptied), a temporary folder of its own and
    a loopback fake backend, running."""

    def __init__(self, args, prefix):
        self.args = args
        self.out = os.path.abspath(args.out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.backend = FakeBackend()
        self.backend.start()

    @staticmethod
    def attempt(body):
        """Runs the road's body: 0 when it passed, else 1 (its failure, or the test's own fault,
        printed)."""
        try:
            body()
            return 0
        except Failure as e:
            print("FAIL: " + str(e), flush=True)
        except Exception:  # a fault of the test itself
            traceback.print_exc()
        return 1

    def close(self, app, summary):
        """Stops the backend, writes summary.json, keeps the program's log beside it and removes the
        road's temporary folder."""
        self.backend.stop()
        with open(os.path.join(self.out, "summary.json"), "w") as f:
            json.dump(summary, f, indent=2)
        for path in glob.glob(os.path.join(app.data_dir, "logs", "tessarine.log*")):
            shutil.copy(path, self.out)
        shutil.rmtree(self.root, ignore_errors=True)


def in_private_desktop(script, needed=(), flags=()):
    """Runs `script --inner` with this command line in a private desktop with a window manager
    (scripts/desktop-session --wm and `flags`); 77 (skipped) when one of the `needed` files is
    missing."""
    for path in needed:
        if not os.path.exists(path):
            print(f"skipped: {path} is not installed (scripts/setup)", flush=True)
            return 77
    session = os.path.join(REPO, "scripts", "desktop-session")
    return subprocess.call(["bash", session, "--wm", *flags, "--", sys.executable, os.path.abspath(script), "--inner"]
                           + sys.argv[1:])


class Road(RoadSetting):
    def __init__(self, args):
        super().__init__(args, "tessarine-realapp-")
        self.opened_log = os.path.join(self.root, "opened.jsonl")
        env = program_env(self.backend.url, self.opened_log)
        # A learner's home, as a desktop sets it up: the exports go to its Downloads folder.
        os.makedirs(os.path.join(env["HOME"], "Downloads"), exist_ok=True)
        self.memory = MemoryWatch()
        self.app = App(os.path.abspath(args.app), env, self.out, self.memory)
        self.browser = Browser(self.root, force_accessibility=not args.a11y_off)
        self.summary = {"steps": []}
        self.elsewhere = None
        self.keyring = None
        self.backend.on("POST", "/v1/ai/flashcards", self.flashcards)
        self.backend.add_account(EMAIL, PASSWORD, "Ada")
        self.backend.on("POST", "/v1/ai/reflection", self.reflection)

    @staticmethod
    def flashcards(body, email):
        count = body.get("count", 3) if isinstance(body, dict) else 3
        cards = [
            {"front": "What pulls the tides of the North Sea?", "back": "The moon (and the sun).", "tags": ["tides"]},
            {"front": "What are spring tides?", "back": "The highest tides, when sun and moon pull together.",
             "tags": ["tides"]},
            {"front": "What is an amphidromic point?", "back": "A point where the tide hardly rises at all.",
             "tags": ["tides"]},
        ]
        if isinstance(body, dict) and "Wadden" in str(body.get("chunk", "")):
            cards = [
                {"front": "What do the Wadden Sea flats feed?", "back": "Millions of migrating birds.", "tags": ["wadden"]},
                {"front": "How do walkers reach the Wadden islands?", "back": "On foot at low water.", "tags": ["wadden"]},
                {"front": "What lies behind the barrier islands?", "back": "The Wadden Sea's tidal flats.", "tags": ["wadden"]},
            ]
        return 200, {"cards": cards[: max(1, min(count, 3))]}

    def start_keyring(self):
        """A Secret Service on the private session bus (the signed-in session's tokens live there),
        with an unlocked login collection."""
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.out, "keyring.log"), "w"))
        self.keyring.stdin.write(b"realapp-keyring")
        self.keyring.stdin.close()

        def owned():
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], capture_output=True, text=True)
            return "boolean true" in r.stdout
        wait_for("the Secret Service on the session bus", owned, PATIENCE)

    def step(self, name, body):
        began = time.time()
        print(f"--- {name}", flush=True)
        ok = False
        try:
            body()
            problems = self.app.problems()
            if problems:
                fail("problems during the step:\n  " + "\n  ".join(problems))
            ok = True
        finally:
            seconds = round(time.time() - began, 1)
            shot = screenshot(self.out, name)
            self.summary["steps"].append({"step": name, "seconds": seconds, "passed": ok,
                                          "screenshot": os.path.basename(shot)})
            print(f"    {'ok' if ok else 'FAILED'} in {seconds} s ({shot})", flush=True)

    # 0. The tracking card asks for the real chromium window; Allow reaches tracking_resolve.
    def tracking_card(self):
        app = self.app
        self.browser.start()
        self.browser.focus()
        self.allow_on_card(self.browser.article, (self.out, "02-tracking-card-shown"))
        print("    allowed_sources:", app.prefs().get("allowed_sources"), flush=True)

    def allow_on_card(self, path, shot=None, title=ARTICLE_TITLE):
        """Answers the tracking card for the page at `path` with "Start tracking", and waits for its
        file address among prefs.json's allowed sources. (The card may first ask about the window
        before its page has a title: the Allow goes to the card that names the page. Consent for a
        browser's local page, and its material, are keyed by its file address.)"""
        tracker = self.app.pages["tracker.html"]
        allow = "(document.body.textContent.includes(%s) ? %s : null)" % (json.dumps(title), button("Start tracking"))
        click_in_page(tracker, "Tessarine Tracking", allow, f"the tracking card's Allow button for {os.path.basename(path)}",
                      shot)
        try:
            wait_for(f"{os.path.basename(path)} in prefs.json's allowed_sources",
                     lambda: "file://" + path in self.app.prefs().get("allowed_sources", []), PATIENCE, self.app)
        except Failure:
            print("    prefs.json:", json.dumps(self.app.prefs()), flush=True)
            raise

    # ---- the main window
    def main_window(self):
        return activate(wait_for("the main window", lambda: window_ids("Tessarine"), PATIENCE)[-1], "the main window")

    def click_main(self, selector_js, what, shot=None):
        self.main_window()
        return click_in_page(self.app.pages["index.html"], "Tessarine", selector_js, what, shot)

    def type_into(self, selector_js, text, what):
        """Clicks into a field, waits until it has the keyboard, types, and waits for the text."""
        main = self.app.pages["index.html"]
        self.click_main(selector_js, what)
        wait_for(f"{what} to have the keyboard", lambda: main.evaluate(
            "document.hasFocus() && document.activeElement === (%s)" % selector_js), PATIENCE, self.app, interval=0.05)
        x("xdotool", "type", "--delay", "15", text)
        wait_for(f"{what} to hold what was typed", lambda: main.evaluate("(%s).value" % selector_js) == text,
                 PATIENCE, self.app, interval=0.05)

    def open_tab(self, label):
        main = self.app.pages["index.html"]
        self.click_main("[...document.querySelectorAll('nav.sidebar button')].find(b => b.textContent.trim().startsWith(%s))"
                        % json.dumps(label), f"the {label} entry of the sidebar")
        wait_for(f"the {label} tab", lambda: main.evaluate(
            "(() => { const b = [...document.querySelectorAll('nav.sidebar button')].find(b => b.textContent.trim().startsWith(%s));"
            " return !!b && b.getAttribute('aria-current') === 'page'; })()" % json.dumps(label)), PATIENCE, self.app)

    def main_text(self):
        return self.app.pages["index.html"].evaluate("document.body.innerText")

    def wait_main_text(self, what, needle, timeout=PATIENCE):
        return wait_for(what, lambda: needle in (self.main_text() or ""), timeout, self.app)

    # 1. Sign in through the Account tab.
    def sign_in(self):
        self.open_tab("Account")
        self.click_main(button("Sign in or create account"), "the Account tab's sign-in button")
        self.type_into("document.querySelector('.signin input[type=email]')", EMAIL, "the e-mail field")
        self.type_into("document.querySelector('.signin input[type=password]')", PASSWORD, "the password field")
        self.click_main("document.querySelector('.signin button[type=submit]')", "the dialog's Sign in button",
                        (self.out, "01-sign-in-dialog"))
        self.wait_main_text("the signed-in account on the Account tab", EMAIL)
        if not self.backend.requests_to("POST", "/v1/auth/login"):
            fail("no login request reached the backend")

    # ---- the road's helpers
    def open_session(self, marker="amphidromic"):
        """The article in front long enough for a reading session to open and its paragraphs to
        be filed; the session's id."""
        self.browser.focus()

        def opened():
            rows = self.app.rows("SELECT s.id, COUNT(p.id) FROM sessions s JOIN paragraph_snapshots p ON p.session_id = s.id"
                                 " WHERE s.ended_at IS NULL AND s.title LIKE ? GROUP BY s.id"
                                 " HAVING SUM(p.text LIKE ?) > 0", (f"%{ARTICLE_TITLE}%", f"%{marker}%"))
            return rows[0] if rows else None
        try:
            session_id, paragraphs = wait_for("a reading session on the article with its paragraphs", opened, 2 * PATIENCE,
                                              self.app)
        except Failure:
            print("    sessions:", self.app.rows("SELECT id, title, ended_at IS NULL FROM sessions"), flush=True)
            print("    paragraphs:", self.app.rows("SELECT session_id, COUNT(*), SUM(text LIKE ?) FROM paragraph_snapshots"
                                                   " GROUP BY session_id", (f"%{marker}%",)), flush=True)
            print("    window in front:", subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                                         text=True).stdout.strip(), flush=True)
            raise
        print(f"    session {session_id}: {paragraphs} paragraphs", flush=True)
        return session_id

    def elsewhere_window(self):
        """The window of another application (xmessage), started when missing."""
        if self.elsewhere is None or self.elsewhere.poll() is not None:
            self.elsewhere = subprocess.Popen(["xmessage", "-geometry", "+1300+700", "-name", "elsewhere",
                                               "Elsewhere: another application"],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return wait_for("the other window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--classname", "^elsewhere$"], capture_output=True,
            text=True).stdout.split(), PATIENCE)[0]

    def switch_away(self, session_id):
        """Another application's window in front: the session ends."""
        activate(self.elsewhere_window(), "the other window")
        wait_for("the session to end", lambda: self.app.rows(
            "SELECT 1 FROM sessions WHERE id = ? AND ended_at IS NOT NULL", (session_id,)), PATIENCE, self.app)

    def recall_from_prompt(self, shot, expect):
        """Accepts the assessment prompt ("Recall") and waits for its outcome text."""
        assess = self.app.pages["assess.html"]
        click_in_page(assess, "Tessarine Assess", button("Recall"), "the assessment prompt's Recall button",
                      (self.out, shot))

        def outcome():
            return assess.evaluate("(() => { const c = document.querySelector('.assess-card');"
                                   " return c && c.dataset.phase !== 'generating' && c.dataset.phase !== 'prompt'"
                                   " ? c.dataset.phase + ': ' + c.textContent : null; })()")
        text = wait_for("the prompt's outcome", outcome, PATIENCE, self.app)
        print("    prompt:", text, flush=True)
        if expect not in text:
            fail(f"the prompt says {text!r}, not {expect!r}")

    # 2./3. Read the article, switch away, accept the prompt, get cards from the fake backend.
    def read_and_recall(self):
        session_id = self.open_session()
        self.switch_away(session_id)
        before = len(self.backend.requests_to("POST", "/v1/ai/flashcards"))
        self.recall_from_prompt("03-assess-prompt", "3 flashcards ready for review")
        sent = self.backend.requests_to("POST", "/v1/ai/flashcards")[before:]
        if len(sent) != 1:
            fail(f"{len(sent)} flashcard requests reached the backend, not 1")
        chunk = (sent[0]["body"] or {}).get("chunk", "")
        if "amphidromic" not in chunk:
            fail("the flashcard request does not carry the article's text: " + chunk[:200])
        cards = self.app.rows("SELECT prompt FROM flashcards WHERE deleted = 0")
        if len(cards) != 3:
            fail(f"{len(cards)} flashcards stored, not 3")

    # 4. Review the due cards in the main window; each recall is stored with the FSRS-6 update.
    def review(self):
        main = self.app.pages["index.html"]
        due = self.app.rows("SELECT id FROM flashcards WHERE deleted = 0 AND due_at <= ?", (int(time.time() * 1000),))
        if len(due) != 3:
            fail(f"{len(due)} cards due before the review, not 3")
        # The main window's prompt closes by itself once the overlay's prompt took the session;
        # should it stay up, the learner turns it down.
        prompt_gone = lambda: not main.evaluate("!!document.querySelector('.assess-prompt')")  # noqa: E731
        try:
            wait_for("the main window's prompt to close by itself", prompt_gone, PATIENCE, self.app)
        except Failure:
            self.click_main("document.querySelector('.assess-prompt .assess-prompt-actions button.btn-ghost')",
                            "the main window's second prompt's Not now", (self.out, "04-second-prompt"))
            wait_for("the second prompt to go", prompt_gone, PATIENCE, self.app)
        self.open_tab("Flashcards")
        self.click_main(button("Start review session"), "the Start review session button")
        for n in range(len(due)):
            self.click_main("document.querySelector('[data-testid=review-card]:not(.is-flipped)')", f"card {n + 1} to flip")
            self.click_main("[...document.querySelectorAll('.rating-btn--good')].find(b => !b.disabled)",
                            f"card {n + 1}'s Good", (self.out, f"04-review-card-{n + 1}") if n == 0 else None)
            wait_for(f"recall {n + 1} in the database", lambda: self.app.rows(
                "SELECT COUNT(*) FROM recalls")[0][0] == n + 1, PATIENCE, self.app)
        wait_for("the session's end", lambda: main.evaluate("!!document.querySelector('.session-complete')"), PATIENCE, self.app)

        weights_json, retention = self.app.rows("SELECT weights_json, desired_retention FROM fsrs_params")[0]
        # An empty list: the FSRS-6 defaults, until a fit for this learner is installed.
        w = json.loads(weights_json) or FSRS6_DEFAULT_WEIGHTS
        if len(w) != 21:
            fail(f"the scheduler's weights are not FSRS-6's 21: {len(w)}")
        stability = w[2]  # first review, Good
        difficulty = min(10.0, max(1.0, w[4] - math.exp(w[5] * 2.0) + 1.0))
        decay = -w[20]
        factor = 0.9 ** (1.0 / decay) - 1.0
        interval = max(1, round(stability / factor * (retention ** (1.0 / decay) - 1.0)))
        rows = self.app.rows("SELECT f.id, f.stability, f.difficulty, f.interval_days, f.repetitions, f.due_at, r.quality,"
                             " r.reviewed_at FROM flashcards f JOIN recalls r ON r.flashcard_id = f.id")
        if len(rows) != 3:
            fail(f"{len(rows)} recalls stored, not 3")
        for fid, s_, d_, ivl, reps, due_at, quality, reviewed in rows:
            if quality != 3 or reps != 1 or abs(s_ - stability) > 1e-9 or abs(d_ - difficulty) > 1e-9 \
                    or ivl != interval or abs(due_at - (reviewed + interval * 86400000)) > 2000:
                fail(f"card {fid}: quality {quality}, S {s_}, D {d_}, interval {ivl}, reps {reps}, due {due_at} - expected "
                     f"quality 3, S {stability}, D {difficulty}, interval {interval}, reps 1, due {reviewed} + {interval} d")
        print(f"    3 recalls: S {stability:.4f} D {difficulty:.4f} interval {interval} d", flush=True)

    # 5. The review on the Analytics heatmap; the material in Materials.
    def analytics_and_materials(self):
        main = self.app.pages["index.html"]
        self.open_tab("Analytics")
        self.click_main("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Retention')",
                        "the Retention view of Analytics")
        today = ("(() => { const d = new Date(); const p = (n) => String(n).padStart(2, '0');"
                 " return document.querySelector(`rect.hm-cell[data-date='${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}']`); })()")
        self.main_window()
        point_at(main, "Tessarine", today, "today's heatmap cell")
        tip = wait_for("the heatmap's tooltip for today", lambda: main.evaluate(
            "(() => { const t = document.querySelector('.hm-tip'); return t ? [...t.children].map(c => c.textContent).join(' | ') : null; })()"),
            PATIENCE, self.app)
        print("    heatmap:", tip, flush=True)
        if not re.search(r"\| 3 reviews", tip):
            fail("today's heatmap cell does not show the 3 reviews: " + tip)
        screenshot(self.out, "05-analytics-heatmap")
        subprocess.run(["import", "-window", self.main_window(), os.path.join(self.out, "05-main-window.png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.open_tab("Materials")
        wait_for("the article in Materials", lambda: main.evaluate(
            "(() => { const l = document.querySelector('ul.mtab-list'); return !!l && l.textContent.includes(%s); })()"
            % json.dumps(ARTICLE_TITLE)), PATIENCE, self.app)

    # 6. Quit (SIGTERM: this desktop has no tray), start again, find the same data.
    def restart(self):
        # The sign-in read the account once, however many views of the window show it.
        reads = len(self.backend.requests_to("GET", "/v1/me"))
        if reads != 1:
            fail(f"the sign-in and the steps after it read the account {reads} times (GET /v1/me), not once")
        before = {t: self.app.rows(f"SELECT COUNT(*) FROM {t} WHERE deleted = 0")[0][0]
                  for t in ("flashcards", "recalls", "sessions", "materials")}
        self.app.terminate()
        with sqlite3.connect(os.path.join(self.app.data_dir, "tessarine.sqlite")) as con:
            check = con.execute("PRAGMA integrity_check").fetchone()[0]
        if check != "ok":
            fail("database integrity check after the quit: " + check)
        self.app.start()
        after = {t: self.app.rows(f"SELECT COUNT(*) FROM {t} WHERE deleted = 0")[0][0] for t in before}
        if after != before:
            fail(f"the data changed across the restart: {before} -> {after}")
        self.open_tab("Home")
        cards = before["flashcards"]
        wait_for(f"Home's flashcard count of {cards}", lambda: re.search(
            r"FLASHCARDS\s+%d\s" % cards, self.main_text() or "", re.I), PATIENCE, self.app)
        self.open_tab("Account")
        self.wait_main_text("the account still signed in after the restart", EMAIL)
        print("    kept:", before, flush=True)

    # 7. The backend away: generating again is queued, and sent when the backend returns.
    def offline_queue(self):
        more = os.path.join(self.root, "tides-more.html")
        with open(more, "w", encoding="utf-8") as f:
            f.write(ARTICLE_MORE)
        self.browser.load(more, "Wadden")
        # Another file is another source, even under the same title: the card asks again.
        self.allow_on_card(more)
        session_id = self.open_session("Wadden")
        self.backend.stop()
        self.switch_away(session_id)
        self.recall_from_prompt("07-assess-queued", "Queued")
        queued = self.app.rows("SELECT request_id, status FROM ai_request_queue WHERE kind = 'flashcards'")
        if not queued or queued[-1][1] != "pending":
            fail(f"no pending flashcard request in the queue: {queued}")
        before = len(self.backend.requests_to("POST", "/v1/ai/flashcards"))
        self.backend.start()
        wait_for("the queued request to reach the backend", lambda: len(
            self.backend.requests_to("POST", "/v1/ai/flashcards")) > before, 2 * PATIENCE, self.app, interval=0.5)
        wait_for("the queue row to be settled", lambda: not self.app.rows(
            "SELECT 1 FROM ai_request_queue WHERE request_id = ? AND status = 'pending'", (queued[-1][0],)),
            30, self.app)
        def stored():
            return self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0")[0][0] == 6
        try:
            wait_for("the queued request's cards in the database", stored, PATIENCE, self.app)
        except Failure:
            print("    queue:", self.app.rows("SELECT * FROM ai_request_queue"), flush=True)
            raise
        cards = self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0")[0][0]
        if cards != 6:
            fail(f"{cards} flashcards stored after the queued request was answered, not 6")

    # 8. Home shows what the database holds (rows seeded while the program was away).
    def home_seeded(self):
        self.app.terminate()
        now = int(time.time() * 1000)
        day = 86400000
        with sqlite3.connect(os.path.join(self.app.data_dir, "tessarine.sqlite")) as con:
            for i in range(4):
                con.execute("INSERT INTO sessions (id, started_at, ended_at, app, title, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                            (f"seed-session-{i}", now - day - 3600000 * (i + 1), now - day - 3600000 * i, "evince",
                             f"Glaciers, part {i + 1}", now - day))
            for i, title in enumerate(("Glaciers of the Alps", "Volcanoes of Iceland")):
                con.execute("INSERT INTO materials (id, kind, title, source_uri, content_hash, created_at, updated_at)"
                            " VALUES (?, 'document', ?, NULL, ?, ?, ?)", (f"seed-material-{i}", title, f"seed-hash-{i}",
                                                                          now - day, now - day))
            for i in range(5):
                con.execute("INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at)"
                            " VALUES (?, 'seed-material-0', ?, ?, ?, ?, ?)",
                            (f"seed-card-{i}", f"Glacier question {i + 1}?", f"Answer {i + 1}.",
                             now - 3600000 if i < 2 else now + 5 * day, now - day, now - day))
        self.app.start()
        now = int(time.time() * 1000)
        expected = {
            "Sessions": self.app.rows("SELECT COUNT(*) FROM sessions WHERE deleted = 0")[0][0],
            "Materials": self.app.rows("SELECT COUNT(*) FROM materials WHERE deleted = 0")[0][0],
            "Flashcards": self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0")[0][0],
            "Due Now": self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0 AND due_at <= ?", (now,))[0][0],
        }
        self.open_tab("Home")

        def shown():
            text = self.main_text() or ""
            got = {}
            for label in expected:
                m = re.search(re.escape(label.upper()) + r"\s+([\d,]+)\s", text)
                got[label] = int(m.group(1).replace(",", "")) if m else None
            return got if got == expected else None
        try:
            wait_for(f"Home's counts {expected}", shown, PATIENCE, self.app)
        except Failure:
            print("    Home shows:", (self.main_text() or "")[:600].replace("\n", " / "), flush=True)
            raise
        print("    Home:", expected, flush=True)

    # 9. A change in Settings reaches prefs.json; a consent change made meanwhile stays.
    def settings_and_consent(self):
        main = self.app.pages["index.html"]
        self.open_tab("Settings")
        self.click_main("[...document.querySelectorAll('button, a')].find(b => b.textContent.trim() === 'Flashcards'"
                        " && !b.closest('nav.sidebar'))", "the Flashcards section of Settings")
        wait_for("the cards-per-session field", lambda: main.evaluate("!!document.getElementById('cards-per-session')"),
                 PATIENCE, self.app)
        before = self.app.prefs()
        # Meanwhile, over the article: the tracking card says the page is tracked, and the learner
        # picks "Never here".
        self.browser.focus()
        tracker = self.app.pages["tracker.html"]
        never = "(document.body.textContent.includes(%s) ? %s : null)" % (json.dumps(ARTICLE_TITLE), button("Never here"))
        click_in_page(tracker, "Tessarine Tracking", never, "the tracking card's Never here over the article",
                      (self.out, "09-consent-never"))
        key = [k for k in before.get("allowed_sources", []) if k == "file://" + self.browser.shown]

        def blocked():
            p = self.app.prefs()
            return bool(key) and key[0] in p.get("blocked_sources", []) and key[0] not in p.get("allowed_sources", [])
        wait_for("the article's source moved to prefs.json's blocked_sources", blocked, PATIENCE, self.app)
        # Back in the main window, whose Settings page was read before that change.
        field = "document.getElementById('cards-per-session')"
        self.click_main(field, "the cards-per-session field")
        wait_for("the cards-per-session field to have the keyboard", lambda: main.evaluate(
            "document.hasFocus() && document.activeElement === %s" % field), PATIENCE, self.app, interval=0.05)
        x("xdotool", "key", "--clearmodifiers", "ctrl+a")
        x("xdotool", "type", "--delay", "30", "7")
        wait_for("7 in the cards-per-session field", lambda: main.evaluate("%s.value" % field) == "7", PATIENCE, self.app,
                 interval=0.05)
        x("xdotool", "key", "Tab")

        def saved():
            return self.app.prefs().get("flashcard_count") == 7
        wait_for("flashcard_count 7 in prefs.json", saved, PATIENCE, self.app)
        time.sleep(1.0)  # any later write of the page's own copy would land now
        after = self.app.prefs()
        if key[0] not in after.get("blocked_sources", []) or key[0] in after.get("allowed_sources", []):
            fail("the Settings save reverted the consent change: allowed_sources " + json.dumps(after.get("allowed_sources"))
                 + ", blocked_sources " + json.dumps(after.get("blocked_sources")))
        if after.get("flashcard_count") != 7:
            fail("flashcard_count is " + json.dumps(after.get("flashcard_count")))
        print("    prefs.json: flashcard_count 7, blocked_sources", after.get("blocked_sources"), flush=True)

    # 10. The weekly reflection exported as Markdown lands in the temporary home's Downloads.
    def reflection_export(self):
        main = self.app.pages["index.html"]
        self.open_tab("Reflection")
        self.click_main("[...document.querySelectorAll('[role=tab]')].find(b => b.textContent.trim() === 'Weekly')",
                        "the Weekly period")
        self.click_main("[...document.querySelectorAll('.reflection-actions button')].find(b => /Reflect now|Refresh/.test(b.textContent))",
                        "Reflect now")
        wait_for("the reflection's headline", lambda: "A steady week by the sea" in (self.main_text() or ""), PATIENCE, self.app)
        requests = self.backend.requests_to("POST", "/v1/ai/reflection")
        if not requests or requests[-1]["body"].get("period") != "weekly":
            fail("no weekly reflection request reached the backend: " + json.dumps(requests[-1:]))
        start = requests[-1]["body"]["range_start"]
        self.click_main("[...document.querySelectorAll('.reflection-actions button')].find(b => b.textContent.includes('Markdown') && !b.disabled)",
                        "the Markdown export", (self.out, "10-reflection"))
        path = os.path.join(self.app.env["HOME"], "Downloads", f"tessarine-reflection-weekly-{start}.md")
        wait_for(path, lambda: os.path.exists(path), PATIENCE, self.app)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if "A steady week by the sea" not in text or "spring tides" not in text:
            fail("the exported reflection lacks its text:\n" + text[:500])
        others = [n for n in os.listdir(os.path.dirname(path)) if n != os.path.basename(path)]
        if others:
            fail(f"other files in Downloads: {others}")
        # The export shows the learner where the file went: the opener was asked to reveal it.
        revealed = wait_for("the exported file handed to the opener", lambda: [
            r for r in self.opened() if r.get("kind") == "reveal" and r.get("target") == path], PATIENCE, self.app)
        print("    revealed:", revealed[0]["target"], flush=True)
        # The week starts on Monday, 00:00 UTC.
        t = time.gmtime(start / 1000)
        if t.tm_wday != 0 or (t.tm_hour, t.tm_min, t.tm_sec) != (0, 0, 0) or not 0 <= time.time() * 1000 - start < 7 * 86400000:
            fail(f"the weekly window starts at {time.strftime('%a %F %T', t)} UTC")
        print("    exported:", os.path.basename(path), f"({len(text)} characters)", flush=True)

    def opened(self):
        """What the program asked its opener to open, in order."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    @staticmethod
    def reflection(body, email):
        period, start, end = body.get("period"), body.get("range_start"), body.get("range_end")
        return 200, {"computed": True, "record": {
            "id": f"{period}-{start}", "period": period, "range_start": start, "range_end": end,
            "range_label": "This week", "status_sig": "sig-1", "computed_at": int(time.time() * 1000),
            "metrics": {"reviews": 3, "passages_read": 4, "materials_read": 1},
            "reflection": {"headline": "A steady week by the sea",
                           "summary": "You read about the tides of the North Sea and reviewed three cards.",
                           "learned": [{"text": "What spring tides and neap tides are"}],
                           "slipping": [{"text": "Amphidromic points"}],
                           "focus_next": [{"text": "Review the Wadden Sea cards"}]}}}

    # 11. A page scanned through the real scan_frame and Tesseract is stored as paragraphs of its
    # material. The camera cannot be driven here: the frame goes through the main page's bridge,
    # the command path the scanner uses.
    def scan_page(self):
        main = self.app.pages["index.html"]
        width, height = 900, 560
        lines = ["Glaciers carve deep valleys into the mountains", "as the ice slowly flows down towards the sea.",
                 "Meltwater carries sand and gravel far away", "and builds wide plains in front of the glacier."]
        args = ["convert", "-size", f"{width}x{height}", "xc:white", "-fill", "black", "-font", "DejaVu-Sans",
                "-pointsize", "30"]
        for i, line in enumerate(lines):
            args += ["-annotate", f"+40+{80 + i * 60}", line]
        rgba = subprocess.run(args + ["-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        if len(rgba) != width * height * 4:
            fail(f"the page image has {len(rgba)} bytes")
        frame = base64.b64encode(rgba).decode()
        call = """(async () => {
          const bridge = await window.__tessarineShell;
          let next = -1000;
          const call = (command, args) => new Promise((resolve, reject) => {
            const id = next--;
            const on = (rid, ok, json) => {
              if (rid !== id) return;
              bridge.replied.disconnect(on);
              (ok ? resolve : reject)(JSON.parse(json));
            };
            bridge.replied.connect(on);
            // As the pages' transport does: arguments above 256 KiB go in parts, one after another.
            const text = JSON.stringify(args), size = 256 * 1024;
            if (text.length <= size) { bridge.invoke(id, command, text); return; }
            const send = (i) => {
              if (i * size >= text.length) { bridge.invokeParts(id, command); return; }
              bridge.part(id, i, text.slice(i * size, (i + 1) * size), (kept) => kept ? send(i + 1) : bridge.invokeParts(id, command));
            };
            send(0);
          });
          try {
          const session = await call("scan_start", {materialId: "seed-material-0"});
          const outcomes = [];
          for (let i = 0; i < 3; i++) {
            const o = await call("scan_frame", {sessionId: session, materialId: "seed-material-0",
                                                rgbaBase64: %s, width: %d, height: %d, mode: "snap"});
            outcomes.push(o);
            if (o.status === "captured") break;
          }
          await call("scan_stop", {sessionId: session});
          return {session, outcomes: outcomes.map((o) => ({status: o.status, words: o.words, quality: o.quality}))};
          } catch (e) { return {error: e}; }
        })()""" % (json.dumps(frame), width, height)
        result = main.evaluate(call, timeout=90)
        print("    scan:", json.dumps(result), flush=True)
        if "error" in result or result["outcomes"][-1]["status"] != "captured":
            fail("the scanned page was not captured: " + json.dumps(result))
        stored = self.app.rows("SELECT text FROM paragraph_snapshots WHERE material_id = 'seed-material-0' AND session_id = ?",
                               (result["session"],))
        text = " ".join(r[0] for r in stored)
        if not stored or "glacier" not in text.lower() or "meltwater" not in text.lower():
            fail(f"the material's paragraphs do not hold the page: {stored}")
        print(f"    {len(stored)} paragraphs stored: {text[:120]}", flush=True)
        self.open_tab("Materials")
        self.click_main("document.querySelector('[aria-label=\"View Glaciers of the Alps\"]')", "the scanned material's View")
        self.click_main("[...document.querySelectorAll('button, [role=tab]')].find(b => b.textContent.trim().startsWith('Segments'))",
                        "the document's Segments view")
        wait_for("the scanned text among the material's segments", lambda: "Meltwater" in (self.main_text() or ""),
                 PATIENCE, self.app)

    def tree_text_problems(self, session_id):
        """What of the browser's own window reached the session's paragraphs."""
        rows = self.app.rows("SELECT text FROM paragraph_snapshots WHERE session_id = ?", (session_id,))
        if not rows:
            return ["no paragraph stored"]
        problems = []
        for (text,) in rows:
            for part in ("Chromium", "file://", ".html", "command-line flag", "Stability and security", "Address and search bar"):
                if part in text:
                    problems.append(f"a paragraph holds {part!r}: {text[:120]!r}")
        return problems

    # 12. The learner stays on the allowed article for 180 s: one session, opened once, only the
    # article's paragraphs; switching away ends it with one prompt.
    def steady_reading(self):
        # A page not read before, so that every paragraph the stay stores is new.
        steady = os.path.join(self.root, "tides-steady.html")
        with open(steady, "w", encoding="utf-8") as f:
            f.write(ARTICLE)
        started = int(time.time() * 1000)
        self.browser.load(steady, "amphidromic")
        self.allow_on_card(steady, (self.out, "12-card"))
        session_id = self.open_session()
        pids = tree_of(self.app.proc.pid)
        cpu0, own0, wall0 = cpu_seconds(pids), cpu_seconds([self.app.proc.pid]), time.time()
        time.sleep(180)  # the learner reads: nothing to wait for but the time itself
        wall = time.time() - wall0
        cpu, own = cpu_seconds(pids) - cpu0, cpu_seconds([self.app.proc.pid]) - own0
        self.summary["reading_cpu_pct"] = {"app_with_webengine": round(100 * cpu / wall, 2),
                                           "app": round(100 * own / wall, 2), "seconds": round(wall)}
        print(f"    CPU while reading: {100 * cpu / wall:.2f} % of a core (the program alone {100 * own / wall:.2f} %)",
              flush=True)
        sessions = self.app.rows("SELECT id, ended_at FROM sessions WHERE started_at >= ? AND title LIKE ?",
                                 (started, f"%{ARTICLE_TITLE}%"))
        if sessions != [(session_id, None)]:
            fail(f"the stay gave the sessions {sessions}, not one open session {session_id}")
        problems = self.tree_text_problems(session_id)
        if problems:
            fail("the browser's own window reached the material:\n  " + "\n  ".join(problems))
        assess = self.app.pages["assess.html"]
        shown = "(() => { const c = document.querySelector('.assess-card'); return !!c && c.offsetParent !== null; })()"
        if assess.evaluate(shown):
            fail("a \"Finished Session?\" prompt came up while the learner stayed on the page")
        self.switch_away(session_id)
        wait_for("the \"Finished Session?\" prompt", lambda: assess.evaluate(
            "(document.querySelector('.assess-card') || {}).dataset?.phase === 'prompt'"), PATIENCE, self.app)
        ended = self.app.rows("SELECT COUNT(*) FROM sessions WHERE started_at >= ? AND ended_at IS NOT NULL", (started,))[0][0]
        if ended != 1:
            fail(f"{ended} sessions ended when the learner switched away, not 1")

    # ---- a desktop with accessibility switched off (--a11y-off)
    def accessibility_off_home(self):
        self.app.start()
        self.open_tab("Home")
        self.wait_main_text("Home's accessibility card saying it is off", "Switched off on this desktop")

    # A browser started while accessibility is off shows no tree; blocked, it is never recognised.
    def blocked_window_unread(self):
        self.browser.start()
        self.browser.focus()
        tracker = self.app.pages["tracker.html"]
        # The card names the window: without a tree there is no address to name.
        never = "(document.body.textContent.includes(%s) ? %s : null)" % (json.dumps(ARTICLE_TITLE), button("Never"))
        click_in_page(tracker, "Tessarine Tracking", never, "the tracking card's Never over the browser",
                      (self.out, "a1-never"))
        wait_for("the browser's window in prefs.json's blocked_sources",
                 lambda: self.app.prefs().get("blocked_sources"), PATIENCE, self.app)
        self.browser.focus()
        mark = len(self.app.log.lines)
        time.sleep(60)  # the blocked window stays in front for a minute
        self.app.log.poll()
        recognised = [l for l in self.app.log.lines[mark:] if "recognising" in message(l)]
        if recognised:
            fail("the blocked window was recognised: " + json.dumps(recognised[0]))
        if self.app.rows("SELECT COUNT(*) FROM paragraph_snapshots")[0][0]:
            fail("paragraphs were stored from the blocked window")
        self.browser.stop()

    # "Turn on" switches the session's accessibility on and says which applications to restart.
    def turn_on_accessibility(self):
        self.open_tab("Home")
        self.click_main(button("Turn on"), "Home's Turn on for accessibility", (self.out, "a2-turn-on"))
        self.wait_main_text("the note on restarting applications", "only after you restart them")
        state = x("dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled")
        if "true" not in state:
            fail("the accessibility bus says IsEnabled " + state.strip())

    # A browser started afterwards is read from its tree: no recognition, no browser interface.
    def restarted_browser_read(self):
        self.second_article = os.path.join(self.root, "neap.html")
        with open(self.second_article, "w", encoding="utf-8") as f:
            f.write(ARTICLE.replace(ARTICLE_TITLE, SECOND_TITLE))
        mark = len(self.app.log.lines)
        self.browser.start(self.second_article, SECOND_TITLE)
        self.browser.focus()
        self.allow_on_card(self.second_article, (self.out, "a3-card"), SECOND_TITLE)
        self.browser.focus()

        def opened():
            rows = self.app.rows("SELECT s.id FROM sessions s JOIN paragraph_snapshots p ON p.session_id = s.id"
                                 " WHERE s.title LIKE ? AND p.text LIKE '%amphidromic%'", (f"%{SECOND_TITLE}%",))
            return rows[0][0] if rows else None
        session_id = wait_for("a session on the newly started browser's page with its paragraphs", opened, 2 * PATIENCE, self.app)
        problems = self.tree_text_problems(session_id)
        if problems:
            fail("the browser's own window reached the material:\n  " + "\n  ".join(problems))
        self.app.log.poll()
        recognised = [l for l in self.app.log.lines[mark:] if "recognising" in message(l)]
        if recognised:
            fail("the page was recognised although its tree had text: " + json.dumps(recognised[0]))

    def run_accessibility_off(self):
        return self.run([
            ("a0-accessibility-off-home", self.accessibility_off_home),
            ("a1-blocked-window-unread", self.blocked_window_unread),
            ("a2-turn-on", self.turn_on_accessibility),
            ("a3-restarted-browser-read", self.restarted_browser_read),
        ])

    def run(self, steps=None):
        code = 1
        if steps is None:
            steps = [
                ("00-start", self.app.start),
                ("01-sign-in", self.sign_in),
                ("02-tracking-card", self.tracking_card),
                ("03-read-and-recall", self.read_and_recall),
                ("04-review", self.review),
                ("05-analytics-materials", self.analytics_and_materials),
                ("06-restart", self.restart),
                ("07-offline-queue", self.offline_queue),
                ("08-home-seeded", self.home_seeded),
                ("09-settings-consent", self.settings_and_consent),
                ("10-reflection-export", self.reflection_export),
                ("11-scan-page", self.scan_page),
                ("12-steady-reading", self.steady_reading),
            ]
        def body():
            self.start_keyring()
            for name, step in steps:
                self.step(name, step)
        try:
            code = self.attempt(body)
        finally:
            code = self.finish(code)
        print("PASS" if code == 0 else "FAILED", flush=True)
        return code

    def finish(self, code):
        """Quits the program (when the road passed), stops the helpers and writes the summary."""
        try:
            if code == 0:
                self.step("99-quit", self.app.terminate)
            elif self.app.proc is not None and self.app.proc.poll() is not None:
                print(f"    tessarine had exited with {self.app.proc.returncode}", flush=True)
        except Failure as e:
            print("FAIL: " + str(e), flush=True)
            code = 1
        self.app.kill()
        self.browser.stop()
        for helper in (self.elsewhere, self.keyring):
            if helper is not None and helper.poll() is None:
                helper.terminate()
                helper.wait()
        self.summary["peak_rss_kib"] = {"app": self.memory.peak_app, "with_webengine": self.memory.peak_all}
        self.close(self.app, self.summary)
        print("summary:", json.dumps(self.summary), flush=True)
        return code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--a11y-off", action="store_true",
                        help="a desktop with accessibility switched off: Home's card, turning it on, a restarted browser")
    args = parser.parse_args()
    if not args.inner:
        return in_private_desktop(__file__, (CHROMIUM, shutil.which("gnome-keyring-daemon") or "gnome-keyring-daemon"),
                                  ["--a11y-off"] if args.a11y_off else [])
    road = Road(args)
    return road.run_accessibility_off() if args.a11y_off else road.run()


if __name__ == "__main__":
    sys.exit(main())
