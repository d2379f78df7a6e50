// The Flashcards and Assessments tabs in Debian's chromium, each mounted on a page of its own and
// served under the pages' content security policy, driven through the scripted bridge: a review
// session by swipes and by keys, a quiz in all seven formats through marking to its results.
// Screenshots of the session-complete screen and the score hero with reduced motion on and off;
// no policy violation and no console error.

import { mkdir } from "node:fs/promises";
import { type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { CommandScript } from "../shell/memory-transport";
import { ROOT, buildHarness, bundleBridge, focusedName, launchChromium, settled, tabAround } from "./harness";
import { POLICY, serve, type StaticServer } from "./server";

const SRC = `${ROOT}src`;
const OUT = `${ROOT}build/mw-learn-harness`;
const SHOTS = `${ROOT}build/web-screenshots`;
const HARNESS = "browser-tests/mw-learn/harness.html";

let browser: Browser;
let server: StaticServer;
let bridge: string;
const open: Page[] = [];
const problems = new Map<Page, string[]>();

beforeAll(async () => {
  await buildHarness({ root: SRC, input: `${SRC}/${HARNESS}`, outDir: OUT });
  bridge = await bundleBridge();
  server = await serve(OUT);
  browser = await launchChromium();
  await mkdir(SHOTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

afterEach(async () => {
  for (const page of open.splice(0)) {
    const violations = await page.evaluate(() => (window as unknown as { __violations: string[] }).__violations).catch(() => []);
    const seen = [...(problems.get(page) ?? []), ...violations.map((v) => `policy violation: ${v}`)];
    await page.close();
    expect(seen).toEqual([]);
  }
});

async function openTab(tab: "flashcards" | "assessment", script: CommandScript, reduced: boolean): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1000, height: 820 } });
  open.push(page);
  const seen: string[] = [];
  problems.set(page, seen);
  page.on("console", (m) => {
    if (m.type() === "error") seen.push(`console error: ${m.text()}`);
  });
  page.on("pageerror", (e) => seen.push(`page error: ${e.message}`));
  await page.emulateMedia({ colorScheme: "light", reducedMotion: reduced ? "reduce" : "no-preference" });
  await page.addInitScript({ content: `window.__TESSARINE_TEST_SCRIPT__ = ${JSON.stringify(script)};\n${bridge}` });
  const response = await page.goto(`${server.origin}/${HARNESS}#${tab}`);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  return page;
}

async function callsOf(page: Page, command: string): Promise<unknown[]> {
  return page.evaluate((c) => (window as any).__bridge.callsOf(c).map((x: { args: unknown }) => x.args ?? null), command);
}

async function waitForCalls(page: Page, command: string, n: number): Promise<unknown[]> {
  await page.waitForFunction(([c, k]) => (window as any).__bridge.callsOf(c).length >= k, [command, n] as const);
  return callsOf(page, command);
}

const ok = (data: unknown = null) => ({ ok: data });
const SIGNED_IN = ok({ signed_in: true, email: "learner@example.org", name: "Ada" });

// Flashcards

const card = (id: string, prompt: string, answer: string) => ({
  id, material_id: "m1", prompt, answer, ease: 2.5, stability: 2.4, difficulty: 5, interval_days: 1, repetitions: 1,
  due_at: 1_700_000_000_000, last_reviewed_at: null, created_at: 0, updated_at: 0, deleted: false, dirty: false,
});
const CARDS = [
  card("c1", "What does chlorophyll absorb?", "Mostly **red** and **blue** light."),
  card("c2", "Where do the light reactions happen?", "In the thylakoid membranes."),
  card("c3", "What is the formula of glucose?", "$C_6H_{12}O_6$"),
];
const FLASHCARDS: CommandScript = {
  auth_status: SIGNED_IN,
  db_get_due_flashcards: ok(CARDS),
  db_get_all_flashcards: ok(CARDS),
  db_get_materials: ok([{ id: "m1", kind: "web", title: "Photosynthesis", source_uri: "https://en.wikipedia.org/wiki/Photosynthesis", content_hash: null, source: "system", created_at: 0, updated_at: 0, deleted: false, dirty: false }]),
  db_record_recall: ok({ id: "r", flashcard_id: "c", quality: 3, reviewed_at: 0, updated_at: 0, deleted: false, dirty: false }),
  ai_note_signal: ok({ triggered: false }),
};

