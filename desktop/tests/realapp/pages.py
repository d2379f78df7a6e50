#!/usr/bin/env python3
"""The reading road: the released tessarine program follows a learner who reads real pages that
nobody on this project wrote, in chromium and in firefox-esr, in a private desktop
(scripts/desktop-session --wm): Debian's Python documentation (python3-doc, Sphinx, with a main
landmark), the Debian Reference (debian-reference-en, DocBook: tables, admonitions, lists inside
paragraphs), Git's user manual (git-doc, no landmark at all) and bash's man page rendered to HTML
(bash-doc, man2html: its text loose in the page's body, end tags left out). The learner scrolls
each page from top to bottom (a long one for so many screens, --screens or SCREENS) with Page
Down at a fixed pace (--pace, 5 s), never waiting for the program.
What the store holds of each page is then compared with the page's own HTML (page_check): at
least 95 % of the blocks that were on screen stored whole, every code block on screen one row, no
fragment, no row that matches nothing, no duplicate, one session per stay. Which blocks were on
screen comes from the browser itself (its debugging protocol: DevTools for chromium, WebDriver
BiDi for firefox-esr), at every stop of the scroll.

Each page and browser leaves a line in summary.json (the checker's figures, how long after each
Page Down the blocks it brought were stored, the session's stored reading time beside the stay,
the program's CPU share during the stay), and per stay a screenshot of its end and the rows it
stored with the elements it showed (<browser>-<page>-stay.json) under --out. --pages and
--browsers choose other pages (the benchmark desktop/bench/shell/reading_pages_bench.py reads more
of them, and with every core busy)."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import devtools  # noqa: E402
import page_check  # noqa: E402
from road_desktop import bring_to_front, screenshot, windows_of  # noqa: E402
from road_program import (PATIENCE, App, Failure, MemoryWatch, RoadSetting, cpu_seconds, fail, free_port,  # noqa: E402
                          in_private_desktop, program_env, stop_process, tree_of, wait_for, x)

# The documentation the road reads, by package; a page is "<package>:<path below its folder>".
DOCS = {
    "python3-doc": "/usr/share/doc/python3-doc/html",
    "debian-reference-en": "/usr/share/doc/debian-reference-en/docs",
    "git-doc": "/usr/share/doc/git-doc",
    "bash-doc": "/usr/share/doc/bash",  # Texinfo (bashref.html) and a man page through man2html (bash.html)
    "nodejs": "/usr/share/doc/nodejs/api",
    "libsecret-1": "/usr/share/doc/libsecret-1",  # gi-docgen
    "valgrind": "/usr/share/doc/valgrind/html",
    "libglib2.0-doc": "/usr/share/gtk-doc/html",  # gtk-doc: no landmark, its plain containers left out by Chromium
}
# One page of each kind of markup, short enough for the test command (the benchmark reads more).
PAGES = ["python3-doc:tutorial/modules.html", "debian-reference-en:ch08.en.html", "git-doc:gittutorial.html",
         "bash-doc:bash.html"]
# The screens the learner reads of a long page before leaving it (the others are read to their
# end): bash's man page is some 280, its text loose in the page's body.
SCREENS = {"bash-doc:bash.html": 12}
BROWSERS = ["chromium", "firefox-esr"]
# The learner's pace: seconds on each screen before the next Page Down.
PACE = 5.0
# Once the learner left a page, saves already under way are given this long to land (the store
# going quiet ends the wait sooner).
SETTLE = 10


def doc_path(page):
    """The file of a page named "<package>:<path>"."""
    package, _, rel = page.partition(":")
    if package not in DOCS or not rel:
        raise ValueError(f"{page}: pages are named <package>:<path>, the package one of {', '.join(DOCS)}")
    return os.path.join(DOCS[package], rel)


class Browser:
    """One browser showing pages of the documentation, driven like a learner's: its window, its
    keys; its debugging endpoint on 127.0.0.1 only tells what is on screen."""

    def __init__(self, name, root):
        self.name = name
        self.root = root
        self.proc = None
        self.port = free_port()
        self.page = None

    def start(self, url):
        profile = os.path.join(self.root, self.name + "-profile")
        os.makedirs(profile, exist_ok=True)
        if self.name == "chromium":
            args = ["/usr/bin/chromium", "--no-sandbox", "--force-renderer-accessibility", "--user-data-dir=" + profile,
                    "--no-first-run", "--password-store=basic", "--no-default-browser-check", "--disable-gpu",
                    "--disable-extensions", "--window-position=0,0", "--window-size=1280,1000",
                    f"--remote-debugging-port={self.port}", "--remote-debugging-address=127.0.0.1", url]
        else:
            # A fresh profile opens Firefox's own start tab beside the page, as on a first start.
            args = ["/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile", profile, "-width", "1280",
                    "-height", "1000", f"--remote-debugging-port={self.port}", url]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def attach(self, url):
        part = os.path.basename(url)
        if self.name == "chromium":
            self.page = devtools.attach(self.port, part, "chromium", timeout=PATIENCE)
        else:
            self.page = devtools.BidiSession(self.port, part, timeout=PATIENCE)
        self.wait_shown(url)

    def wait_shown(self, url):
        shown = ("location.href === %s && document.readyState === 'complete' && !!document.body"
                 " && document.body.childElementCount > 0" % json.dumps(url))

        def ready():
            try:
                return self.page.evaluate(shown) is True
            except devtools.DevToolsError:  # between two documents
                return False
        wait_for(f"{self.name} to show {url}", ready, PATIENCE)

    def navigate(self, url):
        if self.name == "chromium":
            self.page.call("Page.navigate", {"url": url})
            self.page.close()
            self.attach(url)
        else:
            self.page.navigate(url, os.path.basename(url))
            self.wait_shown(url)

    def state(self):
        return json.loads(self.page.evaluate(page_check.ON_SCREEN_JS))

    def window(self):
        wids = windows_of(self.proc.pid)
        return wids[-1] if wids else None

    def focus(self):
        """This browser's own window (the one this stay started) in front."""
        return bring_to_front(self.proc, self.window, f"{self.name}'s window")

    def stop(self):
        if self.page is not None:
            self.page.close()
            self.page = None
        stop_process(self.proc)


