#!/usr/bin/env python3
"""The overlays with and without a compositing manager: the real tessarine on a private desktop
(scripts/desktop-session --wm: Xvfb and openbox, which composites nothing) over Debian's chromium
showing Python's own documentation. The tracking card asks about the page, the HUD says that
Ctrl+Shift+H found nothing selected and the assessment prompt offers a recall; then xcompmgr
starts and ends again while all three stay up. Then Ctrl+Shift+T opens the region picker, which
dims the screen beneath it.

Each phase is a screenshot of the screen, looked at pixel by pixel against one taken before
tessarine started: around each card, inside its window, the screen must show what was there
before (without a compositor: the very same pixels; with one: the same pixels under the card's
soft shadow, never black), inside each card the card; under the region picker the screen, dimmed.

Where the tracking card goes: over the browser not maximised it keeps clear of the browser's page
(below its tab strip and address bar); the browser maximised, it sits below those rows. Last,
with the maximised browser's page covered in its own text under every card, each card's inside
is compared with the same card over the page made blank, without and with a compositing manager,
in light and dark: no text may show through. The shell's facts the pages follow are read too:
no tray on this desktop (and Settings saying so, with no notification service either), and the
compositing manager as it comes and goes. The screenshots, the log and summary.json stay under
--out."""

import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import devtools  # noqa: E402
import road_desktop  # noqa: E402
import road_program  # noqa: E402
from road_desktop import window_geometry, window_ids  # noqa: E402
from road_program import PATIENCE, fail, message, wait_for  # noqa: E402

PAGE = "/usr/share/doc/python3-doc/html/tutorial/index.html"
PAGE_TITLE = "The Python Tutorial"
DESKTOP = 0x3B6E8F  # a desktop of one colour, nothing like black or the cards' dark blue
TRACKER = "Tessarine Tracking"
HUD = "Tessarine HUD"
ASSESS = "Tessarine Assess"
PICKER = "Tessarine Capture Region"
OVERLAY_PAGES = {TRACKER: "tracker.html", HUD: "hud.html", ASSESS: "assess.html"}
PICKER_SAMPLE = (0, 560, 1400, 400)  # the browser's page, clear of every card's window
NO_COMPOSITOR = "no compositing manager; overlays cut to their cards"
COMPOSITOR = "compositing manager running; overlays drawn see-through"
CARD_RECT = ("(() => { const e = document.querySelector('[data-window-shape]'); if (!e) return null;"
             " const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height, devicePixelRatio]; })()")
# The browser's page on the screen: its left, top, width and height (below its tab strip and address bar).
PAGE_RECT = ("[window.screenX * devicePixelRatio, (window.screenY + window.outerHeight - window.innerHeight) * devicePixelRatio,"
             " window.innerWidth * devicePixelRatio, window.innerHeight * devicePixelRatio]")
# The page covered in its own text, black on white, under every card; then the same page blank.
TEXT_LAYER = ("(() => { let d = document.getElementById('tessarine-road-text'); if (!d) {"
              " d = document.createElement('div'); d.id = 'tessarine-road-text';"
              " d.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff;color:#000;"
              "font:22px/1.3 serif;overflow:hidden;word-break:break-all';"
              " d.textContent = document.body.innerText.replace(/\\s+/g, ' ').repeat(6); document.body.append(d); }"
              " d.style.color = %s; return true; })()")
SHELL_CALL = ("new Promise(done => window.__tessarineShell.then(b => b.shell(%s, %s, done)))")
# The card shown again where the program places it now, at the size its window has.
PRESENT_TRACKER = ("new Promise(done => window.__tessarineShell.then(b => { const id = 990001;"
                   " const h = (i, ok) => { if (i !== id) return; b.replied.disconnect(h); done(ok); };"
                   " b.replied.connect(h); b.invoke(id, 'tracker_present', JSON.stringify({width: %d, height: %d})); }))")


