#!/usr/bin/env python3
"""The highlight shortcut (Ctrl+Shift+H) as a learner meets it, in a private desktop with the real
tessarine: in xterm, which exposes no accessibility tree, running a job that traps SIGINT, and in
chromium showing a page of Debian's Python documentation. The learner's clipboard holds text of
another application (xclip) all along.

  - xterm, nothing highlighted: nothing is captured and no key reaches the terminal (the job gets no
    SIGINT);
  - xterm, a line highlighted: the note holds that line, read without a keystroke;
  - chromium, a paragraph highlighted: the note holds what the browser highlighted;
  - up to here, the learner's clipboard keeps its text and its owner;
  - a Tk text window (no accessibility tree, its selection not offered as PRIMARY) is read through
    the copy keystroke, after which the learner's clipboard text is back.

At the end a real Ctrl+C is typed into the terminal, to show that the job's trap tells a SIGINT."""

import os
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "realapp"))
import devtools  # noqa: E402
from desktop_smoke import fail  # noqa: E402
from learner_desktop import (CHROMIUM, activate, end_all, finish, main_of, prepare,  # noqa: E402
                             start_chromium, wait_for, window_info, window_of, x)

PAGE = "/usr/share/doc/python3-doc/html/tutorial/controlflow.html"
LINE = "tessarine highlight line: the job below traps SIGINT"
CLIPBOARD = "the learner's own clipboard"
NOTEPAD_TEXT = "words selected in a window that only copies on Ctrl+C"
# A window without an accessibility tree whose selection is not offered as PRIMARY: its text is
# selected and copied to CLIPBOARD on Ctrl+C (Tk's own binding).
NOTEPAD = f"""
import tkinter
root = tkinter.Tk(className="notepad")
root.title("notepad")
text = tkinter.Text(root, width=60, height=4, exportselection=False)
text.insert("1.0", {NOTEPAD_TEXT!r})
text.tag_add("sel", "1.0", "end-1c")
text.pack()
text.focus_set()
root.after(200, lambda: print("ready", flush=True))
root.mainloop()
"""


# The first paragraph of more than 60 characters that lies in view: its text, and the points (in
# the page) inside its first character and inside its last, a drag between which selects it whole.
PARAGRAPH_ENDS = """(() => {
  const p = [...document.querySelectorAll('p')].find((e) => {
    const r = e.getBoundingClientRect();
    return e.innerText.length > 60 && r.top >= 150 && r.bottom <= innerHeight - 20;
  });
  if (!p) return null;
  const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim() !== '') texts.push(n);
  const first = texts[0], last = texts[texts.length - 1];
  const start = first.textContent.search(/\\S/);
  const end = last.textContent.trimEnd().length;
  const rect = (node, from, to) => {
    const r = document.createRange();
    r.setStart(node, from);
    r.setEnd(node, to);
    return r.getClientRects()[0];
  };
  const a = rect(first, start, start + 1), b = rect(last, end - 1, end);
  return { text: p.innerText, from: [a.left + 1, a.top + a.height / 2], to: [b.right - 1, b.top + b.height / 2] };
})()"""
# Keeps the pointer's last place as the page sees it, on the screen and in the page.
WATCH_POINTER = """(() => {
  window.__pointer = null;
  addEventListener('mousemove', (e) => { window.__pointer = { screenX: e.screenX, screenY: e.screenY,
    clientX: e.clientX, clientY: e.clientY }; });
  return true;
})()"""


