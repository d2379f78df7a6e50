"""The learner of the real-app road: their account on the fake backend and the backend's answers
for them, the Secret Service holding their session, the road's steps as they are timed and
recorded, and what the learner does on the tracking card and in the main window."""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from road_desktop import (ARTICLE_TITLE, Browser, activate, button, click_in_page, screenshot,  # noqa: E402
                          window_ids)
from road_program import PATIENCE, App, Failure, MemoryWatch, RoadSetting, fail, program_env, wait_for, x  # noqa: E402

EMAIL = "learner@example.org"
PASSWORD = "correct horse 42"


class LearnerRoad(RoadSetting):
    def __init__(self, args):
        super().__init__(args, "tessarine-realapp-")
        self.opened_log = os.path.join(self.root, "opened.jsonl")
        env = program_env(self.backend.url, self.opened_log)
        # A learner's home, as a desktop sets it up: the exports go to its Downloads folder.
        os.makedirs(os.path.join(env["HOME"], "Downloads"), exist_ok=True)
        self.memory = MemoryWatch()
        self.app = App(os.path.abspath(args.app), env, self.out, self.memory)
        self.browser = Browser(self.root, force_accessibility=not args.a11y_off)
        self.summary = {"steps": []}
        self.elsewhere = None
        self.keyring = None
        self.backend.on("POST", "/v1/ai/flashcards", self.flashcards)
        self.backend.add_account(EMAIL, PASSWORD, "Ada")
        self.backend.on("POST", "/v1/ai/reflection", self.reflection)

    @staticmethod
    def flashcards(body, email):
        count = body.get("count", 3) if isinstance(body, dict) else 3
        cards = [
            {"front": "What pulls the tides of the North Sea?", "back": "The moon (and the sun).", "tags": ["tides"]},
            {"front": "What are spring tides?", "back": "The highest tides, when sun and moon pull together.",
             "tags": ["tides"]},
            {"front": "What is an amphidromic point?", "back": "A point where the tide hardly rises at all.",
             "tags": ["tides"]},
        ]
        if isinstance(body, dict) and "Wadden" in str(body.get("chunk", "")):
            cards = [
                {"front": "What do the Wadden Sea flats feed?", "back": "Millions of migrating birds.", "tags": ["wadden"]},
                {"front": "How do walkers reach the Wadden islands?", "back": "On foot at low water.", "tags": ["wadden"]},
                {"front": "What lies behind the barrier islands?", "back": "The Wadden Sea's tidal flats.", "tags": ["wadden"]},
            ]
        return 200, {"cards": cards[: max(1, min(count, 3))]}

    def start_keyring(self):
        """A Secret Service on the private session bus (the signed-in session's tokens live there),
        with an unlocked login collection."""
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.out, "keyring.log"), "w"))
        self.keyring.stdin.write(b"realapp-keyring")
        self.keyring.stdin.close()

        def owned():
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], capture_output=True, text=True)
            return "boolean true" in r.stdout
        wait_for("the Secret Service on the session bus", owned, PATIENCE)

    def step(self, name, body):
        began = time.time()
        print(f"--- {name}", flush=True)
        ok = False
        try:
            body()
            problems = self.app.problems()
            if problems:
                fail("problems during the step:\n  " + "\n  ".join(problems))
            ok = True
        finally:
            seconds = round(time.time() - began, 1)
            shot = screenshot(self.out, name)
            self.summary["steps"].append({"step": name, "seconds": seconds, "passed": ok,
                                          "screenshot": os.path.basename(shot)})
            print(f"    {'ok' if ok else 'FAILED'} in {seconds} s ({shot})", flush=True)

    # 0. The tracking card asks for the real chromium window; Allow reaches tracking_resolve.
    def tracking_card(self):
        app = self.app
        self.browser.start()
        self.browser.focus()
        self.allow_on_card(self.browser.article, (self.out, "02-tracking-card-shown"))
        print("    allowed_sources:", app.prefs().get("allowed_sources"), flush=True)

    def allow_on_card(self, path, shot=None, title=ARTICLE_TITLE):
        """Answers the tracking card for the page at `path` with "Start tracking", and waits for its
        file address among prefs.json's allowed sources. (The card may first ask about the window
        before its page has a title: the Allow goes to the card that names the page. Consent for a
        browser's local page, and its material, are keyed by its file address.)"""
        tracker = self.app.pages["tracker.html"]
        allow = "(document.body.textContent.includes(%s) ? %s : null)" % (json.dumps(title), button("Start tracking"))
        click_in_page(tracker, "Tessarine Tracking", allow, f"the tracking card's Allow button for {os.path.basename(path)}",
                      shot)
        try:
            wait_for(f"{os.path.basename(path)} in prefs.json's allowed_sources",
                     lambda: "file://" + path in self.app.prefs().get("allowed_sources", []), PATIENCE, self.app)
        except Failure:
            print("    prefs.json:", json.dumps(self.app.prefs()), flush=True)
            raise

    # ---- the main window
    def main_window(self):
        return activate(wait_for("the main window", lambda: window_ids("Tessarine"), PATIENCE)[-1], "the main window")

    def click_main(self, selector_js, what, shot=None):
        self.main_window()
        return click_in_page(self.app.pages["index.html"], "Tessarine", selector_js, what, shot)

    def type_into(self, selector_js, text, what):
        """Clicks into a field, waits until it has the keyboard, types, and waits for the text."""
        main = self.app.pages["index.html"]
        self.click_main(selector_js, what)
        wait_for(f"{what} to have the keyboard", lambda: main.evaluate(
            "document.hasFocus() && document.activeElement === (%s)" % selector_js), PATIENCE, self.app, interval=0.05)
        x("xdotool", "type", "--delay", "15", text)
        wait_for(f"{what} to hold what was typed", lambda: main.evaluate("(%s).value" % selector_js) == text,
                 PATIENCE, self.app, interval=0.05)

    def open_tab(self, label):
        main = self.app.pages["index.html"]
        self.click_main("[...document.querySelectorAll('nav.sidebar button')].find(b => b.textContent.trim().startsWith(%s))"
                        % json.dumps(label), f"the {label} entry of the sidebar")
        wait_for(f"the {label} tab", lambda: main.evaluate(
            "(() => { const b = [...document.querySelectorAll('nav.sidebar button')].find(b => b.textContent.trim().startsWith(%s));"
            " return !!b && b.getAttribute('aria-current') === 'page'; })()" % json.dumps(label)), PATIENCE, self.app)

    def main_text(self):
        return self.app.pages["index.html"].evaluate("document.body.innerText")

    def wait_main_text(self, what, needle, timeout=PATIENCE):
        return wait_for(what, lambda: needle in (self.main_text() or ""), timeout, self.app)

    # 1. Sign in through the Account tab.
    def sign_in(self):
        self.open_tab("Account")
        self.click_main(button("Sign in or create account"), "the Account tab's sign-in button")
        self.type_into("document.querySelector('.signin input[type=email]')", EMAIL, "the e-mail field")
        self.type_into("document.querySelector('.signin input[type=password]')", PASSWORD, "the password field")
        self.click_main("document.querySelector('.signin button[type=submit]')", "the dialog's Sign in button",
                        (self.out, "01-sign-in-dialog"))
        self.wait_main_text("the signed-in account on the Account tab", EMAIL)
        if not self.backend.requests_to("POST", "/v1/auth/login"):
            fail("no login request reached the backend")

    # ---- the road's helpers
    def open_session(self, marker="amphidromic"):
        """The article in front long enough for a reading session to open and its paragraphs to
        be filed; the session's id."""
        self.browser.focus()

        def opened():
            rows = self.app.rows("SELECT s.id, COUNT(p.id) FROM sessions s JOIN paragraph_snapshots p ON p.session_id = s.id"
                                 " WHERE s.ended_at IS NULL AND s.title LIKE ? GROUP BY s.id"
                                 " HAVING SUM(p.text LIKE ?) > 0", (f"%{ARTICLE_TITLE}%", f"%{marker}%"))
            return rows[0] if rows else None
        try:
            session_id, paragraphs = wait_for("a reading session on the article with its paragraphs", opened, 2 * PATIENCE,
                                              self.app)
        except Failure:
            print("    sessions:", self.app.rows("SELECT id, title, ended_at IS NULL FROM sessions"), flush=True)
            print("    paragraphs:", self.app.rows("SELECT session_id, COUNT(*), SUM(text LIKE ?) FROM paragraph_snapshots"
                                                   " GROUP BY session_id", (f"%{marker}%",)), flush=True)
            print("    window in front:", subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                                         text=True).stdout.strip(), flush=True)
            raise
        print(f"    session {session_id}: {paragraphs} paragraphs", flush=True)
        return session_id

    def elsewhere_window(self):
        """The window of another application (xmessage), started when missing."""
        if self.elsewhere is None or self.elsewhere.poll() is not None:
            self.elsewhere = subprocess.Popen(["xmessage", "-geometry", "+1300+700", "-name", "elsewhere",
                                               "Elsewhere: another application"],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return wait_for("the other window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--classname", "^elsewhere$"], capture_output=True,
            text=True).stdout.split(), PATIENCE)[0]

    def switch_away(self, session_id):
        """Another application's window in front: the session ends."""
        activate(self.elsewhere_window(), "the other window")
        wait_for("the session to end", lambda: self.app.rows(
            "SELECT 1 FROM sessions WHERE id = ? AND ended_at IS NOT NULL", (session_id,)), PATIENCE, self.app)

    def recall_from_prompt(self, shot, expect):
        """Accepts the assessment prompt ("Recall") and waits for its outcome text."""
        assess = self.app.pages["assess.html"]
        click_in_page(assess, "Tessarine Assess", button("Recall"), "the assessment prompt's Recall button",
                      (self.out, shot))

        def outcome():
            return assess.evaluate("(() => { const c = document.querySelector('.assess-card');"
                                   " return c && c.dataset.phase !== 'generating' && c.dataset.phase !== 'prompt'"
                                   " ? c.dataset.phase + ': ' + c.textContent : null; })()")
        text = wait_for("the prompt's outcome", outcome, PATIENCE, self.app)
        print("    prompt:", text, flush=True)
        if expect not in text:
            fail(f"the prompt says {text!r}, not {expect!r}")

    def finish(self, code):
        """Quits the program (when the road passed), stops the helpers and writes the summary."""
        try:
            if code == 0:
                self.step("99-quit", self.app.terminate)
            elif self.app.proc is not None and self.app.proc.poll() is not None:
                print(f"    tessarine had exited with {self.app.proc.returncode}", flush=True)
        except Failure as e:
            print("FAIL: " + str(e), flush=True)
            code = 1
        self.app.kill()
        self.browser.stop()
        for helper in (self.elsewhere, self.keyring):
            if helper is not None and helper.poll() is None:
                helper.terminate()
                helper.wait()
        self.summary["peak_rss_kib"] = {"app": self.memory.peak_app, "with_webengine": self.memory.peak_all}
        self.close(self.app, self.summary)
        print("summary:", json.dumps(self.summary), flush=True)
        return code