/** Drags the review card horizontally by `dx` pixels. */
async function swipe(page: Page, dx: number): Promise<void> {
  const box = (await page.getByTestId("review-card").boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + 9, { steps: 6 });
  await page.mouse.up();
}

describe("Flashcards tab", () => {
  for (const reduced of [true, false]) {
    it(`reviews three due cards by swipe${reduced ? " (reduced motion)" : ""}`, async () => {
      const page = await openTab("flashcards", FLASHCARDS, reduced);
      await page.getByRole("button", { name: "Start review session" }).click();
      await page.getByText("1 / 3").waitFor();

      // Swiping does nothing before the card is flipped.
      await swipe(page, 200);
      await page.getByText("Tap card or press Space to flip").waitFor();
      expect(await callsOf(page, "db_record_recall")).toEqual([]);
      await page.getByTestId("review-card").click();
      await page.getByText("How well did you recall?").waitFor();

      await swipe(page, 47);
      // The card springs back; no rating was sent (and none later: the calls are counted at the end).
      await settled(page, "[data-testid=review-card]");
      expect(await callsOf(page, "db_record_recall")).toEqual([]);
      await swipe(page, 48);
      await page.getByText("2 / 3").waitFor();

      await page.keyboard.press("Space");
      await swipe(page, -132);
      await page.getByText("3 / 3").waitFor();

      await page.keyboard.press("Enter");
      await swipe(page, 132);
      await page.getByText("Session complete!").waitFor();
      expect(await callsOf(page, "db_record_recall")).toEqual([
        { flashcardId: "c1", rating: 3 },
        { flashcardId: "c2", rating: 1 },
        { flashcardId: "c3", rating: 4 },
      ]);
      await page.getByText("You reviewed 3 cards with 67% strong recall.", { exact: false }).waitFor();
      expect(await waitForCalls(page, "ai_note_signal", 3)).toEqual([{ kind: "recall" }, { kind: "recall" }, { kind: "recall" }]);
    });

    it(`reviews three due cards by keys and shows the session complete${reduced ? " (reduced motion)" : ""}`, async () => {
      const page = await openTab("flashcards", FLASHCARDS, reduced);
      await page.getByRole("button", { name: "Start review session" }).click();
      for (const [i, rating] of [[1, "4"], [2, "3"], [3, "4"]] as const) {
        await page.getByText(`${i} / 3`).waitFor();
        await page.keyboard.press("5");
        await page.keyboard.press(rating);
        await page.keyboard.press("Space");
        await page.getByText("How well did you recall?").waitFor();
        await page.keyboard.press("5");
        await page.keyboard.press(rating);
      }
      await page.getByRole("heading", { name: "Outstanding recall! 🌟" }).waitFor();
      expect(await callsOf(page, "db_record_recall")).toEqual([
        { flashcardId: "c1", rating: 4 },
        { flashcardId: "c2", rating: 3 },
        { flashcardId: "c3", rating: 4 },
      ]);
      const complete = page.getByRole("region", { name: "Session complete" });
      await settled(page, ".session-complete");
      await complete.screenshot({ path: `${SHOTS}/mw-learn-session-complete-${reduced ? "reduced" : "motion"}.png` });
      if (reduced) {
        await page.emulateMedia({ colorScheme: "dark", reducedMotion: "reduce" });
        await complete.screenshot({ path: `${SHOTS}/mw-learn-session-complete-dark.png` });
      }
      await page.getByRole("button", { name: "Back to flashcards" }).click();
      await page.getByRole("heading", { name: "Flashcards" }).waitFor();
    });
  }

  it("moves on when an answer is not saved", async () => {
    const page = await openTab("flashcards", { ...FLASHCARDS, db_record_recall: { error: { kind: "Database", message: "database is locked" } } }, true);
    await page.getByRole("button", { name: "Start review session" }).click();
    await page.keyboard.press("Space");
    await page.getByRole("button", { name: /Good/ }).click();
    await page.getByText("2 / 3").waitFor();
    await page.getByRole("alert").getByText("Failed to record — database is locked. That answer was not saved; the card stays due.").waitFor();
  });
});

// Assessments