def collapse(text):
    return " ".join(text.split())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def inner(args):
    out, root, env, program = prepare(args, "tessarine-highlight-")
    marker = os.path.join(root, "sigint")
    typed = os.path.join(root, "typed")
    helpers = []
    table = []

    def shortcut_captures(what):
        """Presses the shortcut in the window in front; the stored note's text, or None when the
        capture said nothing is selected."""
        captured, failed = program.count("captured note via hotkey"), program.count("note hotkey captured nothing")
        x(env, "xdotool", "key", "--clearmodifiers", "ctrl+shift+h")
        wait_for(f"the capture in {what}", lambda: program.count("captured note via hotkey") > captured
                 or program.count("note hotkey captured nothing") > failed, proc=program.proc)
        if program.count("captured note via hotkey") == captured:
            return None
        return wait_for("the note in the store", lambda: [r[0] for r in program.rows(
            "SELECT source_text FROM notes ORDER BY rowid DESC LIMIT 1")], proc=program.proc)[0]

    def read_from():
        lines = program.lines("selection read")
        return lines[-1]["fields"].get("from") if lines else None

    def no_sigint(what, token):
        """Types a line into the terminal after the capture and waits until the job has read it: a
        Ctrl+C the capture sent would have come before it, and the trap would have told it."""
        activate(env, wid, "xterm")
        x(env, "xdotool", "type", "--delay", "30", token)
        x(env, "xdotool", "key", "Return")
        wait_for(f"the terminal's job to read {token!r}",
                 lambda: os.path.exists(typed) and token in open(typed).read(), proc=program.proc)
        if os.path.exists(marker):
            fail(f"{what}: the job in the terminal got SIGINT from the capture")

    def clipboard_kept(what):
        if x(env, "xclip", "-o", "-selection", "clipboard") != CLIPBOARD:
            fail(f"{what}: the learner's clipboard changed")
        if holder.poll() is not None:
            fail(f"{what}: the learner's clipboard was taken from the application that held it")

    try:
        program.start()
        # The learner's clipboard, held by another application for the whole test.
        holder = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        helpers.append(holder)
        holder.stdin.write(CLIPBOARD)
        holder.stdin.close()
        wait_for("the learner's clipboard", lambda: x(env, "xclip", "-o", "-selection", "clipboard") == CLIPBOARD)

        # The job tells a SIGINT in `marker` and writes each line typed into it to `typed`.
        job = (f"trap 'echo SIGINT >> {marker}' INT; printf '%s\\n' '{LINE}'; "
               f"while true; do read -r line && echo \"$line\" >> {typed}; done")
        term = subprocess.Popen(["xterm", "-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry", "90x8+0+0", "-title", "job", "-e", "bash", "-c", job], env=env)
        helpers.append(term)
        wid = wait_for("xterm's window", lambda: window_of(env, term.pid), proc=program.proc)
        activate(env, wid, "xterm")

        # Nothing highlighted in the terminal: nothing captured, no key into it.
        text = shortcut_captures("xterm without a highlight")
        if text is not None:
            fail("xterm without a highlight gave a note: " + text)
        no_sigint("xterm without a highlight", "first")
        if not program.lines("nothing highlighted in the terminal in front; no copy keystroke is sent to it"):
            fail("the capture did not tell that it sent no key to the terminal")
        clipboard_kept("xterm without a highlight")
        table.append(("xterm, nothing highlighted", "-", "no note", "none"))

        # The learner highlights the line: a drag along the terminal's first row, from right of
        # where the HUD that the first capture showed may lie back to the row's start (xterm holds
        # the pointer while the button is down). A drag, unlike a triple click, does not depend on
        # how fast the clicks reach the terminal.
        info = window_info(env, wid)
        left, top = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        x(env, "xdotool", "mousemove", str(left + 500), str(top + 8), "mousedown", "1",
          "mousemove", str(left + 1), str(top + 8), "mouseup", "1")
        wait_for("the line highlighted in xterm",
                 lambda: LINE in x(env, "xclip", "-o", "-selection", "primary"), proc=program.proc)
        activate(env, wid, "xterm")
        text = shortcut_captures("xterm with a highlight")
        if text != LINE:
            fail(f"the note from xterm holds {text!r}, not the highlighted line")
        no_sigint("xterm with a highlight", "second")
        clipboard_kept("xterm with a highlight")
        table.append(("xterm, a line highlighted", read_from(), "the line", "none"))

        # Chromium: a whole paragraph highlighted by a drag from its first character to its last, the
        # points found through the page (DevTools). A drag, unlike a triple click, does not depend on
        # how fast the clicks reach the browser: on a loaded machine a triple click may end as a
        # double one, whose word selection the browser's accessibility tree can still hold when the
        # shortcut is pressed. Before the drag nothing is selected; after it, the paragraph.
        port = free_port()
        browser = start_chromium(env, root, "file://" + PAGE, debugging_port=port)
        helpers.append(browser)
        bwid = wait_for("chromium's window", lambda: window_of(env, browser.pid, "Control Flow"), proc=program.proc)
        activate(env, bwid, "chromium")
        tab = devtools.attach(port, "controlflow.html", "chromium", timeout=60)
        try:
            wait_for("the page to load", lambda: tab.evaluate("document.readyState === 'complete'"), proc=program.proc)
            ends = tab.evaluate(PARAGRAPH_ENDS)
            if not ends:
                fail("no paragraph of the page lies in view")
            # Where the page lies on the screen: the pointer's place as the page sees it.
            tab.evaluate(WATCH_POINTER)
            winfo = window_info(env, bwid)
            wx, wy = int(winfo["Absolute upper-left X"]), int(winfo["Absolute upper-left Y"])
            x(env, "xdotool", "mousemove", str(wx + 640), str(wy + 600))
            seen = wait_for("the page to see the pointer", lambda: tab.evaluate("window.__pointer || null"),
                            proc=program.proc)
            dx, dy = seen["screenX"] - seen["clientX"], seen["screenY"] - seen["clientY"]
            (x0, y0), (x1, y1) = ends["from"], ends["to"]
            x(env, "xdotool", "mousemove", str(round(x0 + dx)), str(round(y0 + dy)), "mousedown", "1",
              "mousemove", str(round(x1 + dx)), str(round(y1 + dy)), "mouseup", "1")
            wait_for("the paragraph highlighted in chromium",
                     lambda: collapse(tab.evaluate("getSelection().toString()") or "") == collapse(ends["text"]),
                     proc=program.proc)
        finally:
            tab.close()
        highlighted = ends["text"]
        wait_for("the highlight to be chromium's selection",
                 lambda: collapse(x(env, "xclip", "-o", "-selection", "primary")) == collapse(highlighted),
                 proc=program.proc)
        text = shortcut_captures("chromium with a highlight")
        if text is None or collapse(text) != collapse(highlighted):
            fail(f"the note from chromium holds {text!r}, not the highlighted {highlighted!r}")
        clipboard_kept("chromium with a highlight")
        table.append(("chromium, a paragraph highlighted", read_from(), "the paragraph", "none"))

        # A window that only copies: the copy keystroke, and the learner's clipboard text put back.
        tk_python = next((p for p in (sys.executable, "/usr/bin/python3")
                          if subprocess.run([p, "-c", "import tkinter"], capture_output=True).returncode == 0), None)
        if tk_python is None:
            fail("no Python with tkinter for the window that only copies (scripts/setup installs python3-tk)")
        notepad = subprocess.Popen([tk_python, "-c", NOTEPAD], env=env, stdout=subprocess.PIPE, text=True)
        helpers.append(notepad)
        if notepad.stdout.readline().strip() != "ready":
            fail("the Tk window did not start")
        nwid = wait_for("the Tk window", lambda: (x(env, "xdotool", "search", "--onlyvisible", "--name", "^notepad$")
                                                  .split() or [None])[0], proc=program.proc)
        activate(env, nwid, "the Tk window")
        text = shortcut_captures("the Tk window")
        if text != NOTEPAD_TEXT:
            fail(f"the note from the Tk window holds {text!r}")
        if read_from() != "copy keystroke":
            fail(f"the Tk window was read from {read_from()}, not through the copy keystroke")
        if x(env, "xclip", "-o", "-selection", "clipboard") != CLIPBOARD:
            fail("after the copy keystroke the learner's clipboard text was not put back")
        table.append(("Tk text, only copies on Ctrl+C", read_from(), "the text", "-"))

        # The trap tells a real Ctrl+C: the checks above would have seen one.
        activate(env, wid, "xterm")
        x(env, "xdotool", "key", "ctrl+c")
        wait_for("the job's trap to tell a typed Ctrl+C", lambda: os.path.exists(marker))
        program.stop()

        print(f"{'window':36} {'read from':16} {'note':14} SIGINT to the job (clipboard kept in each)", flush=True)
        for row in table:
            print(f"{row[0]:36} {row[1] or '-':16} {row[2]:14} {row[3]}", flush=True)
    finally:
        program.kill()
        end_all(helpers)
        finish(env, out, root)
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main_of(__file__, inner, ("/usr/bin/xterm", "/usr/bin/xclip", CHROMIUM, PAGE)))
