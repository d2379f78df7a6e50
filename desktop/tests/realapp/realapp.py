#!/usr/bin/env python3
"""The real-app test: the released tessarine program on a private desktop (scripts/desktop-session
--wm: Xvfb, openbox, private D-Bus and AT-SPI buses, temporary HOME and XDG folders) with a
loopback fake backend, driven only through real windows and real pages: input through XTest
(xdotool), reading through the web engine's remote-debugging endpoint on 127.0.0.1 and through
the files the program keeps. Each step leaves a screenshot under --out and a line in
summary.json (wall time); the test fails on any page error, policy refusal or ERROR log line."""

import argparse
import base64
import json
import math
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from learner_road import EMAIL, LearnerRoad  # noqa: E402
from road_desktop import (ARTICLE, ARTICLE_MORE, ARTICLE_TITLE, CHROMIUM, SECOND_TITLE, button,  # noqa: E402
                          click_in_page, point_at, screenshot, steady)
from road_program import (PATIENCE, Failure, cpu_seconds, fail, in_private_desktop, message, tree_of,  # noqa: E402
                          wait_for, x)

FSRS6_DEFAULT_WEIGHTS = [0.2172, 1.1771, 3.2602, 16.1507, 7.0114, 0.57, 2.0966, 0.0069, 1.5261, 0.112, 1.0178,
                         1.849, 0.1133, 0.3127, 2.2934, 0.2191, 3.0004, 0.7536, 0.3332, 0.1437, 0.2]