const QUIZ = {
  title: "Photosynthesis check",
  questions: [
    { id: "q1", type: "multiple_choice", prompt: "Which pigment absorbs most light in leaves?", choices: ["Carotene", "Chlorophyll", "Melanin"], correct: "Chlorophyll", difficulty: "easy", concept: "Pigments" },
    { id: "q2", type: "multi_select", prompt: "Which are **products** of photosynthesis?", choices: ["Oxygen", "Glucose", "Nitrogen"], answers: ["Oxygen", "Glucose"], difficulty: "medium", concept: "Products" },
    { id: "q3", type: "true_false", prompt: "Photosynthesis happens in the mitochondria.", correct: "False", concept: "Organelles" },
    { id: "q4", type: "fill_blank", prompt: "Light reactions take place in the ____ membranes, the Calvin cycle in the ____.", answers: ["thylakoid", "stroma"], concept: "Organelles" },
    { id: "q5", type: "matching", prompt: "Match each input to its source.", pairs: [{ left: "Water", right: "Roots" }, { left: "Carbon dioxide", right: "Stomata" }, { left: "Light", right: "Sun" }], concept: "Inputs" },
    { id: "q6", type: "ordering", prompt: "Put the stages in order.", answers: ["Light absorbed", "Water split", "ATP made", "Sugar built"], concept: "Stages" },
    { id: "q7", type: "short_answer", prompt: "Why do leaves look green?", correct: "Chlorophyll reflects green light.", difficulty: "hard", concept: "Pigments" },
  ],
};
const REPORT = {
  score: 0.79,
  comprehension_summary: "Solid on the **inputs** and organelles; revisit the order of the light reactions.",
  feedback: [
    { question_id: "q1", correct: true, explanation: "Chlorophyll absorbs red and blue light." },
    { question_id: "q2", correct: true, explanation: "Both are products." },
    { question_id: "q3", correct: true, explanation: "It happens in chloroplasts." },
    { question_id: "q4", correct: true, explanation: "Right." },
    { question_id: "q5", correct: true, explanation: "All paired." },
    { question_id: "q6", correct: false, credit: 0.5, explanation: "ATP comes after water is split.", suggested_review: "the light reactions" },
    { question_id: "q7", correct: false, credit: 0.6, explanation: "Mostly right: it reflects green light." },
  ],
};
const ASSESSMENTS: CommandScript = {
  auth_status: SIGNED_IN,
  db_get_materials: ok([{ id: "m1", kind: "web", title: "Photosynthesis", source_uri: "https://en.wikipedia.org/wiki/Photosynthesis", content_hash: null, source: "system", created_at: 0, updated_at: 0, deleted: false, dirty: false }]),
  db_get_assessments: ok([]),
  db_get_assessment_metrics: ok([]),
  db_get_material_paragraphs: ok([
    { id: "p1", session_id: "s", material_id: "m1", page: null, text: "Chlorophyll absorbs red and blue light.", hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false },
    { id: "p2", session_id: "s", material_id: "m1", page: null, text: "The Calvin cycle builds sugar in the stroma.", hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false },
  ]),
  ai_generate_assessment: ok({ status: "ok", data: QUIZ }),
  db_save_assessment: ok({ id: "a1", material_id: "m1", kind: "quiz", payload_json: "", created_at: 0, updated_at: 0, deleted: false, dirty: false }),
  ai_grade_assessment: ok({ status: "ok", data: REPORT }),
  db_record_assessment_metric: ok({ id: "x" }),
  ai_note_signal: ok({ triggered: false }),
};

