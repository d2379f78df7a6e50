// The Notes and Reflection tabs in Debian's chromium, mounted in a harness page of their own,
// served under the pages' content security policy and driven through a scripted bridge: the note
// editor's typing shortcuts, toolbar, link form and Markdown paste save the expected Markdown; a
// failed save keeps the text and leaving unsaved text asks first; failed loads offer a retry; the
// reflection's exports say where the file went. No policy violation and no console error.

import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { CommandScript } from "../shell/memory-transport";
import { ROOT, buildHarness, bundleBridge, launchChromium, settled } from "./harness";
import { POLICY, serve, type StaticServer } from "./server";

const HARNESS = fileURLToPath(new URL("./mw-notes/", import.meta.url));
const OUT = `${ROOT}build/mw-notes-harness`;
const SHOTS = `${ROOT}build/web-screenshots`;

let browser: Browser;
let server: StaticServer;
let bridge: string;
const open: Page[] = [];
const problems = new Map<Page, string[]>();

beforeAll(async () => {
  await buildHarness({ root: HARNESS, input: `${HARNESS}harness.html`, outDir: OUT, mode: "production" });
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

async function openTab(tab: "notes" | "reflection", script: CommandScript, width = 1400, height = 860): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height } });
  open.push(page);
  const seen: string[] = [];
  problems.set(page, seen);
  page.on("console", (m) => {
    if (m.type() === "error") seen.push(`console error: ${m.text()}`);
  });
  page.on("pageerror", (e) => seen.push(`page error: ${e.message}`));
  await page.addInitScript({ content: `window.__TESSARINE_TEST_SCRIPT__ = ${JSON.stringify(script)};\n${bridge}` });
  const response = await page.goto(`${server.origin}/harness.html#${tab}`);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  return page;
}

async function callsOf(page: Page, command: string): Promise<any[]> {
  return page.evaluate((c) => (window as any).__bridge.callsOf(c).map((x: { args: unknown }) => x.args ?? null), command);
}

async function waitForCalls(page: Page, command: string, count = 1): Promise<any[]> {
  await page.waitForFunction(([c, n]) => (window as any).__bridge.callsOf(c).length >= n, [command, count] as const);
  return callsOf(page, command);
}

async function reply(page: Page, command: string, value: unknown): Promise<void> {
  await page.evaluate(([c, v]) => (window as any).__bridge.reply(c, v), [command, value] as const);
}

async function fire(page: Page, event: string, payload: unknown): Promise<void> {
  await page.waitForFunction((e) => (window as any).__bridge.listenerCount(e) > 0, event);
  await page.evaluate(([e, p]) => (window as any).__bridge.fire(e, p), [event, payload] as const);
}

async function shoot(page: Page, name: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
    await settled(page); // the buttons' colour transitions
    await page.screenshot({ path: `${SHOTS}/${name}-${scheme}.png` });
  }
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference" });
}

const ok = (data: unknown = null) => ({ ok: data });
const NOW = Date.now();
const MIN = 60_000;

function folder(id: string, name: string, summary: string | null = null) {
  return { id, name, summary, color: null, topic_seed: null, created_at: 0, updated_at: 0, deleted: false, dirty: false };
}
function note(id: string, fields: Record<string, unknown>) {
  return {
    id, folder_id: null, material_id: null, session_id: null, page: null, source_uri: null, source_text: "", title: null, body_md: null,
    tags_json: "[]", concept_ids_json: "[]", created_at: NOW - 5 * MIN, updated_at: 0, deleted: false, dirty: false, ...fields,
  };
}

const FOLDERS = [folder("f-bio", "Biology", "Cells, plants and how living things make energy."), folder("f-hist", "History")];
const NOTES = [
  note("n-photo", {
    folder_id: "f-bio",
    title: "Photosynthesis",
    source_text: "Photosynthesis is the process by which green plants turn light energy into chemical energy.",
    body_md: "Plants turn **light** into *sugar*.\n\n- chlorophyll absorbs light\n- water is split\n\n> Oxygen is a by-product.",
    tags_json: '["biology","plants"]',
  }),
  note("n-rev", { source_text: "The French Revolution began in 1789 with the storming of the Bastille.", created_at: NOW - 3 * 3_600_000 }),
  note("n-blank", { folder_id: "f-hist", title: "Scratch", source_text: "scratch", body_md: "", created_at: NOW - 2 * 86_400_000 }),
];

