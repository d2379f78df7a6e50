"""The desktop a road drives: the X windows (found, brought to the front, measured), the pointer
and clicks on a page's element through XTest, screenshots, and chromium showing the road's own
article."""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import devtools  # noqa: E402
from road_program import PATIENCE, fail, free_port, stop_process, wait_for, x  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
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