class Road(LearnerRoad):
    # 2./3. Read the article, switch away, accept the prompt, get cards from the fake backend.
    def read_and_recall(self):
        session_id = self.open_session()
        self.switch_away(session_id)
        before = len(self.backend.requests_to("POST", "/v1/ai/flashcards"))
        self.recall_from_prompt("03-assess-prompt", "3 flashcards ready for review")
        sent = self.backend.requests_to("POST", "/v1/ai/flashcards")[before:]
        if len(sent) != 1:
            fail(f"{len(sent)} flashcard requests reached the backend, not 1")
        chunk = (sent[0]["body"] or {}).get("chunk", "")
        if "amphidromic" not in chunk:
            fail("the flashcard request does not carry the article's text: " + chunk[:200])
        cards = self.app.rows("SELECT prompt FROM flashcards WHERE deleted = 0")
        if len(cards) != 3:
            fail(f"{len(cards)} flashcards stored, not 3")

    # 4. Review the due cards in the main window; each recall is stored with the FSRS-6 update.
    def review(self):
        main = self.app.pages["index.html"]
        due = self.app.rows("SELECT id FROM flashcards WHERE deleted = 0 AND due_at <= ?", (int(time.time() * 1000),))
        if len(due) != 3:
            fail(f"{len(due)} cards due before the review, not 3")
        # The main window's prompt closes by itself once the overlay's prompt took the session;
        # should it stay up, the learner turns it down.
        prompt_gone = lambda: not main.evaluate("!!document.querySelector('.assess-prompt')")  # noqa: E731
        try:
            wait_for("the main window's prompt to close by itself", prompt_gone, PATIENCE, self.app)
        except Failure:
            self.click_main("document.querySelector('.assess-prompt .assess-prompt-actions button.btn-ghost')",
                            "the main window's second prompt's Not now", (self.out, "04-second-prompt"))
            wait_for("the second prompt to go", prompt_gone, PATIENCE, self.app)
        self.open_tab("Flashcards")
        self.click_main(button("Start review session"), "the Start review session button")
        for n in range(len(due)):
            self.click_main("document.querySelector('[data-testid=review-card]:not(.is-flipped)')", f"card {n + 1} to flip")
            self.click_main("[...document.querySelectorAll('.rating-btn--good')].find(b => !b.disabled)",
                            f"card {n + 1}'s Good", (self.out, f"04-review-card-{n + 1}") if n == 0 else None)
            wait_for(f"recall {n + 1} in the database", lambda: self.app.rows(
                "SELECT COUNT(*) FROM recalls")[0][0] == n + 1, PATIENCE, self.app)
        wait_for("the session's end", lambda: main.evaluate("!!document.querySelector('.session-complete')"), PATIENCE, self.app)

        weights_json, retention = self.app.rows("SELECT weights_json, desired_retention FROM fsrs_params")[0]
        # An empty list: the FSRS-6 defaults, until a fit for this learner is installed.
        w = json.loads(weights_json) or FSRS6_DEFAULT_WEIGHTS
        if len(w) != 21:
            fail(f"the scheduler's weights are not FSRS-6's 21: {len(w)}")
        stability = w[2]  # first review, Good
        difficulty = min(10.0, max(1.0, w[4] - math.exp(w[5] * 2.0) + 1.0))
        decay = -w[20]
        factor = 0.9 ** (1.0 / decay) - 1.0
        interval = max(1, round(stability / factor * (retention ** (1.0 / decay) - 1.0)))
        rows = self.app.rows("SELECT f.id, f.stability, f.difficulty, f.interval_days, f.repetitions, f.due_at, r.quality,"
                             " r.reviewed_at FROM flashcards f JOIN recalls r ON r.flashcard_id = f.id")
        if len(rows) != 3:
            fail(f"{len(rows)} recalls stored, not 3")
        for fid, s_, d_, ivl, reps, due_at, quality, reviewed in rows:
            if quality != 3 or reps != 1 or abs(s_ - stability) > 1e-9 or abs(d_ - difficulty) > 1e-9 \
                    or ivl != interval or abs(due_at - (reviewed + interval * 86400000)) > 2000:
                fail(f"card {fid}: quality {quality}, S {s_}, D {d_}, interval {ivl}, reps {reps}, due {due_at} - expected "
                     f"quality 3, S {stability}, D {difficulty}, interval {interval}, reps 1, due {reviewed} + {interval} d")
        print(f"    3 recalls: S {stability:.4f} D {difficulty:.4f} interval {interval} d", flush=True)

    # 5. The review on the Analytics heatmap; the material in Materials.
    def analytics_and_materials(self):
        main = self.app.pages["index.html"]
        self.open_tab("Analytics")
        self.click_main("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Retention')",
                        "the Retention view of Analytics")
        today = ("(() => { const d = new Date(); const p = (n) => String(n).padStart(2, '0');"
                 " return document.querySelector(`rect.hm-cell[data-date='${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}']`); })()")
        self.main_window()
        point_at(main, "Tessarine", today, "today's heatmap cell")
        tip = wait_for("the heatmap's tooltip for today", lambda: main.evaluate(
            "(() => { const t = document.querySelector('.hm-tip'); return t ? [...t.children].map(c => c.textContent).join(' | ') : null; })()"),
            PATIENCE, self.app)
        print("    heatmap:", tip, flush=True)
        if not re.search(r"\| 3 reviews", tip):
            fail("today's heatmap cell does not show the 3 reviews: " + tip)
        screenshot(self.out, "05-analytics-heatmap")
        subprocess.run(["import", "-window", self.main_window(), os.path.join(self.out, "05-main-window.png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.open_tab("Materials")
        wait_for("the article in Materials", lambda: main.evaluate(
            "(() => { const l = document.querySelector('ul.mtab-list'); return !!l && l.textContent.includes(%s); })()"
            % json.dumps(ARTICLE_TITLE)), PATIENCE, self.app)

    # 6. Quit (SIGTERM: this desktop has no tray), start again, find the same data.
    def restart(self):
        # The sign-in read the account once, however many views of the window show it.
        reads = len(self.backend.requests_to("GET", "/v1/me"))
        if reads != 1:
            fail(f"the sign-in and the steps after it read the account {reads} times (GET /v1/me), not once")
        before = {t: self.app.rows(f"SELECT COUNT(*) FROM {t} WHERE deleted = 0")[0][0]
                  for t in ("flashcards", "recalls", "sessions", "materials")}
        self.app.terminate()
        with sqlite3.connect(os.path.join(self.app.data_dir, "tessarine.sqlite")) as con:
            check = con.execute("PRAGMA integrity_check").fetchone()[0]
        if check != "ok":
            fail("database integrity check after the quit: " + check)
        self.app.start()
        after = {t: self.app.rows(f"SELECT COUNT(*) FROM {t} WHERE deleted = 0")[0][0] for t in before}
        if after != before:
            fail(f"the data changed across the restart: {before} -> {after}")
        self.open_tab("Home")
        cards = before["flashcards"]
        wait_for(f"Home's flashcard count of {cards}", lambda: re.search(
            r"FLASHCARDS\s+%d\s" % cards, self.main_text() or "", re.I), PATIENCE, self.app)
        self.open_tab("Account")
        self.wait_main_text("the account still signed in after the restart", EMAIL)
        print("    kept:", before, flush=True)

    # 7. The backend away: generating again is queued, and sent when the backend returns.
    def offline_queue(self):
        more = os.path.join(self.root, "tides-more.html")
        with open(more, "w", encoding="utf-8") as f:
            f.write(ARTICLE_MORE)
        self.browser.load(more, "Wadden")
        # Another file is another source, even under the same title: the card asks again.
        self.allow_on_card(more)
        session_id = self.open_session("Wadden")
        self.backend.stop()
        self.switch_away(session_id)
        self.recall_from_prompt("07-assess-queued", "Queued")
        queued = self.app.rows("SELECT request_id, status FROM ai_request_queue WHERE kind = 'flashcards'")
        if not queued or queued[-1][1] != "pending":
            fail(f"no pending flashcard request in the queue: {queued}")
        before = len(self.backend.requests_to("POST", "/v1/ai/flashcards"))
        self.backend.start()
        wait_for("the queued request to reach the backend", lambda: len(
            self.backend.requests_to("POST", "/v1/ai/flashcards")) > before, 2 * PATIENCE, self.app, interval=0.5)
        wait_for("the queue row to be settled", lambda: not self.app.rows(
            "SELECT 1 FROM ai_request_queue WHERE request_id = ? AND status = 'pending'", (queued[-1][0],)),
            30, self.app)
        def stored():
            return self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0")[0][0] == 6
        try:
            wait_for("the queued request's cards in the database", stored, PATIENCE, self.app)
        except Failure:
            print("    queue:", self.app.rows("SELECT * FROM ai_request_queue"), flush=True)
            raise
        cards = self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0")[0][0]
        if cards != 6:
            fail(f"{cards} flashcards stored after the queued request was answered, not 6")

    # 8. Home shows what the database holds (rows seeded while the program was away).
    def home_seeded(self):
        self.app.terminate()
        now = int(time.time() * 1000)
        day = 86400000
        with sqlite3.connect(os.path.join(self.app.data_dir, "tessarine.sqlite")) as con:
            for i in range(4):
                con.execute("INSERT INTO sessions (id, started_at, ended_at, app, title, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                            (f"seed-session-{i}", now - day - 3600000 * (i + 1), now - day - 3600000 * i, "evince",
                             f"Glaciers, part {i + 1}", now - day))
            for i, title in enumerate(("Glaciers of the Alps", "Volcanoes of Iceland")):
                con.execute("INSERT INTO materials (id, kind, title, source_uri, content_hash, created_at, updated_at)"
                            " VALUES (?, 'document', ?, NULL, ?, ?, ?)", (f"seed-material-{i}", title, f"seed-hash-{i}",
                                                                          now - day, now - day))
            for i in range(5):
                con.execute("INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at)"
                            " VALUES (?, 'seed-material-0', ?, ?, ?, ?, ?)",
                            (f"seed-card-{i}", f"Glacier question {i + 1}?", f"Answer {i + 1}.",
                             now - 3600000 if i < 2 else now + 5 * day, now - day, now - day))
        self.app.start()
        now = int(time.time() * 1000)
        expected = {
            "Sessions": self.app.rows("SELECT COUNT(*) FROM sessions WHERE deleted = 0")[0][0],
            "Materials": self.app.rows("SELECT COUNT(*) FROM materials WHERE deleted = 0")[0][0],
            "Flashcards": self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0")[0][0],
            "Due Now": self.app.rows("SELECT COUNT(*) FROM flashcards WHERE deleted = 0 AND due_at <= ?", (now,))[0][0],
        }
        self.open_tab("Home")

        def shown():
            text = self.main_text() or ""
            got = {}
            for label in expected:
                m = re.search(re.escape(label.upper()) + r"\s+([\d,]+)\s", text)
                got[label] = int(m.group(1).replace(",", "")) if m else None
            return got if got == expected else None
        try:
            wait_for(f"Home's counts {expected}", shown, PATIENCE, self.app)
        except Failure:
            print("    Home shows:", (self.main_text() or "")[:600].replace("\n", " / "), flush=True)
            raise
        print("    Home:", expected, flush=True)

    # 9. A change in Settings reaches prefs.json; a consent change made meanwhile stays.
    def settings_and_consent(self):
        main = self.app.pages["index.html"]
        self.open_tab("Settings")
        self.click_main("[...document.querySelectorAll('button, a')].find(b => b.textContent.trim() === 'Flashcards'"
                        " && !b.closest('nav.sidebar'))", "the Flashcards section of Settings")
        wait_for("the cards-per-session field", lambda: main.evaluate("!!document.getElementById('cards-per-session')"),
                 PATIENCE, self.app)
        before = self.app.prefs()
        # Meanwhile, over the article: the tracking card says the page is tracked, and the learner
        # picks "Never here". The card goes by itself a few seconds after it came (it stays while
        # the pointer is over it): when a busy machine let it go before the pointer got there, the
        # learner goes to the main window and back to the article, which shows it again.
        tracker = self.app.pages["tracker.html"]
        never = "(document.body.textContent.includes(%s) ? %s : null)" % (json.dumps(ARTICLE_TITLE), button("Never here"))
        deadline = time.time() + 3 * PATIENCE
        while True:
            self.browser.focus()
            try:
                click_in_page(tracker, "Tessarine Tracking", never, "the tracking card's Never here over the article",
                              (self.out, "09-consent-never"))
                break
            except Failure as e:
                if time.time() > deadline:
                    raise
                print(f"    the card went before the pointer reached it ({e}); showing it again", flush=True)
                self.main_window()
        key = [k for k in before.get("allowed_sources", []) if k == "file://" + self.browser.shown]
        if not key:
            fail(f"file://{self.browser.shown} is not among prefs.json's allowed sources before the step: {before}")

        def blocked():
            p = self.app.prefs()
            return key[0] in p.get("blocked_sources", []) and key[0] not in p.get("allowed_sources", [])
        try:
            wait_for("the article's source moved to prefs.json's blocked_sources", blocked, PATIENCE, self.app)
        except Failure:
            print("    the card says:", tracker.evaluate("document.body.innerText"), flush=True)
            raise
        # Back in the main window, whose Settings page was read before that change.
        field = "document.getElementById('cards-per-session')"
        self.click_main(field, "the cards-per-session field")
        wait_for("the cards-per-session field to have the keyboard", lambda: main.evaluate(
            "document.hasFocus() && document.activeElement === %s" % field), PATIENCE, self.app, interval=0.05)
        x("xdotool", "key", "--clearmodifiers", "ctrl+a")
        x("xdotool", "type", "--delay", "30", "7")
        wait_for("7 in the cards-per-session field", lambda: main.evaluate("%s.value" % field) == "7", PATIENCE, self.app,
                 interval=0.05)
        x("xdotool", "key", "Tab")

        def saved():
            return self.app.prefs().get("flashcard_count") == 7
        wait_for("flashcard_count 7 in prefs.json", saved, PATIENCE, self.app)
        time.sleep(1.0)  # any later write of the page's own copy would land now
        after = self.app.prefs()
        if key[0] not in after.get("blocked_sources", []) or key[0] in after.get("allowed_sources", []):
            fail("the Settings save reverted the consent change: allowed_sources " + json.dumps(after.get("allowed_sources"))
                 + ", blocked_sources " + json.dumps(after.get("blocked_sources")))
        if after.get("flashcard_count") != 7:
            fail("flashcard_count is " + json.dumps(after.get("flashcard_count")))
        print("    prefs.json: flashcard_count 7, blocked_sources", after.get("blocked_sources"), flush=True)

    # 10. The weekly reflection exported as Markdown lands in the temporary home's Downloads.
    def reflection_export(self):
        main = self.app.pages["index.html"]
        self.open_tab("Reflection")
        self.click_main("[...document.querySelectorAll('[role=tab]')].find(b => b.textContent.trim() === 'Weekly')",
                        "the Weekly period")
        self.click_main("[...document.querySelectorAll('.reflection-actions button')].find(b => /Reflect now|Refresh/.test(b.textContent))",
                        "Reflect now")
        wait_for("the reflection's headline", lambda: "A steady week by the sea" in (self.main_text() or ""), PATIENCE, self.app)
        requests = self.backend.requests_to("POST", "/v1/ai/reflection")
        if not requests or requests[-1]["body"].get("period") != "weekly":
            fail("no weekly reflection request reached the backend: " + json.dumps(requests[-1:]))
        start = requests[-1]["body"]["range_start"]
        self.click_main("[...document.querySelectorAll('.reflection-actions button')].find(b => b.textContent.includes('Markdown') && !b.disabled)",
                        "the Markdown export", (self.out, "10-reflection"))
        path = os.path.join(self.app.env["HOME"], "Downloads", f"tessarine-reflection-weekly-{start}.md")
        wait_for(path, lambda: os.path.exists(path), PATIENCE, self.app)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if "A steady week by the sea" not in text or "spring tides" not in text:
            fail("the exported reflection lacks its text:\n" + text[:500])
        others = [n for n in os.listdir(os.path.dirname(path)) if n != os.path.basename(path)]
        if others:
            fail(f"other files in Downloads: {others}")
        # The export shows the learner where the file went: the opener was asked to reveal it.
        revealed = wait_for("the exported file handed to the opener", lambda: [
            r for r in self.opened() if r.get("kind") == "reveal" and r.get("target") == path], PATIENCE, self.app)
        print("    revealed:", revealed[0]["target"], flush=True)
        # The week starts on Monday, 00:00 UTC.
        t = time.gmtime(start / 1000)
        if t.tm_wday != 0 or (t.tm_hour, t.tm_min, t.tm_sec) != (0, 0, 0) or not 0 <= time.time() * 1000 - start < 7 * 86400000:
            fail(f"the weekly window starts at {time.strftime('%a %F %T', t)} UTC")
        print("    exported:", os.path.basename(path), f"({len(text)} characters)", flush=True)

    def opened(self):
        """What the program asked its opener to open, in order."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    @staticmethod
    def reflection(body, email):
        period, start, end = body.get("period"), body.get("range_start"), body.get("range_end")
        return 200, {"computed": True, "record": {
            "id": f"{period}-{start}", "period": period, "range_start": start, "range_end": end,
            "range_label": "This week", "status_sig": "sig-1", "computed_at": int(time.time() * 1000),
            "metrics": {"reviews": 3, "passages_read": 4, "materials_read": 1},
            "reflection": {"headline": "A steady week by the sea",
                           "summary": "You read about the tides of the North Sea and reviewed three cards.",
                           "learned": [{"text": "What spring tides and neap tides are"}],
                           "slipping": [{"text": "Amphidromic points"}],
                           "focus_next": [{"text": "Review the Wadden Sea cards"}]}}}

    # 11. A page scanned through the real scan_frame and Tesseract is stored as paragraphs of its
    # material. The camera cannot be driven here: the frame goes through the main page's bridge,
    # the command path the scanner uses.
    def scan_page(self):
        main = self.app.pages["index.html"]
        width, height = 900, 560
        lines = ["Glaciers carve deep valleys into the mountains", "as the ice slowly flows down towards the sea.",
                 "Meltwater carries sand and gravel far away", "and builds wide plains in front of the glacier."]
        args = ["convert", "-size", f"{width}x{height}", "xc:white", "-fill", "black", "-font", "DejaVu-Sans",
                "-pointsize", "30"]
        for i, line in enumerate(lines):
            args += ["-annotate", f"+40+{80 + i * 60}", line]
        rgba = subprocess.run(args + ["-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        if len(rgba) != width * height * 4:
            fail(f"the page image has {len(rgba)} bytes")
        frame = base64.b64encode(rgba).decode()
        call = """(async () => {
          const bridge = await window.__tessarineShell;
          let next = -1000;
          const call = (command, args) => new Promise((resolve, reject) => {
            const id = next--;
            const on = (rid, ok, json) => {
              if (rid !== id) return;
              bridge.replied.disconnect(on);
              (ok ? resolve : reject)(JSON.parse(json));
            };
            bridge.replied.connect(on);
            // As the pages' transport does: arguments above 256 KiB go in parts, one after another.
            const text = JSON.stringify(args), size = 256 * 1024;
            if (text.length <= size) { bridge.invoke(id, command, text); return; }
            const send = (i) => {
              if (i * size >= text.length) { bridge.invokeParts(id, command); return; }
              bridge.part(id, i, text.slice(i * size, (i + 1) * size), (kept) => kept ? send(i + 1) : bridge.invokeParts(id, command));
            };
            send(0);
          });
          try {
          const session = await call("scan_start", {materialId: "seed-material-0"});
          const outcomes = [];
          for (let i = 0; i < 3; i++) {
            const o = await call("scan_frame", {sessionId: session, materialId: "seed-material-0",
                                                rgbaBase64: %s, width: %d, height: %d, mode: "snap"});
            outcomes.push(o);
            if (o.status === "captured") break;
          }
          await call("scan_stop", {sessionId: session});
          return {session, outcomes: outcomes.map((o) => ({status: o.status, words: o.words, quality: o.quality}))};
          } catch (e) { return {error: e}; }
        })()""" % (json.dumps(frame), width, height)
        result = main.evaluate(call, timeout=90)
        print("    scan:", json.dumps(result), flush=True)
        if "error" in result or result["outcomes"][-1]["status"] != "captured":
            fail("the scanned page was not captured: " + json.dumps(result))
        stored = self.app.rows("SELECT text FROM paragraph_snapshots WHERE material_id = 'seed-material-0' AND session_id = ?",
                               (result["session"],))
        text = " ".join(r[0] for r in stored)
        if not stored or "glacier" not in text.lower() or "meltwater" not in text.lower():
            fail(f"the material's paragraphs do not hold the page: {stored}")
        print(f"    {len(stored)} paragraphs stored: {text[:120]}", flush=True)
        self.open_tab("Materials")
        self.click_main("document.querySelector('[aria-label=\"View Glaciers of the Alps\"]')", "the scanned material's View")
        self.click_main("[...document.querySelectorAll('button, [role=tab]')].find(b => b.textContent.trim().startsWith('Segments'))",
                        "the document's Segments view")
        wait_for("the scanned text among the material's segments", lambda: "Meltwater" in (self.main_text() or ""),
                 PATIENCE, self.app)

    def tree_text_problems(self, session_id):
        """What of the browser's own window reached the session's paragraphs."""
        rows = self.app.rows("SELECT text FROM paragraph_snapshots WHERE session_id = ?", (session_id,))
        if not rows:
            return ["no paragraph stored"]
        problems = []
        for (text,) in rows:
            for part in ("Chromium", "file://", ".html", "command-line flag", "Stability and security", "Address and search bar"):
                if part in text:
                    problems.append(f"a paragraph holds {part!r}: {text[:120]!r}")
        return problems

    # 12. The learner stays on the allowed article for 180 s: one session, opened once, only the
    # article's paragraphs; switching away ends it with one prompt.
    def steady_reading(self):
        # A page not read before, so that every paragraph the stay stores is new.
        steady = os.path.join(self.root, "tides-steady.html")
        with open(steady, "w", encoding="utf-8") as f:
            f.write(ARTICLE)
        started = int(time.time() * 1000)
        self.browser.load(steady, "amphidromic")
        self.allow_on_card(steady, (self.out, "12-card"))
        session_id = self.open_session()
        pids = tree_of(self.app.proc.pid)
        cpu0, own0, wall0 = cpu_seconds(pids), cpu_seconds([self.app.proc.pid]), time.time()
        time.sleep(180)  # the learner reads: nothing to wait for but the time itself
        wall = time.time() - wall0
        cpu, own = cpu_seconds(pids) - cpu0, cpu_seconds([self.app.proc.pid]) - own0
        self.summary["reading_cpu_pct"] = {"app_with_webengine": round(100 * cpu / wall, 2),
                                           "app": round(100 * own / wall, 2), "seconds": round(wall)}
        print(f"    CPU while reading: {100 * cpu / wall:.2f} % of a core (the program alone {100 * own / wall:.2f} %)",
              flush=True)
        sessions = self.app.rows("SELECT id, ended_at FROM sessions WHERE started_at >= ? AND title LIKE ?",
                                 (started, f"%{ARTICLE_TITLE}%"))
        if sessions != [(session_id, None)]:
            fail(f"the stay gave the sessions {sessions}, not one open session {session_id}")
        problems = self.tree_text_problems(session_id)
        if problems:
            fail("the browser's own window reached the material:\n  " + "\n  ".join(problems))
        assess = self.app.pages["assess.html"]
        shown = "(() => { const c = document.querySelector('.assess-card'); return !!c && c.offsetParent !== null; })()"
        if assess.evaluate(shown):
            fail("a \"Finished Session?\" prompt came up while the learner stayed on the page")
        self.switch_away(session_id)
        wait_for("the \"Finished Session?\" prompt", lambda: assess.evaluate(
            "(document.querySelector('.assess-card') || {}).dataset?.phase === 'prompt'"), PATIENCE, self.app)
        ended = self.app.rows("SELECT COUNT(*) FROM sessions WHERE started_at >= ? AND ended_at IS NOT NULL", (started,))[0][0]
        if ended != 1:
            fail(f"{ended} sessions ended when the learner switched away, not 1")

    # ---- a desktop with accessibility switched off (--a11y-off)
    def accessibility_off_home(self):
        self.app.start()
        self.open_tab("Home")
        self.wait_main_text("Home's accessibility card saying it is off", "Switched off on this desktop")

    # A browser started while accessibility is off shows no tree; blocked, it is never recognised.
    def blocked_window_unread(self):
        self.browser.start()
        self.browser.focus()
        tracker = self.app.pages["tracker.html"]
        # The card names the window: without a tree there is no address to name.
        never = "(document.body.textContent.includes(%s) ? %s : null)" % (json.dumps(ARTICLE_TITLE), button("Never"))
        click_in_page(tracker, "Tessarine Tracking", never, "the tracking card's Never over the browser",
                      (self.out, "a1-never"))
        wait_for("the browser's window in prefs.json's blocked_sources",
                 lambda: self.app.prefs().get("blocked_sources"), PATIENCE, self.app)
        self.browser.focus()
        mark = len(self.app.log.lines)
        time.sleep(60)  # the blocked window stays in front for a minute
        self.app.log.poll()
        recognised = [l for l in self.app.log.lines[mark:] if "recognising" in message(l)]
        if recognised:
            fail("the blocked window was recognised: " + json.dumps(recognised[0]))
        if self.app.rows("SELECT COUNT(*) FROM paragraph_snapshots")[0][0]:
            fail("paragraphs were stored from the blocked window")
        self.browser.stop()

    # "Turn on" switches the session's accessibility on and says which applications to restart.
    def turn_on_accessibility(self):
        self.open_tab("Home")
        self.click_main(button("Turn on"), "Home's Turn on for accessibility", (self.out, "a2-turn-on"))
        self.wait_main_text("the note on restarting applications", "only after you restart them")
        state = x("dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled")
        if "true" not in state:
            fail("the accessibility bus says IsEnabled " + state.strip())

    # A browser started afterwards is read from its tree: no recognition, no browser interface.
    def restarted_browser_read(self):
        self.second_article = os.path.join(self.root, "neap.html")
        with open(self.second_article, "w", encoding="utf-8") as f:
            f.write(ARTICLE.replace(ARTICLE_TITLE, SECOND_TITLE))
        mark = len(self.app.log.lines)
        self.browser.start(self.second_article, SECOND_TITLE)
        self.browser.focus()
        self.allow_on_card(self.second_article, (self.out, "a3-card"), SECOND_TITLE)
        self.browser.focus()

        def opened():
            rows = self.app.rows("SELECT s.id FROM sessions s JOIN paragraph_snapshots p ON p.session_id = s.id"
                                 " WHERE s.title LIKE ? AND p.text LIKE '%amphidromic%'", (f"%{SECOND_TITLE}%",))
            return rows[0][0] if rows else None
        session_id = wait_for("a session on the newly started browser's page with its paragraphs", opened, 2 * PATIENCE, self.app)
        problems = self.tree_text_problems(session_id)
        if problems:
            fail("the browser's own window reached the material:\n  " + "\n  ".join(problems))
        self.app.log.poll()
        recognised = [l for l in self.app.log.lines[mark:] if "recognising" in message(l)]
        if recognised:
            fail("the page was recognised although its tree had text: " + json.dumps(recognised[0]))

    def run_accessibility_off(self):
        return self.run([
            ("a0-accessibility-off-home", self.accessibility_off_home),
            ("a1-blocked-window-unread", self.blocked_window_unread),
            ("a2-turn-on", self.turn_on_accessibility),
            ("a3-restarted-browser-read", self.restarted_browser_read),
        ])

    def run(self, steps=None):
        code = 1
        if steps is None:
            steps = [
                ("00-start", self.app.start),
                ("01-sign-in", self.sign_in),
                ("02-tracking-card", self.tracking_card),
                ("03-read-and-recall", self.read_and_recall),
                ("04-review", self.review),
                ("05-analytics-materials", self.analytics_and_materials),
                ("06-restart", self.restart),
                ("07-offline-queue", self.offline_queue),
                ("08-home-seeded", self.home_seeded),
                ("09-settings-consent", self.settings_and_consent),
                ("10-reflection-export", self.reflection_export),
                ("11-scan-page", self.scan_page),
                ("12-steady-reading", self.steady_reading),
            ]
        def body():
            self.start_keyring()
            for name, step in steps:
                self.step(name, step)
        try:
            code = self.attempt(body)
        finally:
            code = self.finish(code)
        print("PASS" if code == 0 else "FAILED", flush=True)
        return code

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--a11y-off", action="store_true",
                        help="a desktop with accessibility switched off: Home's card, turning it on, a restarted browser")
    args = parser.parse_args()
    if not args.inner:
        return in_private_desktop(__file__, (CHROMIUM, shutil.which("gnome-keyring-daemon") or "gnome-keyring-daemon"),
                                  ["--a11y-off"] if args.a11y_off else [])
    road = Road(args)
    return road.run_accessibility_off() if args.a11y_off else road.run()


if __name__ == "__main__":
    sys.exit(main())