class Browser(road_desktop.Browser):
    """Chromium as the real-app road starts it, not maximised: across the screen from 360 px below
    its top down to its bottom (the HUD and the tracking card lie over the desktop, the assessment
    prompt over the browser), without the bar that warns of --no-sandbox (which a learner's
    browser does not show): the browser's own rows above its page are its tab strip and its
    address bar."""

    def start(self, page=None, title=None):
        self.shown, self.title = page, title
        self.port = road_program.free_port()
        profile = os.path.join(self.root, "chromium-profile")
        os.makedirs(profile, exist_ok=True)
        self.proc = subprocess.Popen(
            [road_desktop.CHROMIUM, "--no-sandbox", "--test-type", "--force-renderer-accessibility",
             "--user-data-dir=" + profile, "--no-first-run", "--password-store=basic", "--no-default-browser-check",
             "--disable-gpu", "--disable-extensions", "--window-position=0,360", "--window-size=1920,720",
             f"--remote-debugging-port={self.port}", "--remote-debugging-address=127.0.0.1", "file://" + page],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def paint_desktop(rgb):
    """Gives the desktop a wallpaper of one colour, as a desktop's wallpaper setter does: the root
    window's background and its _XROOTPMAP_ID, from which a compositing manager paints it."""
    x11 = ctypes.CDLL("libX11.so.6")
    ulong, ptr = ctypes.c_ulong, ctypes.c_void_p
    x11.XOpenDisplay.restype = ptr
    x11.XRootWindow.restype = x11.XCreatePixmap.restype = x11.XInternAtom.restype = ulong
    x11.XCreateGC.restype = ptr
    x11.XRootWindow.argtypes = [ptr, ctypes.c_int]
    x11.XCreatePixmap.argtypes = [ptr, ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    x11.XCreateGC.argtypes = [ptr, ulong, ulong, ptr]
    x11.XSetForeground.argtypes = [ptr, ptr, ulong]
    x11.XFillRectangle.argtypes = [ptr, ulong, ptr, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
    x11.XSetWindowBackgroundPixmap.argtypes = [ptr, ulong, ulong]
    x11.XClearWindow.argtypes = [ptr, ulong]
    x11.XInternAtom.argtypes = [ptr, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ptr, ulong, ulong, ulong, ctypes.c_int, ctypes.c_int, ptr, ctypes.c_int]
    for f in ("XDefaultScreen", "XSetCloseDownMode", "XCloseDisplay", "XDefaultDepth", "XDisplayWidth",
              "XDisplayHeight"):
        getattr(x11, f).argtypes = [ptr] + ([ctypes.c_int] if f not in ("XDefaultScreen", "XCloseDisplay") else [])
    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the display to paint the desktop")
    screen = x11.XDefaultScreen(display)
    root = x11.XRootWindow(display, screen)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    pixmap = x11.XCreatePixmap(display, root, width, height, x11.XDefaultDepth(display, screen))
    gc = x11.XCreateGC(display, pixmap, 0, None)
    x11.XSetForeground(display, gc, rgb)
    x11.XFillRectangle(display, pixmap, gc, 0, 0, width, height)
    x11.XSetWindowBackgroundPixmap(display, root, pixmap)
    x11.XClearWindow(display, root)
    xa_pixmap, prop_mode_replace, retain_permanent = 20, 0, 1
    value = ulong(pixmap)
    x11.XChangeProperty(display, root, x11.XInternAtom(display, b"_XROOTPMAP_ID", 0), xa_pixmap, 32,
                        prop_mode_replace, ctypes.cast(ctypes.byref(value), ptr), 1)
    x11.XSetCloseDownMode(display, retain_permanent)  # the pixmap outlives this connection
    x11.XCloseDisplay(display)


def maximise(wid):
    """Asks the window manager to maximise the window, as its maximise button does (EWMH
    _NET_WM_STATE, sent to the root window)."""
    x11 = ctypes.CDLL("libX11.so.6")
    ulong, ptr = ctypes.c_ulong, ctypes.c_void_p

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ulong), ("send_event", ctypes.c_int), ("display", ptr),
                    ("window", ulong), ("message_type", ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
    x11.XOpenDisplay.restype = ptr
    x11.XDefaultRootWindow.restype = x11.XInternAtom.restype = ulong
    x11.XDefaultRootWindow.argtypes = [ptr]
    x11.XInternAtom.argtypes = [ptr, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ptr]
    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the display to maximise a window")
    event = Event()
    m = event.xclient
    m.type, m.send_event, m.window, m.format = 33, 1, int(wid), 32  # ClientMessage
    m.message_type = x11.XInternAtom(display, b"_NET_WM_STATE", 0)
    m.data[0], m.data[3] = 1, 1  # add; asked by an application
    m.data[1] = x11.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
    m.data[2] = x11.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
    substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
    x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, substructure, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


# ---------------------------------------------------------------- pixels
class Shot:
    """A screenshot (PNG under --out) and its pixels."""

    def __init__(self, out, name):
        self.path = road_desktop.screenshot(out, name)
        ppm = subprocess.run(["convert", self.path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        fields, at = [], 0
        while len(fields) < 4:  # "P6", width, height, maximum, each after white space
            while ppm[at:at + 1].isspace():
                at += 1
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.rgb = ppm[at + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]


def luminance(p):
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]


def inside(rect, x, y):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def grow(rect, by):
    return (rect[0] - by, rect[1] - by, rect[2] + 2 * by, rect[3] + 2 * by)


def look(shot, before, window, card, compositing, figures):
    """What is wrong around and inside one card (a list of sentences; empty when it looks right),
    with the pixel counts it was judged on in `figures`. `window` and `card` are screen rectangles
    (x, y, width, height)."""
    around, same, darker, black = 0, 0, 0, 0
    edge = grow(card, 2)  # the card's anti-aliased rim and rounded corners are its own
    for y in range(max(0, window[1]), min(shot.height, window[1] + window[3])):
        for x in range(max(0, window[0]), min(shot.width, window[0] + window[2])):
            if inside(edge, x, y):
                continue
            now, was = shot.pixel(x, y), before.pixel(x, y)
            around += 1
            if max(abs(a - b) for a, b in zip(now, was)) <= 24:
                same += 1
            elif luminance(now) < luminance(was) - 10:
                darker += 1
            if luminance(was) >= 60 and luminance(now) < 0.5 * luminance(was):
                black += 1
    figures.update(around=around, same_as_desktop=same, darker=darker, dark=black)
    problems = []
    if around == 0:
        problems.append("no pixel around the card inside its window")
        return problems
    if compositing:
        if black > around * 0.01:
            problems.append(f"{black} of {around} pixels around the card are dark where the desktop is not")
        if darker < around * 0.01:
            problems.append("no shadow around the card: the window is still cut to it")
    elif same < around * 0.99:
        problems.append(f"only {same} of {around} pixels around the card show the desktop")
    core = grow(card, -16)
    drawn, dark, total = 0, 0, 0
    for y in range(core[1], core[1] + core[3]):
        for x in range(core[0], core[0] + core[2]):
            now = shot.pixel(x, y)
            total += 1
            drawn += now != before.pixel(x, y)
            dark += max(now) < 12
    if total == 0 or drawn < total * 0.9:
        problems.append(f"the card is not drawn: {total - drawn} of {total} pixels inside it show the desktop")
    if dark > total * 0.05:
        problems.append(f"{dark} of {total} pixels inside the card are black")
    return problems


def look_through_picker(shot, before, area):
    """What is wrong with the region picker over `area` of the screen (empty when it looks right):
    it dims the screen beneath it, which must still be there, never black."""
    seen, black, dimmed = 0, 0, 0
    for y in range(area[1], area[1] + area[3]):
        for x in range(area[0], area[0] + area[2]):
            was = luminance(before.pixel(x, y))
            if was < 60:
                continue
            now = luminance(shot.pixel(x, y))
            seen += 1
            black += now < 0.5 * was
            dimmed += now < 0.97 * was
    problems = []
    if black > seen * 0.01:
        problems.append(f"{black} of {seen} pixels under the region picker are dark where the screen is not")
    if dimmed < seen * 0.9:
        problems.append(f"only {dimmed} of {seen} pixels under the region picker are dimmed: it is not drawn")
    return problems


def shows_through(over_text, over_blank, card):
    """How many pixels inside the card differ between the card over the page's text and the same
    card over the page made blank, of how many; and the share of pixels that differ just beside
    the card (the page's text is there)."""
    def changed(rect):
        n, total = 0, 0
        for y in range(max(0, rect[1]), min(over_text.height, rect[1] + rect[3])):
            for x in range(max(0, rect[0]), min(over_text.width, rect[0] + rect[2])):
                total += 1
                n += max(abs(a - b) for a, b in zip(over_text.pixel(x, y), over_blank.pixel(x, y))) > 12
        return n, total
    inside, pixels = changed(grow(card, -16))
    # Beside the card: the same area to its left, or to its right where the screen ends.
    left = card[0] - card[2] - 24
    beside = (left if left >= 0 else card[0] + card[2] + 24, card[1], card[2], card[3])
    text, around = changed(beside)
    return inside, pixels, (text / around if around else 0)


# ---------------------------------------------------------------- the road
class Road(road_program.RoadSetting):
    def __init__(self, args):
        super().__init__(args, "tessarine-overlays-")
        env = road_program.program_env(self.backend.url, os.path.join(self.root, "opened.jsonl"))
        self.app = road_program.App(os.path.abspath(args.app), env, self.out, road_program.MemoryWatch())
        self.browser = Browser(self.root)
        self.compositor = None
        self.summary = {"phases": []}

    def settled(self, name):
        """A screenshot once two in a row are the same."""
        shots = []

        def same():
            shots.append(Shot(self.out, name))
            return len(shots) > 1 and shots[-1].rgb == shots[-2].rgb
        wait_for(f"the screen to settle ({name})", same, PATIENCE, interval=0.3)
        return shots[-1]

    def said(self, text, times=1):
        self.app.log.poll()
        return sum(1 for l in self.app.log.lines if message(l) == text) >= times

    def card(self, page, window_name):
        """The card's window and the card, as screen rectangles, once both stay put."""
        def where():
            wids = window_ids(window_name)
            rect = page.evaluate(CARD_RECT)
            if not wids or not rect:
                return None
            wx, wy, ww, wh = window_geometry(wids[-1])
            r = rect[4]
            return ((wx, wy, ww, wh),
                    (round(wx + rect[0] * r), round(wy + rect[1] * r), round(rect[2] * r), round(rect[3] * r)))
        return road_desktop.steady(where, f"the card of {window_name} on screen")

    def show_cards(self):
        """The tracking card asks about the page in front, the HUD tells of a capture that failed, the
        assessment prompt offers a recall."""
        self.browser.focus()
        tracker = self.app.pages["tracker.html"]
        wait_for("the tracking card to ask about the page", lambda: tracker.evaluate(
            "document.body.textContent.includes('Track what you read here?')"), PATIENCE, self.app)
        self.cards = {TRACKER: self.card(tracker, TRACKER)}
        # Ctrl+Shift+H with nothing selected: the HUD says that nothing was captured. Its cards
        # leave after a few seconds by themselves; this one has to stay while the compositing
        # manager comes and goes.
        hud = self.app.pages["hud.html"]
        hud.evaluate("window.setTimeout = function () { return 0; }; true")
        road_program.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+h")
        wait_for("the HUD to say nothing was captured", lambda: hud.evaluate(
            "document.body.textContent.includes('Nothing captured')"), PATIENCE, self.app)
        self.cards[HUD] = self.card(hud, HUD)
        # The assessment prompt, as the end of a reading session brings it: its event, sent here
        # through the main window's own event channel. It too would leave by itself.
        assess = self.app.pages["assess.html"]
        assess.evaluate("window.setTimeout = function () { return 0; }; true")
        request = {"event": "overlay:assess-request",
                   "payload": {"session_id": "overlay-check", "app": "chromium", "title": PAGE_TITLE}}
        sent = self.app.pages["index.html"].evaluate(
            "new Promise(done => window.__tessarineShell.then(b => b.shell('plugin:event|emit', %s, done)))"
            % json.dumps(json.dumps(request)))
        if not json.loads(sent).get("ok"):
            fail("the main window could not send the assessment request: " + sent)
        wait_for("the assessment prompt to ask", lambda: assess.evaluate(
            "document.body.textContent.includes('Recall')"), PATIENCE, self.app)
        self.cards[ASSESS] = self.card(assess, ASSESS)

    def phase(self, name, compositing):
        """Waits until every card looks right on the screen as it is now, else fails with what is
        wrong on the last screenshot."""
        last, figures = {}, {}

        def right():
            shot = Shot(self.out, name)
            last.clear()
            for label, (window, card) in self.cards.items():
                problems = look(shot, self.before, window, card, compositing, figures.setdefault(label, {}))
                if problems:
                    last[label] = problems
            return not last
        try:
            wait_for(f"the overlays to look right ({name})", right, PATIENCE, self.app, interval=0.5)
        finally:
            self.summary["phases"].append({"phase": name, "compositing": compositing, "problems": last,
                                           "pixels_around": figures, "screenshot": name + ".png"})
        if last:
            fail(f"{name}: " + json.dumps(last))

    def region_picker(self):
        """Ctrl+Shift+T over the browser: the region picker dims the screen, which must still show
        through it without a compositing manager (a still picture of it), then Escape closes it."""
        self.browser.focus()
        road_program.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+t")
        wait_for("the region picker", lambda: window_ids(PICKER), PATIENCE, self.app)
        problems = []

        def right():
            shot = Shot(self.out, "04-region-picker")
            problems[:] = look_through_picker(shot, self.before, PICKER_SAMPLE)
            return not problems
        try:
            wait_for("the region picker to look right", right, PATIENCE, self.app, interval=0.5)
        finally:
            self.summary["phases"].append({"phase": "04-region-picker", "compositing": False,
                                           "problems": {PICKER: problems} if problems else {},
                                           "screenshot": "04-region-picker.png"})
        if problems:
            fail("04-region-picker: " + json.dumps(problems))
        road_program.x("xdotool", "key", "Escape")
        wait_for("the region picker to close", lambda: not window_ids(PICKER), PATIENCE, self.app)

    def page_rect(self):
        tab = devtools.attach(self.browser.port, ".html", "chromium", timeout=PATIENCE)
        try:
            return [round(v) for v in tab.evaluate(PAGE_RECT)]
        finally:
            tab.close()

    def placement(self, browser):
        """Where the tracking card sits over the browser, as `browser` ("not maximised",
        "maximised") is: never over the page below the browser's tab strip and address bar; over
        a maximised browser, just below them."""
        page = self.page_rect()
        card = self.cards[TRACKER][1]
        clear = (card[0] + card[2] <= page[0] or card[0] >= page[0] + page[2]
                 or card[1] + card[3] <= page[1] or card[1] >= page[1] + page[3])
        below_top_rows = card[1] >= page[1]
        self.summary.setdefault("placement", []).append({"browser": browser, "page": page, "card": list(card),
                                                           "clear_of_page": clear, "below_top_rows": below_top_rows})
        if browser == "maximised":
            if not below_top_rows:
                fail(f"over the maximised browser, the tracking card (top at {card[1]}) covers its tab strip and "
                     f"address bar (its page starts at {page[1]})")
        elif not clear:
            fail(f"over the browser {browser}, the tracking card {card} covers the browser's page {page}")

    def facts(self, compositing):
        """What the shell tells the pages: no tray icon in a notification area on this desktop (so
        Settings says closing quits), and whether a compositing manager runs, on each overlay's root."""
        main = self.app.pages["index.html"]
        tray = json.loads(main.evaluate(SHELL_CALL % (json.dumps("plugin:tray|get_by_id"), json.dumps('{"id":"main"}'))))
        if tray != {"ok": True, "value": None}:
            fail(f"the shell's answer on the tray, on a desktop without one: {tray}")
        want = "true" if compositing else "false"
        for page in ("tracker.html", "hud.html", "assess.html"):
            wait_for(f"{page} to be told the compositing manager {'runs' if compositing else 'is gone'}",
                     lambda page=page: self.app.pages[page].evaluate(
                         "document.documentElement.getAttribute('data-compositing')") == want, PATIENCE, self.app)
        self.summary.setdefault("facts", []).append({"compositing": compositing, "tray": tray["value"]})

    def settings_say(self):
        """Settings, in the main window, says what is true on this desktop: no tray (closing quits,
        the prompts have no tray menu) and no notification service."""
        main = self.app.pages["index.html"]
        said = []
        for item, tab, text in (("Settings", "Notifications", "This desktop has no tray, so closing Tessarine's window quits it"),
                                (None, "Notifications", "No notification service is running on this desktop"),
                                (None, "Tracking", "with no tray on this desktop, the prompts then show only here in Settings")):
            if item:
                main.evaluate("[...document.querySelectorAll('.sidebar-item')].find(b => b.textContent.startsWith(%s)).click(), true"
                              % json.dumps(item))
            wait_for(f"Settings' {tab} section", lambda tab=tab: main.evaluate(
                "(() => { const t = [...document.querySelectorAll('[role=tab]')].find(b => b.textContent.trim() === %s);"
                " if (t) t.click(); return !!t; })()" % json.dumps(tab)), PATIENCE, self.app)
            wait_for(f"Settings to say {text!r}", lambda text=text: text in main.evaluate("document.body.innerText"),
                     PATIENCE, self.app)
            said.append(text)
        self.summary["settings_said"] = said

    def maximised(self):
        """The browser maximised; the tracking card shown again is placed over it."""
        wid = self.browser.window()
        before = window_geometry(wid)
        maximise(wid)
        road_desktop.steady(lambda: (lambda g: g if g != before else None)(window_geometry(wid)), "chromium maximised")
        self.browser.focus()
        tracker = self.app.pages["tracker.html"]
        window = self.cards[TRACKER][0]
        if not tracker.evaluate(PRESENT_TRACKER % (window[2], window[3])):
            fail("the tracking card could not be shown again")
        self.cards[TRACKER] = road_desktop.steady(
            lambda: (lambda c: c if c[0] != window else None)(self.card(tracker, TRACKER)), "the tracking card placed again")
        for label in (HUD, ASSESS):
            self.cards[label] = self.card(self.app.pages[OVERLAY_PAGES[label]], label)
        self.placement("maximised")

    def readable(self, compositing):
        """Each card over the browser's page covered in its text, against the same card over the page
        made blank, in light and dark: nothing of the text shows through."""
        tab = devtools.attach(self.browser.port, ".html", "chromium", timeout=PATIENCE)
        try:
            for scheme in ("light", "dark"):
                for label in self.cards:
                    # Reduced motion: the countdown bars are hidden and nothing moves between two screenshots.
                    self.app.pages[OVERLAY_PAGES[label]].call("Emulation.setEmulatedMedia", {"features": [
                        {"name": "prefers-color-scheme", "value": scheme}, {"name": "prefers-reduced-motion", "value": "reduce"}]})
                name = f"0{6 if not compositing else 7}-{'compositor' if compositing else 'no-compositor'}-{scheme}"
                tab.evaluate(TEXT_LAYER % json.dumps("#000"))
                over_text = self.settled(name + "-over-text")
                tab.evaluate(TEXT_LAYER % json.dumps("transparent"))
                over_blank = self.settled(name + "-over-blank")
                figures, problems = {}, []
                for label, (_, card) in self.cards.items():
                    inside, pixels, beside = shows_through(over_text, over_blank, card)
                    figures[label] = {"changed_inside": inside, "pixels_inside": pixels, "text_beside": round(beside, 4)}
                    if inside > pixels * 0.001:
                        problems.append(f"{label}: {inside} of {pixels} pixels inside the card change with the page "
                                        "behind it: its text shows through")
                    if beside < 0.01:
                        problems.append(f"{label}: no text of the page beside the card ({beside:.4f}): nothing to show through")
                self.summary.setdefault("readable", []).append(
                    {"compositing": compositing, "scheme": scheme, "cards": figures, "problems": problems,
                     "screenshots": [name + "-over-text.png", name + "-over-blank.png"]})
                if problems:
                    fail(f"{name}: " + "; ".join(problems))
            tab.evaluate("document.getElementById('tessarine-road-text').remove(), true")
        finally:
            tab.close()

    def compositing(self, on, seen_before=0):
        if on:
            self.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for("the program to see the compositing manager", lambda: self.said(COMPOSITOR, seen_before + 1),
                     PATIENCE, self.app)
        else:
            self.compositor.terminate()
            self.compositor.wait()
            wait_for("the program to see the compositing manager end", lambda: self.said(NO_COMPOSITOR, seen_before + 1),
                     PATIENCE, self.app)

    def run(self):
        try:
            code = self.attempt(self.show_and_look)
        finally:
            self.finish()
        print("PASS" if code == 0 else "FAILED", flush=True)
        return code

    def show_and_look(self):
        paint_desktop(DESKTOP)
        self.browser.start(PAGE, PAGE_TITLE)
        self.browser.focus()
        tab = devtools.attach(self.browser.port, ".html", "chromium", timeout=PATIENCE)
        wait_for("chromium to show the tutorial", lambda: tab.evaluate("document.readyState === 'complete'"),
                 PATIENCE)
        tab.close()
        road_program.x("xdotool", "mousemove", "--sync", "1910", "1070")  # nothing under the pointer changes
        self.before = self.settled("00-desktop")
        self.app.start()
        # The main window opens where the window manager likes; the learner puts it away.
        main = wait_for("the main window", lambda: window_ids("Tessarine"), PATIENCE, self.app)[-1]
        road_program.x("xdotool", "windowminimize", "--sync", main)
        wait_for("the program to find no compositing manager", lambda: self.said(NO_COMPOSITOR), PATIENCE, self.app)
        self.show_cards()
        self.placement("not maximised")
        self.facts(compositing=False)
        self.settings_say()
        self.phase("01-no-compositor", compositing=False)
        self.compositing(True)
        self.facts(compositing=True)
        self.phase("02-compositor", compositing=True)
        self.compositing(False, seen_before=1)
        self.facts(compositing=False)
        self.phase("03-compositor-gone", compositing=False)
        self.region_picker()
        self.maximised()
        self.readable(compositing=False)
        self.compositing(True, seen_before=1)
        self.readable(compositing=True)
        problems = self.app.problems()
        if problems:
            fail("problems on the way:\n  " + "\n  ".join(problems))
        self.app.terminate()

    def finish(self):
        self.app.kill()
        self.browser.stop()
        road_program.stop_process(self.compositor)
        self.close(self.app, self.summary)
        print("summary:", json.dumps(self.summary), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not args.inner:
        return road_program.in_private_desktop(__file__, (road_desktop.CHROMIUM, PAGE, shutil.which("xcompmgr") or "xcompmgr"))
    return Road(args).run()


if __name__ == "__main__":
    sys.exit(main())
