#!/usr/bin/env python3
"""How whole the program reads real pages, on a quiet machine and on a busy one: the reading road
(tests/realapp/pages.py) at its learner's pace (a Page Down every --pace seconds, never waiting for
the program), in chromium and firefox-esr, each page scrolled from top to bottom. Release build:

    python3 desktop/bench/shell/reading_pages_bench.py --app build/release/src/shell/tessarine

Two runs, each in a private desktop of its own (scripts/desktop-session):
  - coverage: more pages of each package than the road reads (Sphinx with a main landmark,
    DocBook with tables and admonitions, asciidoc without landmarks), the long ones included, and
    more families: a man page through man2html (its text loose in the page's body), Texinfo,
    Node.js's and gi-docgen's generators (sidebars, flex-box headings), valgrind's DocBook,
    gtk-doc (GLib's reference: long tables of links, every block in the document's text in
    Chromium);
    --screens N has the learner leave each page after N screens (bashref.html is some 600);
  - loaded: the road's own pages while stress-ng keeps every core busy (--load workers, one per
    core by default); the load average over the run is printed beside its table.
Each prints the checker's table (aims: 95 % of the blocks on screen stored whole, every code
block one row, no fragment, no row matching nothing, no duplicate, one session per stay), with
the session's reading time beside the stay, how long after a Page Down its blocks were stored,
and the program's CPU share while the learner reads and scrolls (aim: at most 3 % of a core).
--runs chooses one of them."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROAD = os.path.join(HERE, "..", "..", "tests", "realapp", "pages.py")
sys.path.insert(0, os.path.dirname(ROAD))

import pages  # noqa: E402  (the road's own pages, to keep them out of the coverage run)

MORE_PAGES = ["python3-doc:reference/datamodel.html", "python3-doc:library/stdtypes.html",
              "python3-doc:tutorial/classes.html", "debian-reference-en:ch12.en.html",
              "debian-reference-en:ch03.en.html", "git-doc:user-manual.html", "git-doc:git-rebase.html",
              "bash-doc:bash.html", "bash-doc:bashref.html", "nodejs:events.html", "libsecret-1:class.Item.html",
              "valgrind:manual-core.html", "libglib2.0-doc:glib/glib-Hash-Tables.html"]


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run(app, out, extra):
    print(f"--- {' '.join(extra)}", flush=True)
    return subprocess.call([sys.executable, ROAD, "--app", app, "--out", out, "--measure"] + extra)


def loaded(app, out, pages_, pace, workers):
    if shutil.which("stress-ng") is None:
        print("skipped the loaded run: stress-ng is not installed (scripts/setup)", flush=True)
        return 0
    stress = subprocess.Popen(["stress-ng", "--cpu", str(workers), "--timeout", "0", "--quiet"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    samples = []
    try:
        time.sleep(5)  # the load takes hold
        began = time.time()
        watcher = subprocess.Popen([sys.executable, "-c", "import time\nwhile True:\n"
                                    "    print(open('/proc/loadavg').read().split()[0], flush=True)\n"
                                    "    time.sleep(10)"], stdout=subprocess.PIPE, text=True)
        code = run(app, out, ["--pages"] + pages_ + ["--pace", str(pace)])
        watcher.terminate()
        samples = [float(line) for line in watcher.stdout.read().split()]
        print(f"load: {workers} stress-ng workers on {os.cpu_count()} cores; load average over the "
              f"{round(time.time() - began)} s run: median {sorted(samples)[len(samples) // 2] if samples else loadavg()},"
              f" max {max(samples) if samples else loadavg()}", flush=True)
        return code
    finally:
        os.killpg(stress.pid, signal.SIGTERM)
        stress.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", default="build/bench-reading-pages")
    parser.add_argument("--pages", nargs="+", default=MORE_PAGES, help="the coverage run's pages")
    parser.add_argument("--loaded-pages", nargs="+", default=pages.PAGES, help="the loaded run's pages")
    parser.add_argument("--pace", type=float, default=pages.PACE)
    parser.add_argument("--load", type=int, default=os.cpu_count() or 2, help="stress-ng workers in the loaded run")
    parser.add_argument("--runs", nargs="+", default=["coverage", "loaded"], choices=["coverage", "loaded"])
    parser.add_argument("--screens", type=int, default=0, help="screens read of each page of the coverage run (0: all)")
    args = parser.parse_args()
    overlap = set(args.pages) & set(pages.PAGES)
    if overlap:
        print(f"note: the coverage run reads the road's own pages too: {', '.join(sorted(overlap))}", flush=True)
    code = 0
    if "coverage" in args.runs:
        code |= run(args.app, os.path.join(args.out, "coverage"),
                    ["--pages"] + args.pages + ["--pace", str(args.pace), "--screens", str(args.screens)])
    if "loaded" in args.runs:
        code |= loaded(args.app, os.path.join(args.out, "loaded"), args.loaded_pages, args.pace, args.load)
    return code


if __name__ == "__main__":
    sys.exit(main())
