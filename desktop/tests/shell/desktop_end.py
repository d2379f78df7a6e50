#!/usr/bin/env python3
"""The program ends with its desktop, with everything written. In a private desktop, the real
tessarine reads a page of Debian's Python documentation in chromium for a while after its last new
paragraph; then one case ends it:

  display  the X server stops under it
  logout   SIGHUP, and at once the X server, the session bus and the accessibility bus stop (a
           learner logging out)
  frozen   the X server stops answering (as one does on its way down) as SIGTERM comes
  bus      the session bus stops
  quit     SIGTERM
  crash    SIGKILL; the next start closes the session it left open

Each case checks that the program ended (exit 0, "tessarine desktop stopped"), that the reading
session ended when the program did and kept its reading time (not at its last paragraph, the only
activity the store had before), and that the store was closed cleanly (its journal checkpointed);
after a crash, that the session ends at its last recorded activity. It prints how long the program
took to end after the desktop went (the aim is 5 s; the test only waits, with a generous limit)."""

import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_smoke import fail  # noqa: E402
from learner_desktop import (CHROMIUM, PATIENCE, activate, end_all, finish, main_of, prepare,  # noqa: E402
                             session_process, start_chromium, wait_for, window_of)

PAGE = "/usr/share/doc/python3-doc/html/tutorial/controlflow.html"
# Reading on after the page's paragraphs were filed: the time the session must keep (longer after
# a crash, which keeps it only up to the last recorded activity).
READ_ON_S = 8
READ_ON_BEFORE_CRASH_S = 20
# How often an open session records its activity (the program's own figure).
ACTIVITY_STAMP_S = 10
CASES = ("display", "logout", "frozen", "bus", "quit", "crash")


def end_it(case, program):
    """Ends the program as the case says; the wall time at which it was done."""
    pids = {name: session_process(name) for name in ("Xvfb", "dbus-daemon", "at-spi-bus-laun")}
    if case in ("display", "logout", "frozen") and pids["Xvfb"] is None:
        fail("the test cannot find the X server of its desktop session")
    if case in ("bus", "logout") and pids["dbus-daemon"] is None:
        fail("the test cannot find the session bus of its desktop session")
    at = time.time()
    if case == "display":
        os.kill(pids["Xvfb"], signal.SIGTERM)
    elif case == "logout":
        program.proc.send_signal(signal.SIGHUP)
        for pid in pids.values():
            if pid is not None:
                os.kill(pid, signal.SIGTERM)
    elif case == "frozen":
        os.kill(pids["Xvfb"], signal.SIGSTOP)
        program.proc.send_signal(signal.SIGTERM)
    elif case == "bus":
        os.kill(pids["dbus-daemon"], signal.SIGTERM)
    elif case == "quit":
        program.proc.send_signal(signal.SIGTERM)
    elif case == "crash":
        program.proc.kill()
    return at


def inner(args):
    out, root, env, program = prepare(args, "tessarine-end-")
    browser = None
    try:
        # The learner allowed the page before (its prefs.json is written at the first start).
        program.start()
        program.stop()
        program.allow_sources("file://" + PAGE)
        program.start()

        browser = start_chromium(env, root, "file://" + PAGE)
        wid = wait_for("chromium's window", lambda: window_of(env, browser.pid, "Control Flow"), proc=program.proc)
        activate(env, wid, "chromium's window")

        def filed():
            rows = program.rows("SELECT s.id, MAX(p.captured_at) FROM sessions s JOIN paragraph_snapshots p "
                                "ON p.session_id = s.id GROUP BY s.id")
            return rows[0] if rows else None
        session_id, _ = wait_for("a reading session with the page's paragraphs", filed, 2 * PATIENCE, program.proc)
        read_on = READ_ON_BEFORE_CRASH_S if args.case == "crash" else READ_ON_S

        # The learner reads on until nothing new has reached the store for `read_on` seconds (on a
        # busy machine the page's later paragraphs are filed while the learner already reads).
        def read_on_done():
            last = filed()[1]
            return time.time() * 1000 - last >= read_on * 1000
        wait_for(f"{read_on} s of reading after the page's last new paragraph", read_on_done,
                 2 * PATIENCE + read_on, program.proc)

        at = end_it(args.case, program)
        try:
            code = program.wait_end()
        finally:
            if args.case == "frozen":
                os.kill(session_process("Xvfb"), signal.SIGCONT)
        took = time.time() - at
        if args.case == "crash":
            if code != -signal.SIGKILL:
                fail(f"the killed program ended with {code}")
            program.start()  # in the same desktop: it closes what the killed run left open
        elif code != 0:
            fail(f"the program ended with {code}")
        elif program.count("tessarine desktop stopped") != program.runs:
            fail("the program did not shut down: no \"tessarine desktop stopped\" for this run")

        rows = program.rows("SELECT s.started_at, s.ended_at, (SELECT MAX(captured_at) FROM paragraph_snapshots "
                            "WHERE session_id = s.id) FROM sessions s WHERE s.id = ?", (session_id,))
        if not rows or rows[0][1] is None:
            fail("the reading session was left open")
        started_at, ended_at, last_paragraph = rows[0]
        end_ms = int(at * 1000)
        kept_s = (ended_at - last_paragraph) / 1000
        if args.case == "crash":
            # Ends at its last recorded activity: at most one stamp's time before the kill.
            if not end_ms - (ACTIVITY_STAMP_S + 2) * 1000 <= ended_at <= end_ms:
                fail(f"the session left open by the crash ended {(end_ms - ended_at) / 1000:.1f} s before the kill")
        else:
            if ended_at < end_ms - 1000:
                fail(f"the session ended {(end_ms - ended_at) / 1000:.1f} s before the program was ended")
            if program.lines("reading session ended at stop") == []:
                fail("the engine did not end the session at its stop")
            if program.wal_bytes() != 0:
                fail(f"the store's journal was left with {program.wal_bytes()} bytes: not closed cleanly")
        if kept_s < read_on - (ACTIVITY_STAMP_S + 2 if args.case == "crash" else 1):
            fail(f"the session kept {kept_s:.1f} s of reading after its last paragraph, of {read_on} s read")
        print(f"{args.case}: ended {took:.2f} s after the desktop went (aim 5 s), exit {code}; session read "
              f"{(ended_at - started_at) / 1000:.1f} s, {kept_s:.1f} s of it after its last paragraph", flush=True)
    finally:
        program.kill()
        end_all([browser])
        finish(env, out, root)
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main_of(__file__, inner, (PAGE, CHROMIUM),
                     lambda parser: parser.add_argument("--case", required=True, choices=CASES)))