class Road(RoadSetting):
    def __init__(self, args):
        super().__init__(args, "tessarine-pages-")
        env = program_env(self.backend.url, os.path.join(self.root, "opened.jsonl"))
        self.app = App(os.path.abspath(args.app), env, self.out, MemoryWatch())
        self.summary = {"pages": []}
        self.browsers = []

    def url(self, browser, page):
        """Each browser reads the documentation under a path of its own (a link to Debian's
        folder), so that each stay files its own material."""
        package, _, rel = page.partition(":")
        link = os.path.join(self.root, browser, package)
        if not os.path.exists(link):
            os.makedirs(os.path.dirname(link), exist_ok=True)
            os.symlink(DOCS[package], link)
        return "file://" + os.path.join(link, rel)

    def allow_pages(self):
        """The learner allowed these pages before (prefs.json, as the tracking card leaves it)."""
        folder = self.app.data_dir
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(HERE, "..", "fixtures", "prefs", "defaults.json"), encoding="utf-8") as f:
            prefs = json.load(f)
        prefs["allowed_sources"] = [self.url(b, p) for b in self.args.browsers for p in self.args.pages]
        with open(os.path.join(folder, "prefs.json"), "w", encoding="utf-8") as f:
            json.dump(prefs, f)

    def rows(self, url):
        """The page's stored rows, oldest first, as (text, when stored in epoch seconds)."""
        return [(r[0], r[1] / 1000.0) for r in self.app.rows(
            "SELECT p.text, p.captured_at FROM paragraph_snapshots p JOIN materials m ON m.id = p.material_id"
            " WHERE m.source_uri = ? AND p.deleted = 0 AND m.deleted = 0 ORDER BY p.captured_at", (url,))]

    def read_page(self, browser, page, first):
        url = self.url(browser.name, page)
        with open(doc_path(page), encoding="utf-8") as f:
            html = f.read()
        folder = os.path.dirname(doc_path(page))
        blocks, signatures = page_check.page_elements(html, folder)
        if first:
            browser.start(url)
            browser.attach(url)
        else:
            browser.navigate(url)
        browser.focus()
        began = time.time()  # the learner starts reading the page
        title = browser.page.evaluate("document.title")
        shown = json.loads(browser.page.evaluate(page_check.ELEMENTS_JS))

        def paired_with(blocks, signatures):
            """The parser's elements paired with the browser's, those that hold blocks, and those
            of them found in the browser's page."""
            pairs = page_check.align(signatures, shown)
            holders = {b.element for b in blocks}
            return pairs, holders, holders & set(pairs.values())
        pairs, holders, paired = paired_with(blocks, signatures)
        if len(paired) < 0.95 * len(holders):
            # Markup that leaves its end tags to the browser (man2html's <P>, <DT> and <DD>) is
            # checked as the browser built it.
            html = "<!DOCTYPE html>\n" + browser.page.evaluate("document.documentElement.outerHTML")
            blocks, signatures = page_check.page_elements(html, folder)
            pairs, holders, paired = paired_with(blocks, signatures)
        if len(paired) < 0.95 * len(holders):
            fail(f"{page}: only {len(paired)} of the {len(holders)} elements that hold the parser's blocks are found in"
                 " the browser's page")
        state = browser.state()
        pids = tree_of(self.app.proc.pid)
        cpu0, own0 = cpu_seconds(pids), cpu_seconds([self.app.proc.pid])
        # The learner reads each screen for the same time and turns the page, whatever the program
        # does: each stop is the moment of its Page Down and the elements it brought on screen.
        seen, stops = set(), []
        pressed = began
        while True:
            on = {pairs[i] for i in state["on"] if i in pairs}
            stops.append((pressed, on - seen))
            seen |= on
            time.sleep(max(0.0, self.args.pace - (time.time() - pressed)))
            if state["y"] >= state["end"] - 1 or len(stops) == (self.args.screens or SCREENS.get(page, 0)):
                break
            before = state["y"]
            pressed = time.time()
            state = self.page_down(browser, page, before)
            self.app.check_alive(f"the learner reading {page}")
        left = time.time()
        wall = left - began
        cpu, own = cpu_seconds(pids) - cpu0, cpu_seconds([self.app.proc.pid]) - own0
        stem = f"{browser.name}-{os.path.splitext(os.path.basename(page.partition(':')[2]))[0]}"
        screenshot(self.out, stem)
        rows = self.settled_rows(url)
        # What the stay stored and what it showed, to check again (page_check.report) once the
        # program is gone.
        with open(os.path.join(self.out, stem + "-stay.json"), "w", encoding="utf-8") as f:
            json.dump({"page": page, "rows": [t for t, _ in rows], "on_screen": sorted(seen)}, f)
        r = page_check.report([t for t, _ in rows], html, seen, folder)
        delays = self.filing_delays(rows, blocks, stops)
        filed = [d for d in delays if d is not None]
        r.update({"browser": browser.name, "page": page, "title": title, "stops": len(stops),
                  "stops_left_unfiled": sum(1 for d in delays if d is None),
                  "filed_after_scroll_s_median": round(statistics.median(filed), 2) if filed else None,
                  "filed_after_scroll_s_max": round(max(filed), 2) if filed else None,
                  "app_cpu_pct": round(100 * cpu / wall, 2) if wall > 0 else None,
                  "app_alone_cpu_pct": round(100 * own / wall, 2) if wall > 0 else None, "stay_s": round(wall, 1),
                  "began": began, "left": left})
        self.summary["pages"].append(r)
        return r

    def page_down(self, browser, page, before):
        """Page Down in the browser's window, and the page's state once it scrolled on. On a busy
        desktop a key can be lost (the window manager had not yet given the window the keyboard
        back): one that moved nothing for a quarter of the road's patience is pressed again."""
        for _ in range(4):
            browser.focus()
            x("xdotool", "key", "Next")
            deadline = time.time() + PATIENCE / 4
            while time.time() < deadline:
                state = self.settled(browser, before)
                if state:
                    return state
                time.sleep(0.2)
        fail(f"timed out waiting for {page} to scroll on from {before}: four Page Downs moved nothing")

    def settled(self, browser, before):
        """The page's state once its scroll position moved on and stopped."""
        a = browser.state()
        if a["y"] == before:
            return None
        time.sleep(0.1)
        b = browser.state()
        return b if b["y"] == a["y"] else None

    def settled_rows(self, url):
        """The page's rows once the saves under way when the learner left have landed."""
        rows, quiet_since, deadline = self.rows(url), time.time(), time.time() + SETTLE
        while time.time() < deadline and time.time() - quiet_since < 2:
            time.sleep(0.25)
            now = self.rows(url)
            if len(now) != len(rows):
                rows, quiet_since = now, time.time()
        return rows

    @staticmethod
    def filing_delays(rows, blocks, stops):
        """For each Page Down, the seconds until every block it brought on screen was stored whole
        (None when one never was), from the rows' own times."""
        stored = {}
        for text, t in rows:
            for key in (page_check.collapse(text), page_check.code_lines(text)):
                stored[key] = min(t, stored.get(key, t))
        first_whole = {id(b): stored[b.text] for b in blocks if b.text in stored}
        delays = []
        for pressed, new in stops[1:]:
            wanted = [b for b in blocks if b.element in new and not b.navigation]
            if not wanted:
                continue
            times = [first_whole.get(id(b)) for b in wanted]
            delays.append(None if any(t is None for t in times) else max(0.0, max(times) - pressed))
        return delays

    def sessions_of(self, r):
        """The stay's sessions (by the page's title and the browser) and the reading time they
        hold, in seconds."""
        found = self.app.rows("SELECT started_at, ended_at FROM sessions WHERE title = ? AND app = ?",
                              (r["title"], r["browser"]))
        held = sum(((e if e is not None else r["left"] * 1000) - s) / 1000.0 for s, e in found)
        starts = [s / 1000.0 - r["began"] for s, _ in found]
        return len(found), round(held, 1), (round(min(starts), 1) if starts else None)

    def run(self):
        return self.run_reading(self.browsers)

    def read_all(self):
        self.allow_pages()
        self.app.start()
        for name in self.args.browsers:
            browser = Browser(name, self.root)
            self.browsers.append(browser)
            print(f"--- {name}", flush=True)
            for i, page in enumerate(self.args.pages):
                self.read_page(browser, page, first=i == 0)
            browser.stop()
        # The last stay's session ends once its browser went away.
        time.sleep(3)
        for r in self.summary["pages"]:
            r["sessions"], r["session_s"], r["session_start_s"] = self.sessions_of(r)
            self.print_page(r)
        problems = self.app.problems()
        if problems:
            fail("problems during the road:\n  " + "\n  ".join(problems))
        if os.path.exists(os.path.join(self.root, "opened.jsonl")):
            fail("the program asked its opener to open something while the learner only read")
        bad = [r for r in self.summary["pages"] if not page_check.passes(r) or r["sessions"] != 1]
        if bad and not self.args.measure:
            fail("pages read short of the aims: " + ", ".join(f"{r['browser']} {r['page']}" for r in bad))

    @staticmethod
    def print_page(r):
        print(f"    {r['browser']} {r['page']}: {r['on_screen_whole']}/{r['on_screen_blocks']} on-screen blocks whole "
              f"({r['on_screen_whole_pct']} %), code {r['code_blocks_whole']}/{r['code_blocks']}, fragments "
              f"{r['fragments']}, none {r['none']}, duplicates {r['duplicates']}, sessions {r['sessions']}, "
              f"{r['stops']} stops, session {r['session_s']} s of a {r['stay_s']} s stay", flush=True)
        for what in ("missing", "fragment_rows", "none_rows"):
            for t in r[what][:10]:
                print(f"      {what}: {t!r}", flush=True)

    def print_table(self):
        print("| browser | page | on screen stored whole | code blocks one row | fragments | rows matching nothing "
              "| duplicates | sessions | session time / stay | filed after a Page Down (median, max) "
              "| app CPU (with its web engine, alone) |", flush=True)
        print("|---|---|---|---|---|---|---|---|---|---|---|", flush=True)
        for r in self.summary["pages"]:
            print(f"| {r['browser']} | {r['page']} | {r['on_screen_whole']}/{r['on_screen_blocks']} "
                  f"({r['on_screen_whole_pct']} %) | {r['code_blocks_whole']}/{r['code_blocks']} | {r['fragments']} "
                  f"| {r['none']} | {r['duplicates']} | {r.get('sessions')} | {r.get('session_s')} s / {r['stay_s']} s "
                  f"| {r['filed_after_scroll_s_median']} s, {r['filed_after_scroll_s_max']} s "
                  f"| {r['app_cpu_pct']} %, {r['app_alone_cpu_pct']} % |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--pages", nargs="+", default=PAGES,
                        help="pages as <package>:<path>, the package one of " + ", ".join(DOCS))
    parser.add_argument("--browsers", nargs="+", default=BROWSERS, choices=BROWSERS)
    parser.add_argument("--measure", action="store_true", help="report the figures without failing on the aims")
    parser.add_argument("--pace", type=float, default=PACE,
                        help="seconds the learner stays on each screen before the next Page Down")
    parser.add_argument("--screens", type=int, default=0,
                        help="screens the learner reads of each page before leaving it (0: to its end, or as SCREENS has it)")
    args = parser.parse_args()
    try:
        needed = [doc_path(p) for p in args.pages]
    except ValueError as e:
        parser.error(str(e))
    if not args.inner:
        return in_private_desktop(__file__, needed + ["/usr/bin/" + b for b in args.browsers])
    return Road(args).run()


if __name__ == "__main__":
    sys.exit(main())