function notesScript(extra: CommandScript = {}): CommandScript {
  return {
    auth_status: ok({ signed_in: false, email: null, name: null }),
    db_get_note_folders: ok(FOLDERS),
    db_get_notes: ok(NOTES),
    db_update_note: ok(NOTES[0]),
    db_move_note: ok(NOTES[0]),
    ...extra,
  };
}

async function openNote(page: Page, title: string): Promise<void> {
  await page.getByRole("list", { name: "Notes" }).getByRole("button", { name: new RegExp(title) }).click();
  await page.getByRole("textbox", { name: "Note body" }).waitFor();
}

async function savedBody(page: Page, count: number): Promise<string> {
  await page.getByRole("button", { name: "Save" }).click();
  const calls = await waitForCalls(page, "db_update_note", count);
  return calls[count - 1].bodyMd as string;
}

/** The toolbar's box and the selection's box, in page pixels. */
async function barAndSelection(page: Page) {
  return page.evaluate(() => {
    const bar = document.querySelector('[role="toolbar"]')!.getBoundingClientRect();
    const sel = window.getSelection()!.getRangeAt(0).getBoundingClientRect();
    const editor = document.querySelector(".rte")!.getBoundingClientRect();
    const lowest = editor.left + bar.width / 2 + 6;
    return { lowest, barTop: bar.top, barBottom: bar.bottom, barCentre: bar.left + bar.width / 2, selTop: sel.top, selBottom: sel.bottom, selCentre: sel.left + sel.width / 2 };
  });
}

/**
 * Waits until the formatting bar stands where it should: every one of `offsets` (measured minus
 * wanted, in CSS pixels) within a pixel either way, as the rendering rounds a placement. The bar
 * moves after the selection does, so it is measured until it has; the measures are shown when it
 * never gets there.
 */
async function barPlaced(page: Page, offsets: (b: Awaited<ReturnType<typeof barAndSelection>>) => number[]): Promise<void> {
  await expect
    .poll(async () => {
      const b = await barAndSelection(page);
      return offsets(b).every((d) => Math.abs(d) <= 1) ? "placed" : JSON.stringify(b);
    })
    .toBe("placed");
}

/** Selects the first occurrence of `word` inside the editable area. */
async function selectWord(page: Page, word: string): Promise<void> {
  await page.evaluate((w) => {
    const area = document.querySelector<HTMLElement>(".rte-area")!;
    const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.textContent!.indexOf(w);
      if (at < 0) continue;
      area.focus();
      const range = document.createRange();
      range.setStart(n, at);
      range.setEnd(n, at + w.length);
      const sel = window.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(range);
      return;
    }
    throw new Error(`no ${w} in the editor`);
  }, word);
  await page.getByRole("toolbar", { name: "Formatting" }).waitFor({ state: "visible" });
}

