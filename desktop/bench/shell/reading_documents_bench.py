#!/usr/bin/env python3
"""How whole and how clean the program reads PDFs in document viewers: the document road
(tests/realapp/documents.py) over more of Debian's PDFs than the test reads, each in evince,
firefox-esr and chromium, opened in its middle and paged at a learner's pace (a Page Down every
--pace seconds, never waiting for the program). With --busy, every core is kept busy meanwhile
(stress-ng), as a learner's machine is during a build or a video call. Release build:

    python3 desktop/bench/shell/reading_documents_bench.py --app build/release/src/shell/tessarine

Prints the road's table for each run (aims: word accuracy of 97 % or more against the PDF's own
text of the pages shown, no row from a page never shown, no viewer furniture, one session). Each
run starts its own private desktop (scripts/desktop-session)."""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROAD = os.path.join(HERE, "..", "..", "tests", "realapp", "documents.py")

# Documents and the page each is opened at: the middle of its body, away from its contents.
OPENINGS = {"debian-reference": 120, "glpk": 60, "gmpl": 20, "libtasn1": 20, "bashref": 70, "bash": 40,
            "shared-mime-info": 8}
VIEWERS = ["evince", "firefox-esr", "chromium"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", default="build/bench-reading-documents")
    parser.add_argument("--documents", nargs="+", default=sorted(OPENINGS), choices=sorted(OPENINGS))
    parser.add_argument("--viewers", nargs="+", default=VIEWERS, choices=VIEWERS)
    parser.add_argument("--pace", type=float, default=7.0)
    parser.add_argument("--turns", type=int, default=6)
    parser.add_argument("--busy", action="store_true", help="keep every core busy (stress-ng) while reading")
    args = parser.parse_args()
    busy = None
    if args.busy:
        if not shutil.which("stress-ng"):
            print("--busy needs stress-ng (scripts/setup installs it)", flush=True)
            return 2
        busy = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count() or 1), "--cpu-method", "matrixprod"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    code = 0
    try:
        for viewer in args.viewers:
            reads = [f"{viewer}:{d}:{OPENINGS[d]}" for d in args.documents]
            print(f"--- {viewer}", flush=True)
            code |= subprocess.call([sys.executable, ROAD, "--app", args.app, "--out", os.path.join(args.out, viewer),
                                     "--measure", "--pace", str(args.pace), "--turns", str(args.turns), "--reads"]
                                    + reads)
    finally:
        if busy is not None:
            busy.terminate()
            busy.wait()
    return code


if __name__ == "__main__":
    sys.exit(main())
