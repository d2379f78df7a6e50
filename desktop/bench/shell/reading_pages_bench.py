#!/usr/bin/env python3
"""How whole the program reads real pages, and what reading them costs: the reading road
(tests/realapp/pages.py) over more pages of Debian's Python documentation than the test reads, in
chromium and firefox-esr, each scrolled from top to bottom; then one long page read at a learner's
pace (a Page Down every --pace seconds) for the program's CPU share while the learner reads and
scrolls (aim: at most 3 % of a core). Release build:

    python3 desktop/bench/shell/reading_pages_bench.py --app build/release/src/shell/tessarine

Prints the checker's table for each run (aims: 95 % of the blocks on screen stored whole, every
code block one row, no fragment, no row matching nothing, no duplicate). Each run starts its own
private desktop (scripts/desktop-session)."""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROAD = os.path.join(HERE, "..", "..", "tests", "realapp", "pages.py")

MORE_PAGES = ["tutorial/introduction.html", "tutorial/classes.html", "tutorial/inputoutput.html", "tutorial/errors.html",
              "howto/sorting.html", "library/functions.html", "faq/programming.html"]


def run(app, out, extra):
    print(f"--- {' '.join(extra)}", flush=True)
    return subprocess.call([sys.executable, ROAD, "--app", app, "--out", out, "--measure"] + extra)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", default="build/bench-reading-pages")
    parser.add_argument("--pages", nargs="+", default=MORE_PAGES)
    parser.add_argument("--pace", type=float, default=10.0)
    parser.add_argument("--paced-page", default="tutorial/controlflow.html")
    args = parser.parse_args()
    coverage = run(args.app, os.path.join(args.out, "coverage"), ["--pages"] + args.pages)
    paced = run(args.app, os.path.join(args.out, "paced"), ["--pages", args.paced_page, "--pace", str(args.pace)])
    return coverage or paced


if __name__ == "__main__":
    sys.exit(main())