describe("Assessments tab", () => {
  for (const reduced of [true, false]) {
    it(`takes a seven-format quiz through marking to its results${reduced ? " (reduced motion)" : ""}`, async () => {
      const page = await openTab("assessment", ASSESSMENTS, reduced);
      await page.getByRole("button", { name: "New assessment" }).click();
      await page.getByRole("button", { name: /Select a material/ }).click();
      await page.getByRole("option", { name: /Photosynthesis/ }).click();
      await page.getByLabel("Questions").fill("7");
      await page.getByRole("button", { name: "Generate assessment" }).click();
      await page.getByText("Question 1 of 7 · 0 answered").waitFor();
      expect(await callsOf(page, "ai_generate_assessment")).toEqual([
        { req: { materials: ["Chlorophyll absorbs red and blue light.", "The Calvin cycle builds sugar in the stroma."], count: 7, question_types: [], prior_performance: null } },
      ]);

      // Multiple choice by letter, then on by Enter.
      await page.keyboard.press("b");
      await page.getByText("Question 1 of 7 · 1 answered").waitFor();
      await page.keyboard.press("Enter");
      // Select all by digits.
      await page.getByText("More than one answer is correct.").waitFor();
      await page.keyboard.press("1");
      await page.keyboard.press("2");
      await page.keyboard.press("ArrowRight");
      // True or false.
      await page.getByText("Photosynthesis happens in the mitochondria.").waitFor();
      await page.getByText("False", { exact: true }).click();
      await page.getByRole("button", { name: /Next/ }).click();
      // Blanks; Enter in a blank goes on.
      await page.getByLabel("Blank 1 of 2").fill("Thylakoid ");
      await page.getByLabel("Blank 2 of 2").fill("stroma");
      await page.getByLabel("Blank 2 of 2").press("Enter");
      // Matching through the pickers.
      for (const [left, right] of [["Water", "Roots"], ["Carbon dioxide", "Stomata"], ["Light", "Sun"]]) {
        await page.getByRole("button", { name: `Match for ${left}` }).click();
        await page.getByRole("option", { name: right }).click();
      }
      await page.getByText("3 of 3 paired").waitFor();
      await page.getByRole("button", { name: /Next/ }).click();
      // Ordering: the start is never the correct order; one move answers it.
      await page.getByText("Drag, or use the arrows, to put these in the right order.").waitFor();
      await page.locator(".qorder__row").first().getByRole("button", { name: / down$/ }).click();
      await page.getByText("Question 6 of 7 · 6 answered").waitFor();
      await page.getByRole("button", { name: /Next/ }).click();
      // Short answer.
      await page.getByLabel("Your answer").fill("Because chlorophyll reflects green light");
      await page.getByText("5 words").waitFor();
      await page.getByRole("button", { name: /Review answers/ }).click();

      await page.getByText("All 7 questions answered.").waitFor();
      await page.getByRole("button", { name: "Submit for marking" }).click();
      await page.getByRole("heading", { name: "Strong work" }).waitFor();

      const [grade] = (await callsOf(page, "ai_grade_assessment")) as { req: { assessment: unknown; answers: { question_id: string; answer: string }[] } }[];
      expect(grade.req.assessment).toEqual(QUIZ);
      const sent = Object.fromEntries(grade.req.answers.map((a) => [a.question_id, a.answer]));
      expect(sent.q1).toBe("Chlorophyll");
      expect(sent.q2).toBe("Oxygen | Glucose");
      expect(sent.q3).toBe("False");
      expect(sent.q4).toBe("Thylakoid  | stroma");
      expect(sent.q5).toBe("Water -> Roots | Carbon dioxide -> Stomata | Light -> Sun");
      expect(sent.q6.split(" | ").sort()).toEqual(["ATP made", "Light absorbed", "Sugar built", "Water split"]);
      expect(sent.q7).toBe("Because chlorophyll reflects green light");

      const [metric] = (await waitForCalls(page, "db_record_assessment_metric", 1)) as { assessmentId: string; score: number }[];
      expect(metric).toMatchObject({ assessmentId: "a1", score: 0.79 });
      expect(await waitForCalls(page, "ai_note_signal", 1)).toEqual([{ kind: "assessment" }]);

      await page.getByText("5 correct").waitFor();
      await page.getByText("2 partly").waitFor();
      await page.getByRole("button", { name: "Needs work (2)" }).waitFor();
      await page.getByText("Revisit: the light reactions").waitFor();
      const hero = page.getByRole("region", { name: "Score" });
      await settled(page, "[aria-label=Score]");
      await hero.screenshot({ path: `${SHOTS}/mw-learn-score-hero-${reduced ? "reduced" : "motion"}.png` });
      if (reduced) {
        await page.emulateMedia({ colorScheme: "dark", reducedMotion: "reduce" });
        await page.getByRole("region", { name: "Results" }).screenshot({ path: `${SHOTS}/mw-learn-results-dark.png` });
      }
    });
  }

  it("reviews a past attempt in a dialog that holds the keyboard and gives the focus back to its Review button", async () => {
    const page = await openTab(
      "assessment",
      {
        ...ASSESSMENTS,
        db_get_assessments: ok([{ id: "a1", material_id: "m1", kind: "quiz", payload_json: JSON.stringify(QUIZ), created_at: 1_700_000_000_000, updated_at: 0, deleted: false, dirty: false }]),
        db_get_assessment_metrics: ok([
          { id: "x1", assessment_id: "a1", score: 0.79, report_json: JSON.stringify(REPORT), answers_json: JSON.stringify({ q1: "Chlorophyll" }), completed_at: 1_700_000_100_000, updated_at: 0, deleted: false, dirty: false },
        ]),
      },
      true,
    );
    const review = page.getByRole("button", { name: "Review", exact: true });
    await review.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Review answers" });
    await dialog.waitFor();
    // The dialog itself takes the focus (its content is long); Tab never reaches Retake or Reference behind it.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Review answers");
    await settled(page, ".review-dialog");
    await page.screenshot({ path: `${SHOTS}/mw-learn-review-dialog.png` });
    const { forwards, backwards } = await tabAround(page, '[role="dialog"][aria-modal="true"]', 12);
    expect(forwards[0]).toBe("Close");
    expect(forwards).toContain("Done");
    expect(backwards.at(-1)).not.toMatch(/Retake|Reference/);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await focusedName(page)).toBe("Review");
  });

  it("without its attempts and materials, claims neither, says why Reference failed, and Retry reads both again", async () => {
    const locked = { error: { kind: "Database", message: "database is locked" } };
    const page = await openTab(
      "assessment",
      {
        ...ASSESSMENTS,
        db_get_assessments: ok([{ id: "a1", material_id: "m1", kind: "quiz", payload_json: JSON.stringify(QUIZ), created_at: 1_700_000_000_000, updated_at: 0, deleted: false, dirty: false }]),
        db_get_assessment_metrics: locked,
        db_get_materials: locked,
        db_open_material_source: { error: { kind: "InvalidInput", message: "the material's source is a program or script and is not opened" } },
      },
      true,
    );
    const failure = page.getByRole("alert").filter({ hasText: "Couldn't load your attempts and your materials." });
    await failure.waitFor();
    const history = page.getByRole("region", { name: "Past assessments" });
    expect(await history.textContent()).not.toMatch(/Not attempted|Continue assessment|Untitled material/);
    await page.screenshot({ path: `${SHOTS}/mw-learn-assessments-partly-failed.png` });
    await page.evaluate(() => {
      const bridge = (window as any).__bridge;
      bridge.reply("db_get_assessment_metrics", { ok: [] });
      bridge.reply("db_get_materials", {
        ok: [{ id: "m1", kind: "web", title: "Photosynthesis", source_uri: "https://en.wikipedia.org/wiki/Photosynthesis", content_hash: null, source: "system", created_at: 0, updated_at: 0, deleted: false, dirty: false }],
      });
    });
    // The page's query cache retried each read before it failed; Retry reads both once more.
    const before = [(await callsOf(page, "db_get_assessment_metrics")).length, (await callsOf(page, "db_get_materials")).length];
    await failure.getByRole("button", { name: "Retry" }).click();
    await history.getByText("Not attempted", { exact: false }).waitFor();
    await history.getByText("Photosynthesis").waitFor();
    expect((await callsOf(page, "db_get_assessment_metrics")).length).toBe(before[0] + 1);
    expect((await callsOf(page, "db_get_materials")).length).toBe(before[1] + 1);
    await history.getByRole("button", { name: "Reference" }).click();
    await history.getByRole("alert").getByText("Couldn't open the reference: the material's source is a program or script and is not opened.").waitFor();
  });

  it("says when the generated assessment could not be stored, and stores it on retry", async () => {
    const page = await openTab("assessment", { ...ASSESSMENTS, db_save_assessment: { error: { kind: "Database", message: "database is locked" } } }, true);
    await page.getByRole("button", { name: "New assessment" }).click();
    await page.getByRole("button", { name: /Select a material/ }).click();
    await page.getByRole("option", { name: /Photosynthesis/ }).click();
    await page.getByRole("button", { name: "Generate assessment" }).click();
    await page.getByRole("alert").getByText(/could not be saved, so its attempts are not recorded yet — database is locked/).waitFor();
    await page.evaluate(() => (window as any).__bridge.reply("db_save_assessment", { ok: { id: "a2" } }));
    await page.getByRole("button", { name: "Retry saving" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    expect(await callsOf(page, "db_save_assessment")).toHaveLength(2);
  });
});