describe("Notes tab", () => {
  it("shows folders, the list and the open note's editor", async () => {
    const page = await openTab("notes", notesScript());
    await openNote(page, "Photosynthesis");
    await expect.poll(() => page.getByRole("textbox", { name: "Note title" }).inputValue()).toBe("Photosynthesis");
    const area = page.getByRole("textbox", { name: "Note body" });
    expect(await area.innerHTML()).toBe(
      "<p>Plants turn <strong>light</strong> into <em>sugar</em>.</p><ul><li>chlorophyll absorbs light</li><li>water is split</li></ul><blockquote>Oxygen is a by-product.</blockquote>",
    );
    expect(await page.getByRole("combobox", { name: "Move note to folder" }).inputValue()).toBe("f-bio");
    expect(await page.locator(".notes-tag").allTextContents()).toEqual(["#biology", "#plants"]);
    const metas = await page.locator(".notes-item-meta").allTextContents();
    expect(metas).toEqual(["Biology · 5m", "Unfiled · 3h", "History · 2d"]);
    await page.getByRole("button", { name: "Original highlight" }).click();
    await page.locator(".notes-source").waitFor();
    await shoot(page, "mw-notes-notes");

    // A narrower window: the open note takes the place of the folders and the list.
    await page.setViewportSize({ width: 1000, height: 760 });
    const list = page.getByRole("list", { name: "Notes" });
    await list.waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "Back to notes" }).click();
    await list.waitFor({ state: "visible" });
    expect(await page.getByText("Select a note to view or edit it.").isVisible()).toBe(false);

    // A phone-wide window: one column, the folders in a row above the list.
    await page.setViewportSize({ width: 600, height: 760 });
    const folders = await page.getByRole("navigation", { name: "Folders" }).boundingBox();
    const listBox = await list.boundingBox();
    expect(folders!.y + folders!.height).toBeLessThanOrEqual(listBox!.y + 1);  // a pixel for the rounding
    await page.screenshot({ path: `${SHOTS}/mw-notes-notes-narrow-light.png` });
  });

  it("saves the Markdown of the typing shortcuts", async () => {
    const page = await openTab("notes", notesScript());
    await openNote(page, "Scratch");
    const area = page.getByRole("textbox", { name: "Note body" });
    await area.click();
    await page.keyboard.type("#### Heading");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Some **bold** and *soft* and ~~gone~~ and `code` text");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- first");
    await page.keyboard.press("Enter");
    await page.keyboard.type("second");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("> quoted");
    expect(await area.locator("h3").textContent()).toBe("Heading");
    expect(await savedBody(page, 1)).toBe(
      "### Heading\n\nSome **bold** and *soft* and ~~gone~~ and `code` text\n\n- first\n- second\n\n> quoted",
    );
  });

  it("saves the Markdown of the toolbar, the link form and a Markdown paste", async () => {
    const page = await openTab("notes", notesScript());
    await openNote(page, "Photosynthesis");
    const bar = page.getByRole("toolbar", { name: "Formatting" });

    // Over a selection near the editor's top the bar goes 8 px below it, else 8 px above it,
    // centred on it unless that would push it out of the editor's box.
    await selectWord(page, "water");
    await barPlaced(page, (b) => [b.selTop - b.barBottom - 8, b.barCentre - Math.max(b.lowest, b.selCentre)]);
    await selectWord(page, "by-product");
    await barPlaced(page, (b) => [b.barCentre - Math.max(b.lowest, b.selCentre)]);
    await selectWord(page, "Plants");
    await barPlaced(page, (b) => [b.barTop - b.selBottom - 8, b.barCentre - b.lowest]);
    await shoot(page, "mw-notes-editor-toolbar");
    await bar.getByRole("button", { name: "Italic" }).click();
    await expect.poll(() => bar.getByRole("button", { name: "Italic" }).getAttribute("aria-pressed")).toBe("true");

    await selectWord(page, "chlorophyll");
    await bar.getByRole("button", { name: "Inline code" }).click();

    await selectWord(page, "water");
    await bar.getByRole("button", { name: "Underline" }).click();

    await selectWord(page, "light");
    expect(await bar.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe("true");
    await bar.getByRole("button", { name: "Clear formatting" }).click();

    await selectWord(page, "Oxygen");
    await bar.getByRole("button", { name: "Link" }).click();
    const field = page.getByRole("textbox", { name: "Link URL" });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await field.fill("en.wikipedia.org/wiki/Oxygen");
    await page.keyboard.press("Enter");
    await bar.waitFor({ state: "hidden" });

    await page.evaluate(() => {
      const area = document.querySelector<HTMLElement>(".rte-area")!;
      area.focus();
      const range = document.createRange();
      range.selectNodeContents(area);
      range.collapse(false);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(range);
      const data = new DataTransfer();
      data.setData("text/plain", "## Pasted\n\n1. one\n2. two");
      area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    expect(await savedBody(page, 1)).toBe(
      "*Plants* turn light into *sugar*.\n\n- `chlorophyll` absorbs light\n- <u>water</u> is split\n\n> [Oxygen](https://en.wikipedia.org/wiki/Oxygen) is a by-product.\n\n## Pasted\n\n1. one\n2. two",
    );
  });

  it("keeps the typed text when a save fails and asks before leaving it", async () => {
    const page = await openTab("notes", notesScript({ db_update_note: { error: { kind: "Database", message: "disk is full" } } }));
    await openNote(page, "Scratch");
    await page.getByRole("textbox", { name: "Note title" }).fill("Kept title");
    await page.getByRole("textbox", { name: "Note body" }).click();
    await page.keyboard.type("Words worth keeping");
    await page.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Couldn't save the note: disk is full");
    expect(await page.getByRole("textbox", { name: "Note title" }).inputValue()).toBe("Kept title");
    expect(await page.getByRole("textbox", { name: "Note body" }).textContent()).toBe("Words worth keeping");
    expect(await page.getByRole("button", { name: "Save" }).isEnabled()).toBe(true);

    // Another note: asked first; keeping on editing leaves everything as it was.
    await page.getByRole("list", { name: "Notes" }).getByRole("button", { name: /Photosynthesis/ }).click();
    const ask = page.getByRole("alertdialog", { name: "Unsaved changes" });
    await ask.getByRole("button", { name: "Keep editing" }).click();
    expect(await page.getByRole("textbox", { name: "Note body" }).textContent()).toBe("Words worth keeping");

    // Saving works again: nothing is unsaved, so another note opens without asking.
    await reply(page, "db_update_note", ok(NOTES[2]));
    await page.getByRole("button", { name: "Save" }).click();
    const sent = await waitForCalls(page, "db_update_note", 2);
    expect(sent[1]).toEqual({ id: "n-blank", title: "Kept title", bodyMd: "Words worth keeping" });
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
    await page.getByRole("list", { name: "Notes" }).getByRole("button", { name: /Photosynthesis/ }).click();
    await expect.poll(() => page.getByRole("textbox", { name: "Note title" }).inputValue()).toBe("Photosynthesis");
  });

  it("says when a move or a folder change fails", async () => {
    const page = await openTab(
      "notes",
      notesScript({
        db_move_note: { error: { kind: "NotFound" } },
        db_create_note_folder: { error: { kind: "Database", message: "locked" } },
      }),
    );
    await openNote(page, "Photosynthesis");
    await page.getByRole("combobox", { name: "Move note to folder" }).selectOption("f-hist");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Couldn't move the note: Resource not found.");
    expect(await page.getByRole("combobox", { name: "Move note to folder" }).inputValue()).toBe("f-bio");

    await page.getByRole("button", { name: "New Folder" }).click();
    await page.getByRole("textbox", { name: "New folder name" }).fill("Chemistry");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("navigation", { name: "Folders" }).getByRole("alert").textContent()).toBe(
      "Couldn't create the folder: locked",
    );
    expect(await page.getByRole("textbox", { name: "New folder name" }).inputValue()).toBe("Chemistry");

    // Escape throws the typed name away: nothing is sent, also as the field goes.
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Rename History" }).click();
    await page.getByRole("textbox", { name: "Rename folder" }).fill("Modern history");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Rename History" }).waitFor();
    expect(await callsOf(page, "db_create_note_folder")).toHaveLength(1);
    expect(await callsOf(page, "db_rename_note_folder")).toHaveLength(0);
  });

  it("shows a failed list load with a retry, not the empty state", async () => {
    const page = await openTab("notes", notesScript({ db_get_notes: { error: { kind: "Database", message: "no such table" } } }));
    const list = page.getByRole("list", { name: "Notes" });
    await list.getByRole("alert").waitFor();
    expect(await list.textContent()).not.toContain("No notes yet");
    await reply(page, "db_get_notes", ok(NOTES));
    await list.getByRole("button", { name: "Retry" }).click();
    await list.getByRole("button", { name: /Photosynthesis/ }).waitFor();
  });

  it("opens a captured note at once and organises it only while signed in", async () => {
    const captured = note("n-new", { source_text: "Mitochondria are the powerhouse of the cell." });
    const page = await openTab(
      "notes",
      notesScript({ auth_status: ok({ signed_in: true, email: "ada@example.org", name: "Ada" }), ai_generate_note: { pending: true } }),
    );
    await page.getByRole("list", { name: "Notes" }).getByRole("button").first().waitFor();
    await reply(page, "db_get_notes", ok([captured, ...NOTES]));
    await page.getByText("Notes are auto-organised into folders.", { exact: false }).waitFor();
    await fire(page, "note:captured", { note_id: "n-new", source_text: captured.source_text });
    await expect.poll(() => page.getByRole("textbox", { name: "Note body" }).textContent()).toBe(captured.source_text);
    expect(await page.getByRole("textbox", { name: "Note title" }).inputValue()).toBe("");
    const asked = await waitForCalls(page, "ai_generate_note");
    expect(asked).toEqual([{ noteId: "n-new", req: { text: captured.source_text, existing_folders: ["Biology", "History"], topic_hints: [] } }]);
    await expect.poll(() => page.getByRole("button", { name: "Organising…", exact: true }).isDisabled()).toBe(true);
  });
});

