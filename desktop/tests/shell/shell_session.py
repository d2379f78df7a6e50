#!/usr/bin/env python3
"""The shell as a learner meets it, in a private desktop with a window manager and no tray: a held
shortcut runs its action once; a second start hands over to the running program (its main window
shown and raised) and exits 0; a start after the program was killed is not blocked by what it left
behind; closing the main window without a tray ends the program as Quit does."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_smoke import fail, message, wait_for  # noqa: E402
from learner_desktop import finish, main_of, prepare, window_info, x  # noqa: E402

REGION_HOTKEY = "region hotkey pressed before any window had been read"


def main_window(env):
    """The main window's X id (Qt also names a 1 x 1 helper window "Tessarine")."""
    for wid in x(env, "xdotool", "search", "--name", "^Tessarine$").split():
        if int(window_info(env, wid).get("Width", "0") or 0) > 100:
            return wid
    return None


def map_state(env, wid):
    return window_info(env, wid).get("Map State")


def inner(args):
    # The program's log and its counts; the starts are this test's own (two run at once).
    out, root, env, program = prepare(args, "tessarine-shell-")
    log, count = program.log, program.count
    running = []

    def start(name):
        output = open(os.path.join(out, name + ".out"), "w")
        proc = subprocess.Popen([args.app], env=env, stdout=output, stderr=subprocess.STDOUT)
        running.append((proc, output))
        return proc

    def started_lines():
        return count("tessarine desktop started")

    try:
        first = start("first")
        deadline = time.time() + 120
        wait_for("the first start", lambda: started_lines() == 1, deadline, first)
        wid = wait_for("the main window", lambda: main_window(env), deadline, first)
        wait_for("the main window on screen", lambda: map_state(env, wid) == "IsViewable", deadline, first)

        # A held shortcut: the server repeats the key while it is down; the action runs once. A
        # tap afterwards is the second run, and everything before it has been handled by then.
        x(env, "xdotool", "keydown", "ctrl+shift+t")
        time.sleep(1.5)
        x(env, "xdotool", "keyup", "ctrl+shift+t")
        x(env, "xdotool", "key", "ctrl+shift+t")
        wait_for("the tap after the hold", lambda: count(REGION_HOTKEY) >= 2, deadline, first)
        if count(REGION_HOTKEY) != 2:
            fail(f"a held Ctrl+Shift+T and a tap ran the action {count(REGION_HOTKEY)} times")
        log.poll()
        repeats = sum(l["fields"].get("repeats", 0) for l in log.lines
                      if message(l) == "shortcut held; key repeats ignored")
        if repeats == 0:
            fail("the X server sent no key repeats during the hold; the test proves nothing")
        print(f"held shortcut: one run ({repeats} key repeats ignored), and one for the tap after it", flush=True)

        # A second start while the window is minimised: it hands over and ends with 0.
        x(env, "xdotool", "windowminimize", wid)
        wait_for("the main window minimised", lambda: map_state(env, wid) != "IsViewable", deadline, first)
        second = subprocess.run([args.app], env=env, capture_output=True, text=True, timeout=90)
        with open(os.path.join(out, "second.out"), "w") as f:
            f.write(second.stdout + second.stderr)
        if second.returncode != 0:
            fail(f"the second start ended with {second.returncode}: {second.stdout}{second.stderr}")
        if "already running" not in second.stdout:
            fail("the second start did not say it handed over: " + second.stdout + second.stderr)
        wait_for("the hand-over in the first one's log",
                 lambda: count("a second start handed over; showing the main window") == 1, deadline, first)
        wait_for("the main window shown again", lambda: map_state(env, wid) == "IsViewable", deadline, first)
        wait_for("the main window active", lambda: x(env, "xdotool", "getactivewindow") == wid, deadline, first)
        if started_lines() != 1 or first.poll() is not None:
            fail("the second start ran a program of its own")
        print("second start: exit 0, the running one's window shown and active", flush=True)

        # Killed: the lock and the socket it left do not block the next start.
        first.kill()
        first.wait()
        leftovers = sorted(os.listdir(os.path.join(env["XDG_RUNTIME_DIR"], "tessarine")))
        if not any(name.endswith(".sock") for name in leftovers):
            fail("the killed program left no socket behind; the test would prove nothing: " + str(leftovers))
        third = start("third")
        deadline = time.time() + 120
        wait_for("a start after the kill", lambda: started_lines() == 2, deadline, third)
        print("start after a kill: not blocked by", ", ".join(leftovers), flush=True)

        # No tray on this desktop: closing the main window (the window manager's Alt+F4) quits.
        wid = wait_for("the main window", lambda: main_window(env), deadline, third)
        wait_for("the main window on screen", lambda: map_state(env, wid) == "IsViewable", deadline, third)
        x(env, "xdotool", "windowactivate", "--sync", wid)
        x(env, "xdotool", "key", "alt+F4")
        try:
            code = third.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("closing the main window without a tray did not end the program")
        if code != 0:
            fail(f"closing the main window ended the program with {code}")
        if count("tessarine desktop stopped") != 1:
            fail("the program did not shut down as Quit does")
        print("close without a tray: exit 0 after a clean shutdown", flush=True)
    finally:
        for proc, output in running:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            output.close()
        finish(env, out, root)
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main_of(__file__, inner))
