#!/usr/bin/env python3
"""The document road: the released tessarine program follows a learner who reads PDFs that Debian
ships (debian-reference, glpk's manual, libtasn1's, bash's) in a document viewer that shows its
pages through the accessibility tree: evince (the program switches accessibility on), firefox-esr's
own PDF viewer and Chromium's, in a private desktop (scripts/desktop-session --wm). Each document
is opened in its middle; the learner stays on the first page long enough for a reading session to
open, then turns the page with Page Down at a fixed pace, never waiting for the program.

Which pages were on screen comes from the viewer's own tree, read apart from the program
(viewer_oracle: the SHOWING state of its pages and the part of each on screen, sampled through
each stay). What the store holds of the stay is then compared with the PDF's own text (pdftotext):
the word accuracy against the lines that were on screen for two seconds or more (their running
heads and page numbers left out, as the program leaves them out), no row from a page that was
never on screen, no row of the viewer's furniture (toolbar, outline, thumbnails, or anything that
matches no page), one session.

Each read leaves a line in summary.json and a screenshot under --out; a table at the end. --reads
chooses other reads (the benchmark desktop/bench/shell/reading_documents_bench.py reads more)."""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import viewer_oracle  # noqa: E402
from road_desktop import bring_to_front, screenshot, window_geometry, windows_of  # noqa: E402
from road_program import (PATIENCE, App, Failure, MemoryWatch, RoadSetting, fail, in_private_desktop,  # noqa: E402
                          program_env, stop_process, wait_for, x)

DOCS = {
    "debian-reference": "/usr/share/debian-reference/debian-reference.en.pdf",
    "glpk": "/usr/share/doc/glpk-doc/glpk.pdf",
    "gmpl": "/usr/share/doc/glpk-doc/gmpl.pdf",
    "libtasn1": "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
    "bashref": "/usr/share/doc/bash/bashref.pdf",
    "bash": "/usr/share/doc/bash/bash.pdf",
    "shared-mime-info": "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
}
VIEWERS = ["evince", "firefox-esr", "chromium", "evince-ocr"]
# evince without its accessibility bridge: no tree, so the program reads its pixels by recognition
# (and the viewer cannot say which pages it shows: see Road.read_recognised).
RECOGNISED = "evince-ocr"
# viewer:document:page (the page opened, counted from 1 as pdftotext counts them).
READS = ["evince:debian-reference:68", "evince:glpk:27", "firefox-esr:libtasn1:14", "chromium:bashref:40"]
# A page counts as read when it was on screen this long; a row counts as a page's when this share
# of its words is found in the page's text.
READ_S = 2.0
MATCH = 0.8
# The sampling of what the viewer shows, and the store's quiet time that ends the wait for rows.
SAMPLE_S = 1.0
# Two of pdftotext's words this close (in points) touch on the page.
TOUCHING_PT = 0.1
QUIET = 15
LIGATURES = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl", "\ufb05": "st",
             "\ufb06": "st"}


# ---------------------------------------------------------------- the PDF's own text
def words(text):
    """Runs of letters and digits (ligatures spelt out); everything else separates words."""
    out, cur = [], []
    for c in text:
        if c in LIGATURES:
            cur.append(LIGATURES[c])
        elif c.isalnum():
            cur.append(c)
        elif cur:
            out.append("".join(cur))
            cur = []
    if cur:
        out.append("".join(cur))
    return out