// ---- Reflection ------------------------------------------------------------------------------

const DAY = 86_400_000;
function weekStart(now: number): number {
  const today = Math.floor(now / DAY) * DAY;
  return today - ((new Date(today).getUTCDay() + 6) % 7) * DAY;
}
const WEEK = weekStart(NOW);
const ROW = {
  id: "r1", period: "weekly", range_start: WEEK, range_end: WEEK + 7 * DAY, status_sig: "", computed_at: WEEK + 2 * DAY + 14 * 3_600_000,
  created_at: 0, updated_at: 0, deleted: false, dirty: false,
  payload_json: JSON.stringify({
    headline: "A steady week with <cells> & plants",
    summary: "You read most days and your recall held up well.",
    learned: [{ text: "How chlorophyll absorbs light", note: "solid recall" }],
    slipping: [{ text: "Dates of the French Revolution" }],
    focus_next: [{ text: "Review the Krebs cycle" }],
  }),
  metrics_json: JSON.stringify({
    time_read_ms: 5_400_000, reviews: 42, avg_recall: 0.81, retention: 0.9, active_days: 5, passages_read: 37, new_flashcards: 12,
    readings: [
      { material_id: "m1", material_title: "Photosynthesis — Wikipedia", status: "strong", mastery: 0.82, passages: 12, source_uri: "https://en.wikipedia.org/wiki/Photosynthesis" },
      { material_id: "m2", material_title: "Biology textbook", status: "weak", passages: 1, source: "hardcopy", source_uri: null },
    ],
  }),
};
const OLDER = { ...ROW, id: "r0", range_start: WEEK - 7 * DAY, payload_json: "{not json" };

