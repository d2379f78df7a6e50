#!/usr/bin/env python3
"""The reading road: the released tessarine program follows a learner who reads real pages that
nobody on this project wrote (Debian's Python documentation, python3-doc) in chromium and in
firefox-esr, scrolling each page from top to bottom with Page Down, in a private desktop
(scripts/desktop-session --wm). What the store holds of each page is then compared with the page's
own HTML (page_check): at least 95 % of the blocks that were on screen stored whole, every code
block on screen one row, no fragment, no row that matches nothing, no duplicate, one session per
stay. Which blocks were on screen comes from the browser itself (its debugging protocol: DevTools
for chromium, WebDriver BiDi for firefox-esr), at every stop of the scroll.

Each page and browser leaves a line in summary.json (the checker's figures, the wait from each
Page Down until the blocks it brought were stored, the program's CPU share during the stay) and a
screenshot per stop's end under --out. --pages and --browsers choose other pages (the benchmark
desktop/bench/shell/reading_pages_bench.py measures more of them with the same road)."""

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

DOCS = "/usr/share/doc/python3-doc/html"
PAGES = ["tutorial/controlflow.html", "tutorial/datastructures.html"]
BROWSERS = ["chromium", "firefox-esr"]
# A stop of the scroll whose new blocks are not all stored is left once nothing more was stored
# for this long: the checker's figures, not this wait, decide what the stay read.
QUIET = 15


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
                 " && !!document.querySelector('[role=main]')" % json.dumps(url))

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
        link = os.path.join(self.root, browser, "html")
        if not os.path.exists(link):
            os.makedirs(os.path.dirname(link), exist_ok=True)
            os.symlink(DOCS, link)
        return "file://" + os.path.join(link, page)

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
        return [r[0] for r in self.app.rows(
            "SELECT p.text FROM paragraph_snapshots p JOIN materials m ON m.id = p.material_id"
            " WHERE m.source_uri = ? AND p.deleted = 0 AND m.deleted = 0 ORDER BY p.captured_at", (url,))]

    def read_page(self, browser, page, first):
        url = self.url(browser.name, page)
        with open(os.path.join(DOCS, page), encoding="utf-8") as f:
            html = f.read()
        blocks, signatures = page_check.page_elements(html)
        began = time.time()
        if first:
            browser.start(url)
            browser.attach(url)
        else:
            browser.navigate(url)
        browser.focus()
        title = browser.page.evaluate("document.title")
        pairs = page_check.align(signatures, json.loads(browser.page.evaluate(page_check.ELEMENTS_JS)))
        holders = {b.element for b in blocks}
        paired = holders & set(pairs.values())
        if len(paired) < 0.95 * len(holders):
            fail(f"{page}: only {len(paired)} of the {len(holders)} elements that hold the parser's blocks are found in"
                 " the browser's page")
        state = browser.state()
        # The session opens after a dozen seconds in front; its first rows are the first screen's.
        # (Measuring, a page whose top holds no prose the scoring keeps, a list of links, is
        # scrolled on after a while: its session opens further down.)
        try:
            wait_for(f"a reading session on {page} in {browser.name} with its first rows",
                     lambda: self.rows(url), QUIET + 15 if self.args.measure else 3 * PATIENCE, self.app)
        except Failure:
            if not self.args.measure:
                raise
            print(f"    {page}: nothing stored from the top of the page", flush=True)
        pids = tree_of(self.app.proc.pid)
        cpu0, own0, wall0 = cpu_seconds(pids), cpu_seconds([self.app.proc.pid]), time.time()
        seen, waits, stops = set(), [], 0
        pressed = began  # the first stop's blocks are waited for from the page's start
        while True:
            stops += 1
            on = {pairs[i] for i in state["on"] if i in pairs}
            new = on - seen
            seen |= on
            wanted = [b for b in blocks if b.element in new]
            waits.append(self.wait_filed(url, wanted, pressed))
            if state["y"] >= state["end"] - 1:
                break
            if self.args.pace:
                # The learner reads what is on screen before turning the page (--pace).
                time.sleep(max(0.0, self.args.pace - (time.time() - pressed)))
            browser.focus()
            before = state["y"]
            pressed = time.time()
            x("xdotool", "key", "Next")
            state = wait_for(f"{page} to scroll on from {before}", lambda: self.settled(browser, before), PATIENCE)
        wall = time.time() - wall0
        cpu, own = cpu_seconds(pids) - cpu0, cpu_seconds([self.app.proc.pid]) - own0
        screenshot(self.out, f"{browser.name}-{os.path.splitext(os.path.basename(page))[0]}")
        rows = self.rows(url)
        r = page_check.report(rows, html, seen)
        sessions = self.app.rows("SELECT COUNT(*) FROM sessions WHERE title = ? AND app = ?", (title, browser.name))[0][0]
        filed = [w for w in waits[1:] if w is not None]
        r.update({"browser": browser.name, "page": page, "stops": stops, "sessions": sessions,
                  "stops_left_unfiled": sum(1 for w in waits[1:] if w is None),
                  "filed_after_scroll_s_median": round(statistics.median(filed), 2) if filed else None,
                  "filed_after_scroll_s_max": round(max(filed), 2) if filed else None,
                  "app_cpu_pct": round(100 * cpu / wall, 2) if wall > 0 else None,
                  "app_alone_cpu_pct": round(100 * own / wall, 2) if wall > 0 else None, "stay_s": round(wall, 1)})
        self.summary["pages"].append(r)
        print(f"    {browser.name} {page}: {r['on_screen_whole']}/{r['on_screen_blocks']} on-screen blocks whole "
              f"({r['on_screen_whole_pct']} %), code {r['code_blocks_whole']}/{r['code_blocks']}, fragments "
              f"{r['fragments']}, none {r['none']}, duplicates {r['duplicates']}, sessions {sessions}, {stops} stops",
              flush=True)
        for what in ("missing", "fragment_rows", "none_rows"):
            for t in r[what][:10]:
                print(f"      {what}: {t!r}", flush=True)
        return r

    def settled(self, browser, before):
        """The page's state once its scroll position moved on and stopped."""
        a = browser.state()
        if a["y"] == before:
            return None
        time.sleep(0.1)
        b = browser.state()
        return b if b["y"] == a["y"] else None

    def wait_filed(self, url, wanted, since):
        """Waits until every block that came on screen is stored whole; the seconds it took since
        `since` (the Page Down), or None when the store went quiet first."""
        started = since
        last_count, last_change = -1, time.time()
        while True:
            rows = self.rows(url)
            if all(any(page_check.classify([r], [b])[0] == "whole" for r in rows) for b in wanted):
                return time.time() - started
            if len(rows) != last_count:
                last_count, last_change = len(rows), time.time()
            elif time.time() - last_change > QUIET:
                return None
            self.app.check_alive("the blocks on screen to be stored")
            time.sleep(0.2)

    def run(self):
        code = 1
        try:
            code = self.attempt(self.read_all)
        finally:
            for b in self.browsers:
                b.stop()
            try:
                if code == 0:
                    self.app.terminate()
            except Failure as e:
                print("FAIL: " + str(e), flush=True)
                code = 1
            self.app.kill()
            self.print_table()
            self.close(self.app, self.summary)
        print("PASS" if code == 0 else "FAILED", flush=True)
        return code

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
        problems = self.app.problems()
        if problems:
            fail("problems during the road:\n  " + "\n  ".join(problems))
        if os.path.exists(os.path.join(self.root, "opened.jsonl")):
            fail("the program asked its opener to open something while the learner only read")
        bad = [r for r in self.summary["pages"] if not page_check.passes(r) or r["sessions"] != 1]
        if bad and not self.args.measure:
            fail("pages read short of the aims: " + ", ".join(f"{r['browser']} {r['page']}" for r in bad))

    def print_table(self):
        print("| browser | page | on screen stored whole | code blocks one row | fragments | rows matching nothing "
              "| duplicates | sessions | filed after a scroll (median, max) | app CPU (with its web engine, alone) |",
              flush=True)
        print("|---|---|---|---|---|---|---|---|---|---|", flush=True)
        for r in self.summary["pages"]:
            print(f"| {r['browser']} | {r['page']} | {r['on_screen_whole']}/{r['on_screen_blocks']} "
                  f"({r['on_screen_whole_pct']} %) | {r['code_blocks_whole']}/{r['code_blocks']} | {r['fragments']} "
                  f"| {r['none']} | {r['duplicates']} | {r['sessions']} | {r['filed_after_scroll_s_median']} s, "
                  f"{r['filed_after_scroll_s_max']} s | {r['app_cpu_pct']} %, {r['app_alone_cpu_pct']} % "
                  f"over {r['stay_s']} s |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--pages", nargs="+", default=PAGES, help="pages below " + DOCS)
    parser.add_argument("--browsers", nargs="+", default=BROWSERS, choices=BROWSERS)
    parser.add_argument("--measure", action="store_true", help="report the figures without failing on the aims")
    parser.add_argument("--pace", type=float, default=0.0,
                        help="seconds the learner stays at each stop before the next Page Down (0: at once)")
    args = parser.parse_args()
    if not args.inner:
        return in_private_desktop(__file__, [DOCS] + ["/usr/bin/" + b for b in args.browsers])
    return Road(args).run()


if __name__ == "__main__":
    sys.exit(main())