def pdf_lines(pdf):
    """Every page's lines (page 1 first) as (text, chrome, top, bottom), top and bottom the shares
    of the page's height above the line's top and its bottom; a line at a page's top or bottom edge is
    chrome (a running head, foot or page number) when it recurs, digits aside, at an edge of another
    page, or is a number alone."""
    xml = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
    line_re = re.compile(r'<line xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">(.*?)</line>', re.S)
    word_re = re.compile(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>(.*?)</word>', re.S)
    pages, heights = [], []
    for height, body in re.findall(r'<page [^>]*height="([\d.]+)"[^>]*>(.*?)</page>', xml, re.S):
        heights.append(float(height))
        lines = []
        for top, bottom, inner in line_re.findall(body):
            # pdftotext cuts a word where its size or baseline changes: a subscript touching its
            # letter ("e" "1" for e with 1 below it) is one word on the page, as a viewer gives it.
            text, right = "", None
            for left, end, w in word_re.findall(inner):
                touching = right is not None and float(left) - right < TOUCHING_PT
                text += w if touching or not text else " " + w
                right = float(end)
            for a, b in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"), ("&#39;", "'"), ("&amp;", "&")):
                text = text.replace(a, b)
            lines.append((text, float(top), float(bottom)))
        pages.append(lines)

    def key(t):
        return " ".join("#" if w[0].isdigit() else w for w in words(t))

    def edges(lines):
        if not lines:
            return []
        first, last = min(l[1] for l in lines), max(l[2] for l in lines)
        return [l for l in lines if l[1] <= first + 2 or l[2] >= last - 2]

    pages_with = collections.Counter()
    for lines in pages:
        pages_with.update({key(l[0]) for l in edges(lines)})
    out = []
    for lines, height in zip(pages, heights):
        edge = {id(l) for l in edges(lines)}
        out.append([(l[0], id(l) in edge and (key(l[0]) == "#" or pages_with[key(l[0])] >= 2),
                     l[1] / height, l[2] / height) for l in lines])
    return out


# ---------------------------------------------------------------- what the store holds of a read
def classify(row, shown, page_words, page_lines, furniture):
    """"shown" (from a page on screen), "unshown" (from a page never on screen) or "furniture" (the
    viewer's own texts, or no page's text at all), with the page it came from."""
    ws = words(row)
    norm = " ".join(row.split())
    on_shown_line = any(norm in page_lines[p - 1] for p in shown if 0 < p <= len(page_lines))
    if norm in furniture and not on_shown_line:
        return "furniture", None
    # A row of numbers alone (the thumbnail strip "1 2 3 … 30") is a page's only as one of its lines.
    if ws and all(w.isdigit() for w in ws) and len(ws) >= 3 and not on_shown_line:
        return "furniture", None
    # A row without words (a code example's "...") is a page's where the page holds it as such.
    if not ws:
        for p in shown:
            if 0 < p <= len(page_lines) and f" {norm} " in f" {page_lines[p - 1]} ":
                return "shown", p

    def share(p):
        need = collections.Counter(ws)
        have = page_words[p - 1]
        return sum(min(c, have[w]) for w, c in need.items()) / max(1, len(ws))
    best_shown = max(((share(p), p) for p in shown if 0 < p <= len(page_words)), default=(0, None))
    if best_shown[0] >= MATCH:
        return "shown", best_shown[1]
    best = max(((share(p), p) for p in range(1, len(page_words) + 1)), default=(0, None))
    if best[0] >= MATCH:
        return "unshown", best[1]
    return "furniture", None


def broken_words(lines, read_pages):
    """The words that a hyphen breaks at a line's end, whole ("specified" for "speci-" over
    "fied"), each with its two halves: the page means the whole word, and a reader joins it."""
    out = {}
    for p in read_pages:
        page = lines[p - 1]
        for (above, *_), (below, *_) in zip(page, page[1:]):
            if not above.rstrip().endswith(("-", "\u00ad", "\u2010")):
                continue
            head, rest = words(above), words(below)
            if head and rest and head[-1][-1].isalpha() and rest[0][0].islower():
                out[head[-1] + rest[0]] = (head[-1], rest[0])
    return out


def score(rows, read_pages, lines, read_lines=None):
    """Word accuracy of the rows against the lines read (those of read_lines, {(page, index)}, else
    every line of the pages read; chrome lines left out), and how many rows carry a running head or
    foot. A line that comes back word for word ("Synopsis", "Returns" over every section of a
    reference manual) counts once: the store keeps one row of a text."""
    wanted = collections.Counter()
    heads = []
    seen_lines = set()
    for p in read_pages:
        for i, (text, chrome, *_) in enumerate(lines[p - 1]):
            ws = words(text)
            if chrome:
                if len(ws) >= 2 and any(c.isalpha() for w in ws for c in w):
                    heads.append(ws)
                continue
            if read_lines is not None and (p, i) not in read_lines:
                continue
            if tuple(ws) in seen_lines:
                continue
            seen_lines.add(tuple(ws))
            wanted.update(ws)
    total = sum(wanted.values())
    broken = broken_words(lines, read_pages)
    found = 0
    head_rows = 0
    for r in rows:
        ws = words(r)
        if any(any(ws[i:i + len(h)] == h for i in range(len(ws) - len(h) + 1)) for h in heads):
            head_rows += 1
        for w in ws:
            halves = broken.get(w)
            if wanted[w] > 0:
                wanted[w] -= 1
                found += 1
            elif halves and wanted[halves[0]] > 0 and wanted[halves[1]] > 0:
                wanted[halves[0]] -= 1
                wanted[halves[1]] -= 1
                found += 2
    missed = collections.Counter({w: c for w, c in wanted.items() if c > 0})
    return {"page_words": total, "found": found, "accuracy_pct": round(100 * found / total, 2) if total else None,
            "head_rows": head_rows, "missed": missed.most_common(15)}


# ---------------------------------------------------------------- the viewers
class Viewer:
    """One viewer showing one PDF, driven like a learner's: its window, its keys."""

    def __init__(self, name, root):
        self.name = name
        self.root = root
        self.proc = None

    def start(self, pdf, page):
        uri = f"file://{pdf}#page={page}"
        profile = os.path.join(self.root, f"{self.name}-profile-{time.time_ns()}")
        os.makedirs(profile, exist_ok=True)
        env = None
        if self.name in ("evince", RECOGNISED):
            args = ["evince", f"--page-index={page}", pdf]
            if self.name == RECOGNISED:
                env = dict(os.environ, NO_AT_BRIDGE="1")
        elif self.name == "chromium":
            args = ["/usr/bin/chromium", "--no-sandbox", "--force-renderer-accessibility", "--user-data-dir=" + profile,
                    "--no-first-run", "--password-store=basic", "--no-default-browser-check", "--disable-gpu",
                    "--window-position=0,0", "--window-size=1280,1000", uri]
        else:
            args = ["/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile", profile, "-width", "1280",
                    "-height", "1000", uri]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def window(self):
        wids = windows_of(self.proc.pid)
        return wids[-1] if wids else None

    def focus(self):
        return bring_to_front(self.proc, self.window, f"{self.name}'s window")

    def click_beside_the_page(self):
        """A browser's PDF viewer takes Page Down once the document has the keyboard: a click on
        the grey beside the page (no link there) gives it, as a learner's first click does."""
        if self.name in ("evince", RECOGNISED):
            return
        wid = self.focus()
        left, top, width, height = window_geometry(wid)
        x("xdotool", "mousemove", str(left + width - 60), str(top + height // 2), "click", "1")

    def stop(self):
        stop_process(self.proc)


class Road(RoadSetting):
    def __init__(self, args):
        super().__init__(args, "tessarine-documents-")
        env = program_env(self.backend.url, os.path.join(self.root, "opened.jsonl"))
        self.app = App(os.path.abspath(args.app), env, self.out, MemoryWatch())
        self.summary = {"reads": []}
        self.viewers = []

    def allow(self):
        """The learner allowed the viewers and these documents before (prefs.json, as the tracking
        card leaves it)."""
        folder = self.app.data_dir
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(HERE, "..", "fixtures", "prefs", "defaults.json"), encoding="utf-8") as f:
            prefs = json.load(f)
        docs = sorted({DOCS[r.split(":")[1]] for r in self.args.reads})
        prefs["allowed_apps"] = sorted(set(prefs.get("allowed_apps", [])) | {"evince"})
        prefs["allowed_sources"] = sorted(set(prefs.get("allowed_sources", [])) | {"file://" + d for d in docs})
        with open(os.path.join(folder, "prefs.json"), "w", encoding="utf-8") as f:
            json.dump(prefs, f)

    def rows(self, app, since_ms):
        return [r[0] for r in self.app.rows(
            "SELECT p.text FROM paragraph_snapshots p JOIN sessions s ON s.id = p.session_id"
            " WHERE s.app = ? AND s.started_at >= ? AND p.deleted = 0 ORDER BY p.captured_at", (app, since_ms))]

    def read_recognised(self, spec):
        """evince without its tree, read by recognition. Which pages it showed is not known (nothing
        tells it apart from the pixels): the stored words are checked against the PDF's text of
        the pages the learner could have reached (the page opened, one before, and one more per
        Page Down), as the share of stored words found there, and rows matching none of them."""
        _, doc, page = spec.split(":")
        pdf, page = DOCS[doc], int(page)
        lines = pdf_lines(pdf)
        since_ms = int(time.time() * 1000)
        viewer = Viewer(RECOGNISED, self.root)
        self.viewers.append(viewer)
        viewer.start(pdf, page)
        wait_for("evince's window", viewer.window, 2 * PATIENCE, self.app)
        viewer.focus()
        time.sleep(self.args.first_stay)
        for _ in range(self.args.turns):
            viewer.focus()
            x("xdotool", "key", "Next")
            time.sleep(self.args.pace)
        screenshot(self.out, f"{RECOGNISED}-{doc}")
        viewer.stop()
        rows = self.wait_quiet("evince", since_ms)
        reach = range(max(1, page - 1), min(len(lines), page + self.args.turns + 1) + 1)
        have = collections.Counter(w.lower() for p in reach for t, *_ in lines[p - 1] for w in words(t))
        total = found = nothing = 0
        for r in rows:
            ws = [w.lower() for w in words(r)]
            hit = 0
            for w in ws:
                if have[w] > 0:
                    have[w] -= 1
                    hit += 1
            total += len(ws)
            found += hit
            nothing += bool(ws) and hit / len(ws) < 0.5
        sessions = self.app.rows("SELECT COUNT(*) FROM sessions WHERE app = ? AND started_at >= ?", ("evince", since_ms))
        result = {"viewer": RECOGNISED, "document": doc, "opened_at": page, "pages_read": list(reach),
                  "pages_on_screen": list(reach), "rows": len(rows), "rows_from_pages_never_shown": None,
                  "furniture_rows": nothing, "sessions": sessions[0][0] if sessions else 0, "page_words": total,
                  "found": found, "accuracy_pct": round(100 * found / total, 2) if total else None, "head_rows": 0,
                  "missed": [], "stored": rows, "measure": "share of stored words found in the pages reachable"}
        self.summary["reads"].append(result)
        print(f"    {RECOGNISED} {doc}: {len(rows)} rows, {found}/{total} stored words found in pages {reach[0]}-"
              f"{reach[-1]} ({result['accuracy_pct']} %), rows matching none {nothing}, sessions {result['sessions']}",
              flush=True)
        return result

    def read(self, spec):
        if spec.startswith(RECOGNISED + ":"):
            return self.read_recognised(spec)
        name, doc, page = spec.split(":")
        pdf, page = DOCS[doc], int(page)
        lines = pdf_lines(pdf)
        page_words = [collections.Counter(w for t, *_ in ls for w in words(t)) for ls in lines]
        page_lines = [" ".join(" ".join(t.split()) for t, *_ in ls) for ls in lines]
        since_ms = int(time.time() * 1000)
        viewer = Viewer(name, self.root)
        self.viewers.append(viewer)
        viewer.start(pdf, page)
        viewer.focus()
        oracle = viewer_oracle.Viewer(viewer.proc.pid)
        wait_for(f"{name} to show {doc}'s pages", oracle.shown_pages, 2 * PATIENCE, self.app)
        viewer.click_beside_the_page()
        text_spans = {p: (min(l[2] for l in ls), max(l[3] for l in ls)) for p, ls in enumerate(lines, 1) if ls}
        on_screen = collections.Counter()
        line_on_screen = collections.Counter()
        ever = set()

        def stay(seconds):
            end = time.time() + seconds
            last = time.time()
            while True:
                now = time.time()
                spans = oracle.shown_spans(text_spans)
                ever.update(spans)
                for p, (first, last_share) in spans.items():
                    on_screen[p] += now - last
                    for i, (_, _, top, bottom) in enumerate(lines[p - 1] if 0 < p <= len(lines) else []):
                        if first <= (top + bottom) / 2 <= last_share:
                            line_on_screen[(p, i)] += now - last
                last = now
                if now >= end:
                    return
                time.sleep(min(SAMPLE_S, max(0.0, end - now)))
                self.app.check_alive(f"{name} showing {doc}")

        stay(self.args.first_stay)
        for _ in range(self.args.turns):
            viewer.focus()
            x("xdotool", "key", "Next")
            stay(self.args.pace)
        furniture = oracle.furniture_texts()
        screenshot(self.out, f"{name}-{doc}")
        viewer.stop()
        rows = self.wait_quiet(name, since_ms)
        read_pages = sorted(p for p, s in on_screen.items() if s >= READ_S)
        read_lines = {k for k, s in line_on_screen.items() if s >= READ_S}
        kinds = collections.Counter()
        unshown, furniture_rows = [], []
        for r in rows:
            kind, p = classify(r, ever, page_words, page_lines, furniture)
            kinds[kind] += 1
            if kind == "unshown":
                unshown.append((p, r))
            elif kind == "furniture":
                furniture_rows.append(r)
        s = score(rows, read_pages, lines, read_lines)
        sessions = self.app.rows("SELECT COUNT(*) FROM sessions WHERE app = ? AND started_at >= ?", (name, since_ms))
        result = {"viewer": name, "document": doc, "opened_at": page, "pages_read": read_pages,
                  "lines_read": sorted(read_lines),
                  "pages_on_screen": sorted(ever), "rows": len(rows), "rows_from_pages_never_shown": kinds["unshown"],
                  "furniture_rows": kinds["furniture"], "sessions": sessions[0][0] if sessions else 0, **s,
                  "unshown_examples": unshown[:10], "furniture_examples": furniture_rows[:10], "stored": rows}
        self.summary["reads"].append(result)
        print(f"    {name} {doc}: pages read {read_pages}, {len(rows)} rows, accuracy {s['accuracy_pct']} % "
              f"({s['found']}/{s['page_words']}), never shown {kinds['unshown']}, furniture {kinds['furniture']}, "
              f"heads in rows {s['head_rows']}, sessions {result['sessions']}", flush=True)
        for p, r in unshown[:5]:
            print(f"      from page {p}, never shown: {r[:100]!r}", flush=True)
        for r in furniture_rows[:5]:
            print(f"      furniture: {r[:100]!r}", flush=True)
        if s["missed"]:
            print(f"      missed most: {s['missed'][:10]}", flush=True)
        return result

    def wait_quiet(self, app, since_ms):
        """The rows of the read once the store went quiet (the program may still be filing what
        the last page showed)."""
        count, changed = -1, time.time()
        while True:
            rows = self.rows(app, since_ms)
            if len(rows) != count:
                count, changed = len(rows), time.time()
            elif time.time() - changed > QUIET:
                return rows
            self.app.check_alive("the read's rows to be stored")
            time.sleep(0.5)

    def passes(self, r):
        if r["viewer"] == RECOGNISED:
            return r["accuracy_pct"] is not None and r["furniture_rows"] == 0 and r["sessions"] == 1
        return (r["accuracy_pct"] is not None and r["accuracy_pct"] >= 97 and r["rows_from_pages_never_shown"] == 0
                and r["furniture_rows"] == 0 and r["sessions"] == 1)

    def read_all(self):
        self.allow()
        self.app.start()
        for spec in self.args.reads:
            print(f"--- {spec}", flush=True)
            self.read(spec)
        problems = self.app.problems()
        if problems:
            fail("problems during the road:\n  " + "\n  ".join(problems))
        if os.path.exists(os.path.join(self.root, "opened.jsonl")):
            fail("the program asked its opener to open something while the learner only read")
        bad = [r for r in self.summary["reads"] if not self.passes(r)]
        if bad and not self.args.measure:
            fail("reads short of the aims: " + ", ".join(f"{r['viewer']} {r['document']}" for r in bad))

    def run(self):
        return self.run_reading(self.viewers)

    def print_table(self):
        print("| viewer | document | pages shown (2 s or more) | rows stored | word accuracy | rows from pages never "
              "shown | furniture rows | rows with a running head | sessions |", flush=True)
        print("|---|---|---|---|---|---|---|---|---|", flush=True)
        for r in self.summary["reads"]:
            pages = r["pages_read"]
            span = f"{pages[0]}–{pages[-1]}" if pages else "none"
            print(f"| {r['viewer']} | {r['document']} | {span} ({len(pages)}) | {r['rows']} | {r['accuracy_pct']} % "
                  f"({r['found']}/{r['page_words']}) | {r['rows_from_pages_never_shown']} | {r['furniture_rows']} "
                  f"| {r['head_rows']} | {r['sessions']} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--reads", nargs="+", default=READS, help="viewer:document:page, documents: " + " ".join(DOCS))
    parser.add_argument("--first-stay", type=float, default=20.0,
                        help="seconds on the first page (a reading session opens after a dozen)")
    parser.add_argument("--pace", type=float, default=6.0, help="seconds on each page after a Page Down")
    parser.add_argument("--turns", type=int, default=4, help="Page Downs")
    parser.add_argument("--measure", action="store_true", help="report the figures without failing on the aims")
    args = parser.parse_args()
    for spec in args.reads:
        parts = spec.split(":")
        if len(parts) != 3 or parts[0] not in VIEWERS or parts[1] not in DOCS or not parts[2].isdigit():
            parser.error(f"--reads: {spec!r} is not viewer:document:page")
    if not args.inner:
        needed = sorted({DOCS[s.split(":")[1]] for s in args.reads}) + ["/usr/bin/pdftotext"]
        needed += sorted({"/usr/bin/" + s.split(":")[0].replace(RECOGNISED, "evince") for s in args.reads})
        return in_private_desktop(__file__, needed)
    return Road(args).run()


if __name__ == "__main__":
    sys.exit(main())