function reflectionScript(extra: CommandScript = {}): CommandScript {
  return {
    db_get_recent_sessions: ok([]),
    db_get_recent_recalls: ok([]),
    db_get_assessment_metrics: ok([]),
    db_get_reflection: ok(ROW),
    db_get_recent_reflections: ok([ROW, OLDER]),
    reflection_export: ok(`/home/ada/Downloads/tessarine-reflection-weekly-${WEEK}.md`),
    ...extra,
  };
}

describe("Reflection tab", () => {
  it("shows the stored reflection, its figures, materials and journal", async () => {
    const page = await openTab("reflection", reflectionScript());
    await page.getByRole("heading", { name: "A steady week with <cells> & plants" }).waitFor();
    // The figures count up to their values.
    await expect.poll(() => page.locator(".reflection-tile-value").allTextContents()).toEqual(["90m", "42", "81%", "90%", "5", "37", "12", "—"]);
    expect(await page.locator(".reflection-material-meta").allTextContents()).toEqual(["Strong · 82% · 12 passages", "Needs review · 1 passage"]);
    expect(await page.getByRole("button", { name: "Open source" }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Refresh" }).isEnabled()).toBe(true);
    // The older entry's payload does not parse: it is shown as "Reflection" and opens its week.
    await page.getByRole("button", { name: /^Reflection/ }).click();
    await expect.poll(() => page.getByRole("button", { name: "Next period" }).isEnabled()).toBe(true);
    await waitForCalls(page, "db_get_reflection", 2);
    expect((await callsOf(page, "db_get_reflection"))[1]).toEqual({ period: "weekly", rangeStart: WEEK - 7 * DAY });
    await page.getByRole("button", { name: "Next period" }).click();
    await page.getByRole("heading", { name: "A steady week with <cells> & plants" }).waitFor();
    await expect.poll(() => page.locator(".reflection-tile-value").first().textContent()).toBe("90m");
    await settled(page, ".reflection-tile-value");
    await shoot(page, "mw-notes-reflection");
  });

  it("exports and says where the file went", async () => {
    const page = await openTab("reflection", reflectionScript());
    await page.getByRole("heading", { name: "A steady week with <cells> & plants" }).waitFor();
    const name = `tessarine-reflection-weekly-${WEEK}.md`;
    await page.getByRole("button", { name: "Markdown" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe(`Saved ${name} to Downloads.`);
    const [md] = await callsOf(page, "reflection_export");
    expect(md.filename).toBe(name);
    expect(md.openAfter).toBe(false);
    expect(md.contents).toContain("- **Time read:** 1.5 h");

    await reply(page, "reflection_export", ok(`/home/ada/${name}`));
    await page.getByRole("button", { name: "Markdown" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe(`Saved ${name} to /home/ada.`);

    await reply(page, "reflection_export", ok(`/home/ada/Downloads/tessarine-reflection-weekly-${WEEK}.html`));
    await page.getByRole("button", { name: "PDF" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe(
      `Opened tessarine-reflection-weekly-${WEEK}.html — use your browser's Print → Save as PDF.`,
    );
    const html = (await callsOf(page, "reflection_export"))[2];
    expect(html.openAfter).toBe(true);
    expect(html.contents).toContain('<p class="headline">A steady week with &lt;cells&gt; &amp; plants</p>');

    await reply(page, "reflection_export", { error: { kind: "Internal", message: "no writable directory found" } });
    await page.getByRole("button", { name: "Markdown" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Export failed: no writable directory found");
    expect(await page.getByRole("status").count()).toBe(0);
  });

  it("tells a signed-out learner to sign in by the error's kind", async () => {
    const page = await openTab(
      "reflection",
      reflectionScript({ db_get_reflection: ok(null), db_get_recent_reflections: ok([]), ai_generate_reflection: { error: { kind: "Unauthorized" } } }),
    );
    await page.getByText("Live estimate — reflect to finalize.").waitFor();
    expect(await page.getByRole("button", { name: "Markdown" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Reflect now" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Sign in to generate reflections.");
    const [asked] = await callsOf(page, "ai_generate_reflection");
    expect(asked).toEqual({ req: { period: "weekly", range_start: WEEK, range_end: WEEK + 7 * DAY, force: false } });

    await reply(page, "ai_generate_reflection", { error: { kind: "Backend", message: "Unauthorized upstream" } });
    await page.getByRole("button", { name: "Reflect now" }).click();
    // Not the session's kind: the server's own reason, never "sign in".
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Couldn't generate a reflection: Unauthorized upstream.");
  });

  it("shows a failed reflection load with a retry, not the empty card", async () => {
    const page = await openTab("reflection", reflectionScript({ db_get_reflection: { error: { kind: "Database", message: "busy" } } }));
    await page.getByText("Couldn't load the reflection for this window.").waitFor();
    expect(await page.getByText("No reflection yet", { exact: false }).count()).toBe(0);
    await reply(page, "db_get_reflection", ok(ROW));
    await page.getByRole("button", { name: "Retry" }).click();
    await page.getByRole("heading", { name: "A steady week with <cells> & plants" }).waitFor();
  });
});
