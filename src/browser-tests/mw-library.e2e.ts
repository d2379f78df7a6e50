// The Materials tab, its document view and the hard-copy scanner in Debian's chromium, mounted
// in a harness page built here and served under the pages' policy, over a scripted bridge. The
// scanner reads a printed page that Chromium's fake camera plays from a clip made by the test.

import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { promisify } from "node:util";
import { type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { AUTO_CAPTURE_MS } from "../pages/main/materials/scanner/HardCopyScanner";
import type { CommandScript } from "../shell/memory-transport";
import { BENCH, RUNS, record } from "./bench";
import { ROOT, buildHarness, bundleBridge, focusedName, launchChromium, tabAround } from "./harness";
import { POLICY, serve, type StaticServer } from "./server";

const run = promisify(execFile);
const SRC = `${ROOT}src`;
const OUT = `${ROOT}build/mw-library-harness`;
const CAMERA = `${ROOT}build/mw-library-camera`;
const SHOTS = `${ROOT}build/web-screenshots`;
const HARNESS = "browser-tests/mw-library/harness.html";

let browser: Browser;
let server: StaticServer;
let bridge: string;
const open: Page[] = [];
const problems = new Map<Page, string[]>();

const PAGE_TEXT = [
  "Chapter 3. The Light Reactions",
  "",
  "Photosynthesis begins when chlorophyll in the thylakoid",
  "membranes absorbs red and blue light. The absorbed energy",
  "splits water molecules, releasing oxygen and handing",
  "electrons to a transport chain that pumps protons across",
  "the membrane. The proton gradient then drives the enzyme",
  "that makes adenosine triphosphate, the cell's energy coin.",
  "",
  "In the dark reactions the cell spends that energy to fix",
  "carbon dioxide into sugars through the Calvin cycle.",
].join("\n");

/** A printed page lying on a desk, filmed still: one second of 1920 x 1080 frames (out of focus when `blur`). */
async function makeCameraClip(blur = false): Promise<string> {
  await mkdir(CAMERA, { recursive: true });
  const name = blur ? "blurred" : "page";
  const png = `${CAMERA}/${name}.png`;
  const clip = `${CAMERA}/${name}.y4m`;
  await run("convert", [
    "-size", "1920x1080", "xc:#4a3b2c",
    "-fill", "#f4f1e8", "-draw", "rectangle 300,40 1620,1040",
    "-font", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "-pointsize", "34", "-fill", "#1b1b1b",
    "-annotate", "+380+150", PAGE_TEXT,
    ...(blur ? ["-blur", "0x9"] : []),
    png,
  ]);
  await run("ffmpeg", ["-loglevel", "error", "-y", "-loop", "1", "-i", png, "-t", "1", "-r", "10", "-pix_fmt", "yuv420p", clip]);
  return clip;
}

beforeAll(async () => {
  // The page is built as it ships (the test runner's own mode would give React's development build).
  const mode = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  const [clip] = await Promise.all([
    makeCameraClip(),
    buildHarness({ root: SRC, input: `${SRC}/${HARNESS}`, outDir: OUT, mode: "production", logLevel: "error" }),
  ]);
  process.env.NODE_ENV = mode;
  bridge = await bundleBridge();
  if (!existsSync(`${OUT}/${HARNESS}`)) throw new Error("the harness page was not built");
  server = await serve(OUT);
  browser = await launchChromium(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", `--use-file-for-fake-video-capture=${clip}`]);
  await mkdir(SHOTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

/** Closes a page; it must have seen no console error, page error or policy violation. */
async function finish(page: Page): Promise<void> {
  open.splice(open.indexOf(page), 1);
  const violations = await page.evaluate(() => (window as unknown as { __violations: string[] }).__violations).catch(() => []);
  const seen = [...(problems.get(page) ?? []), ...violations.map((v) => `policy violation: ${v}`)];
  await page.close();
  expect(seen).toEqual([]);
}

afterEach(async () => {
  for (const page of [...open]) await finish(page);
});

/** Keeps every camera stream the page opens in `window.__streams`. */
const RECORD_STREAMS = `window.__streams = [];
const gum = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (c) => { const s = await gum(c); window.__streams.push(s); return s; };`;

/** Counts the runs of every interval timer by its period in `window.__ticks`. */
const COUNT_TICKS = `window.__ticks = {};
const every = window.setInterval.bind(window);
window.setInterval = (fn, ms, ...rest) => every((...a) => { window.__ticks[ms] = (window.__ticks[ms] || 0) + 1; return fn(...a); }, ms, ...rest);`;

async function openHarness(hash: string, script: CommandScript, width = 1280, height = 800, init = "", on: Browser = browser): Promise<Page> {
  const page = await on.newPage({ viewport: { width, height } });
  open.push(page);
  const seen: string[] = [];
  problems.set(page, seen);
  page.on("console", (m) => {
    if (m.type() === "error") seen.push(`console error: ${m.text()}`);
  });
  page.on("pageerror", (e) => seen.push(`page error: ${e.message}`));
  page.on("console", (m) => process.env.MWLIB_DEBUG && console.log("page:", m.text()));
  await page.addInitScript({ content: `window.__TESSARINE_TEST_SCRIPT__ = ${JSON.stringify(script)};\n${bridge}\n${init}` });
  const response = await page.goto(`${server.origin}/${HARNESS}${hash}`);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  return page;
}

/** The arguments of each call of `command`; a frame's Base64 is given by its length. */
async function callsOf(page: Page, command: string): Promise<Record<string, unknown>[]> {
  return page.evaluate(
    (c) =>
      (window as any).__bridge.callsOf(c).map((x: { args?: Record<string, unknown> }) => {
        const args = { ...(x.args ?? {}) };
        if (typeof args.rgbaBase64 === "string") args.rgbaBase64 = (args.rgbaBase64 as string).length;
        return args;
      }),
    command,
  );
}

async function reply(page: Page, command: string, value: unknown): Promise<void> {
  await page.evaluate(([c, v]) => (window as any).__bridge.reply(c, v), [command, value] as const);
}

async function shoot(page: Page, name: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
    await page.screenshot({ path: `${SHOTS}/${name}-${scheme}.png` });
  }
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference" });
}

const ok = (data: unknown = null) => ({ ok: data });
const DAY = 86_400_000;
const NOW = Date.now();
const material = (id: string, over: Record<string, unknown>) => ({
  id, kind: "web", title: null, source_uri: null, content_hash: null, source: "system", created_at: NOW - 40 * DAY, updated_at: NOW - DAY, deleted: false, dirty: false, ...over,
});
const MATERIALS = [
  material("m-book", { kind: "document", title: "Photosynthesis — Chapter 3", source: "hardcopy", updated_at: NOW - 2 * 3_600_000 }),
  material("m-web", { title: "Light-dependent reactions", source_uri: "https://en.wikipedia.org/wiki/Light-dependent_reactions", updated_at: NOW - DAY }),
  material("m-video", { kind: "video", title: "Lecture 7: The Calvin cycle", source_uri: "https://video.example/watch?v=calvin", updated_at: NOW - 3 * DAY }),
  material("m-pdf", { kind: "pdf", source_uri: "file:///home/ada/Documents/thermodynamics-notes.pdf", updated_at: NOW - 6 * DAY }),
  material("m-audio", { kind: "audio", title: "Biochemistry podcast #12", updated_at: NOW - 9 * DAY }),
  material("m-walden", { kind: "document", title: "Walden", source: "hardcopy", updated_at: NOW - 20 * DAY }),
];
const SEGMENTS = [
  "Photosynthesis begins when chlorophyll in the thylakoid membranes absorbs red and blue light.",
  "The absorbed energy splits water molecules, releasing oxygen as a by-product.",
  "Electrons pass along a transport chain that pumps protons across the membrane; the gradient drives ATP synthase.",
  "In the Calvin cycle the cell spends ATP and NADPH to fix carbon dioxide into three-carbon sugars.",
].map((text, i) => ({ id: `p${i + 1}`, session_id: "s", material_id: "m-book", page: 41 + i, text, hash: "", captured_at: NOW - DAY, updated_at: NOW - DAY, deleted: false, dirty: false }));
const DOCUMENT = {
  id: "d1", material_id: "m-book", title: "The light reactions", doc_type: "study_guide",
  outline_json: JSON.stringify({ doc_type: "study_guide", rationale: "A chapter of a textbook reads best as a guide with key terms and checks." }),
  markdown: "# The light reactions\n\n## Key ideas\n\n- **Chlorophyll** absorbs red and blue light in the thylakoid membranes.\n- Splitting water releases **oxygen** and supplies electrons.\n- A proton gradient drives **ATP synthase**.\n\n## Check yourself\n\n1. Where do the light reactions happen?\n2. What does the proton gradient power?\n",
  source_sig: "", segment_count: 4, computed_at: NOW - 3_600_000, created_at: NOW - DAY, updated_at: NOW - 3_600_000, deleted: false, dirty: false,
};
const SIGNED_IN = { signed_in: true, email: "ada@example.org", name: "Ada" };
const LIBRARY: CommandScript = {
  db_get_materials: ok(MATERIALS),
  db_get_material_paragraphs: ok(SEGMENTS),
  db_get_material_document: ok(DOCUMENT),
  auth_status: ok(SIGNED_IN),
  db_update_paragraph: { error: { kind: "Database", message: "disk I/O error" } },
};

describe("the Materials list", () => {
  it("shows the library, finds hard copies by their badge, and pages a long list", async () => {
    const page = await openHarness("", LIBRARY);
    await page.getByRole("list", { name: "Materials" }).getByText("Walden").waitFor();
    expect(await page.locator(".mtab-badge").textContent()).toBe("6");
    await shoot(page, "materials-list");
    await page.getByRole("searchbox", { name: "Search materials" }).fill("hard copy");
    await expect.poll(() => page.locator(".mtab-row-name").allTextContents()).toEqual(["Photosynthesis — Chapter 3", "Walden"]);
    await page.getByRole("button", { name: "Clear search" }).click();
    await page.getByRole("button", { name: "On-screen", exact: true }).click();
    await expect.poll(() => page.locator(".mtab-row-name").allTextContents()).toEqual(["Light-dependent reactions", "thermodynamics-notes.pdf"]);

    const many = Array.from({ length: 45 }, (_, i) => material(`x${i}`, { title: `Article ${String(i + 1).padStart(2, "0")}`, updated_at: NOW - i * 1000 }));
    const long = await openHarness("", { ...LIBRARY, db_get_materials: ok(many) }, 1280, 4000);
    await long.getByText("Article 01").waitFor();
    // The tall window brings the sentinel into view: the next step loads by itself.
    await expect.poll(() => long.locator(".mtab-row").count()).toBe(45);
    await expect.poll(() => long.getByRole("button", { name: /Load more/ }).count()).toBe(0);
  });

  it("a failed load is a failure with a retry, not an empty library", async () => {
    const page = await openHarness("", { ...LIBRARY, db_get_materials: { error: { kind: "Database", message: "database is locked" } } });
    const alert = page.getByRole("alert");
    await alert.getByText("Couldn't load your materials.").waitFor();
    expect(await page.getByText("No materials yet").count()).toBe(0);
    await shoot(page, "materials-load-failed");
    await reply(page, "db_get_materials", ok(MATERIALS));
    await alert.getByRole("button", { name: "Retry" }).click();
    await page.getByText("Walden").waitFor();
  });
});

describe("the document view", () => {
  it("shows the structured document, and keeps a correction that failed to save", async () => {
    const page = await openHarness("", LIBRARY);
    await page.getByRole("button", { name: "View Photosynthesis — Chapter 3" }).click();
    const view = page.getByRole("region", { name: "Document for Photosynthesis — Chapter 3" });
    await view.getByRole("heading", { name: "Key ideas" }).waitFor();
    await view.getByText("Up to date with your captures.").waitFor();
    expect(await view.locator(".doc-chip").textContent()).toBe("Study guide");
    await shoot(page, "materials-document");

    await view.getByRole("tab", { name: /Segments/ }).click();
    await view.getByText(SEGMENTS[1].text).click();
    const area = view.getByRole("textbox", { name: "Segment 2 text" });
    await area.fill("The absorbed energy splits water molecules, releasing oxygen.");
    await area.press("Control+Enter");
    await view.getByRole("alert").getByText("Couldn't save your correction.", { exact: false }).waitFor();
    expect(await area.inputValue()).toBe("The absorbed energy splits water molecules, releasing oxygen.");
    expect(await callsOf(page, "db_update_paragraph")).toEqual([{ paragraphId: "p2", text: "The absorbed energy splits water molecules, releasing oxygen." }]);
    await shoot(page, "materials-segment-not-saved");

    // Leaving asks first; keeping the text keeps it.
    await page.getByRole("button", { name: /^Walden/ }).click();
    await page.getByRole("alertdialog", { name: "Discard your correction?" }).getByRole("button", { name: "Keep editing" }).click();
    expect(await area.inputValue()).toBe("The absorbed energy splits water molecules, releasing oxygen.");
  });
});

describe("the document view's failures", () => {
  it("the discard dialog keeps the keyboard after a failed save: Tab stays in it and sends nothing, Escape keeps editing", async () => {
    const page = await openHarness("", LIBRARY);
    await page.getByRole("button", { name: "View Photosynthesis — Chapter 3" }).click();
    const view = page.getByRole("region", { name: "Document for Photosynthesis — Chapter 3" });
    await view.getByRole("tab", { name: /Segments/ }).click();
    await view.getByText(SEGMENTS[1].text).click();
    const area = view.getByRole("textbox", { name: "Segment 2 text" });
    const typed = "The absorbed energy splits water molecules, releasing oxygen.";
    await area.fill(typed);
    // Leaving for another material takes the focus from the text area (its save goes, and fails)
    // and opens the dialog, while the failed save puts the text area back behind it.
    await page.getByRole("button", { name: /^Walden/ }).click();
    const dialog = page.getByRole("alertdialog", { name: "Discard your correction?" });
    await dialog.waitFor();
    await expect.poll(() => callsOf(page, "db_update_paragraph")).toEqual([{ paragraphId: "p2", text: typed }]);
    await area.waitFor();
    await expect.poll(() => focusedName(page)).toBe("Keep editing");

    const { forwards, backwards } = await tabAround(page, "[role=alertdialog][aria-modal=true]", 12);
    expect(new Set([...forwards, ...backwards])).toEqual(new Set(["Keep editing", "Discard"]));
    expect(await callsOf(page, "db_update_paragraph")).toHaveLength(1);

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await area.inputValue()).toBe(typed);
    expect(await callsOf(page, "db_update_paragraph")).toHaveLength(1);
    await shoot(page, "materials-discard-kept");
  });

  it("says why Open the source did not open it", async () => {
    const runnable = { kind: "InvalidInput", message: "the material's source is a program or script and is not opened" };
    const page = await openHarness("", { ...LIBRARY, db_open_material_source: { error: runnable } });
    await page.getByRole("button", { name: "View Light-dependent reactions" }).click();
    await page.getByRole("button", { name: "Open the source" }).click();
    await page.getByRole("alert").getByText("Couldn't open the source: the material's source is a program or script and is not opened.").waitFor();
    expect(await callsOf(page, "db_open_material_source")).toEqual([{ materialId: "m-web" }]);
  });
});

describe("the document view in a narrow window", () => {
  it("takes the whole width with a way back to the list", async () => {
    const page = await openHarness("", LIBRARY, 1000, 760);
    const back = page.getByRole("button", { name: "Materials", exact: true });
    expect(await back.isVisible()).toBe(false);
    await page.getByRole("button", { name: "View Walden" }).click();
    await page.getByRole("region", { name: "Document for Walden" }).waitFor();
    await back.waitFor({ state: "visible" });
    expect(await page.getByRole("list", { name: "Materials" }).isVisible()).toBe(false);
    await shoot(page, "materials-document-narrow");
    await back.click();
    await page.getByRole("list", { name: "Materials" }).waitFor({ state: "visible" });
    expect(await page.getByRole("region", { name: /Document for/ }).count()).toBe(0);
  });
});

describe("the hard-copy scanner", () => {
  const OUTCOME = {
    status: "captured",
    snapshot: { id: "p-new", session_id: "s1", material_id: "m-book", page: null, text: PAGE_TEXT.replace(/\n+/g, " "), hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false },
    quality: 0.93,
    words: 74,
    dropped_lines: 0,
  };
  const SCAN: CommandScript = { scan_start: ok("s1"), scan_frame: ok(OUTCOME), scan_stop: ok(null) };

  it("reads the printed page as legible, captures it, and Escape stops the session", async () => {
    const page = await openHarness("#scanner", SCAN, 1280, 800, RECORD_STREAMS);
    const dialog = page.getByRole("dialog", { name: "Photosynthesis — Chapter 3" });
    const meter = dialog.getByRole("meter", { name: "Page legibility" });
    await meter.waitFor();
    await expect.poll(async () => Number(await meter.getAttribute("aria-valuenow"))).toBeGreaterThan(70);
    await expect.poll(() => meter.getAttribute("class")).toContain("scanner__meter--good");
    await dialog.getByText("Ready — position a page in view, then start tracking.").waitFor();

    await dialog.getByRole("button", { name: "Start tracking" }).click();
    await dialog.getByText("Capturing", { exact: true }).waitFor();
    // The automatic timer sends the page as an automatic frame, at the upload size.
    await dialog.getByRole("status").getByText("Page captured").waitFor();
    const [frame] = await callsOf(page, "scan_frame");
    expect(frame).toEqual({ sessionId: "s1", materialId: "m-book", rgbaBase64: Math.ceil((1600 * 900 * 4) / 3) * 4, width: 1600, height: 900, mode: "auto" });
    await dialog.getByText("74 words").first().waitFor();
    // On a loaded machine the automatic timer may send another frame before this line runs: the
    // page count follows the pages captured, however many that is.
    await expect
      .poll(() => dialog.evaluate((d) => [d.querySelector(".scanner__stats dd")?.textContent, String([...d.querySelectorAll("span")].filter((s) => s.textContent === "74 words").length)]))
      .toSatisfy(([pages, listed]: (string | null | undefined)[]) => pages === listed && Number(pages) >= 1);
    await shoot(page, "scanner-captured");

    // "Capture now" sends its frame as "snap"; a repeat page is said as such.
    await reply(page, "scan_frame", ok({ ...OUTCOME, status: "duplicate", snapshot: null }));
    await dialog.getByRole("button", { name: /Capture now/ }).click();
    await dialog.getByText("Already captured this page — turn to a new one").waitFor();
    const frames = await callsOf(page, "scan_frame");
    expect(frames.some((f) => f.mode === "snap")).toBe(true);

    await page.keyboard.press("Escape");
    await expect.poll(() => callsOf(page, "scan_stop")).toEqual([{ sessionId: "s1" }]);
    await page.getByText("Scanner closed").waitFor();
    // The camera is off once the dialog closed.
    const tracks: string[] = await page.evaluate(() => (window as any).__streams.flatMap((s: MediaStream) => s.getTracks().map((t) => t.readyState)));
    expect(tracks.length).toBeGreaterThan(0);
    expect(tracks.every((t) => t === "ended")).toBe(true);
  });

  // On a busy machine the automatic frame may still be in flight when the learner presses: the
  // press is not lost, its frame goes once that one is done.
  it("takes a press that comes while a frame is in flight once that frame is done", async () => {
    const page = await openHarness("#scanner", { ...SCAN, scan_frame: { pending: true } });
    const dialog = page.getByRole("dialog");
    const modes = async () => (await callsOf(page, "scan_frame")).map((f) => f.mode);
    const release = (outcome: unknown) => page.evaluate((o) => (window as any).__bridge.release("scan_frame", { ok: o }), outcome);
    await expect.poll(async () => Number(await dialog.getByRole("meter").getAttribute("aria-valuenow"))).toBeGreaterThan(70);
    await dialog.getByRole("button", { name: "Start tracking" }).click();
    await expect.poll(modes).toEqual(["auto"]);
    await page.keyboard.press("Space");
    expect(await modes()).toEqual(["auto"]);
    expect(await release({ ...OUTCOME, status: "duplicate", snapshot: null })).toBe(true);
    await expect.poll(modes).toEqual(["auto", "snap"]);
    expect(await release({ ...OUTCOME, status: "duplicate", snapshot: null })).toBe(true);
    await dialog.getByText("Already captured this page — turn to a new one").waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => callsOf(page, "scan_stop")).toEqual([{ sessionId: "s1" }]);
  });

  it("a stored camera that is gone falls back to the default one, and the stored id is replaced", async () => {
    const page = await openHarness("#scanner", SCAN, 1280, 800, `localStorage.setItem("tessarine-scan-camera", "unplugged-camera");`);
    await page.getByRole("dialog").getByRole("meter").waitFor();
    const stored = await page.evaluate(() => localStorage.getItem("tessarine-scan-camera"));
    expect(stored).not.toBe("unplugged-camera");
    expect(stored).toBeTruthy();
  });

  it("a failed frame is said, and the timer tries again", async () => {
    const page = await openHarness("#scanner", { ...SCAN, scan_frame: { error: { kind: "Internal", message: "ocr failed" } } });
    const dialog = page.getByRole("dialog");
    await expect.poll(async () => Number(await dialog.getByRole("meter").getAttribute("aria-valuenow"))).toBeGreaterThan(70);
    await dialog.getByRole("button", { name: "Start tracking" }).click();
    await dialog.getByText("Couldn't read that frame. Trying again.").waitFor();
    await expect.poll(async () => (await callsOf(page, "scan_frame")).length).toBeGreaterThan(1);
    await dialog.getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => callsOf(page, "scan_stop")).toEqual([{ sessionId: "s1" }]);
    await dialog.getByRole("button", { name: "Start tracking" }).waitFor();
  });

  it("in auto mode a blurry page sends nothing and says nothing; Space on it coaches", async () => {
    const blurred = await launchChromium(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", `--use-file-for-fake-video-capture=${await makeCameraClip(true)}`]);
    try {
      const page = await openHarness("#scanner", SCAN, 1280, 800, COUNT_TICKS, blurred);
      const dialog = page.getByRole("dialog");
      const meter = dialog.getByRole("meter");
      await meter.waitFor();
      await dialog.getByRole("status").getByText("Hold the page still and let the camera focus").waitFor();
      expect(await meter.getAttribute("class")).not.toContain("scanner__meter--good");
      await dialog.getByRole("button", { name: "Start tracking" }).click();
      // Two automatic ticks have come and gone.
      await page.waitForFunction((ms) => ((window as any).__ticks[ms] ?? 0) >= 2, AUTO_CAPTURE_MS);
      expect(await callsOf(page, "scan_frame")).toEqual([]);
      await page.keyboard.press("Space");
      await dialog.locator(".scanner__status--warn").getByText("Hold the page still and let the camera focus").waitFor();
      expect(await callsOf(page, "scan_frame")).toEqual([]);
      await page.keyboard.press("Escape");
      await expect.poll(() => callsOf(page, "scan_stop")).toEqual([{ sessionId: "s1" }]);
      await finish(page);
    } finally {
      await blurred.close();
    }
  });

  /** Opens the scanner in snap mode with the bridge's arguments made to go through JSON, as the real bridge sends them. */
  async function snapping(): Promise<Page> {
    const page = await openHarness("#scanner", { ...SCAN, scan_frame: ok({ ...OUTCOME, status: "no-text", snapshot: null }) });
    const dialog = page.getByRole("dialog");
    await expect.poll(async () => Number(await dialog.getByRole("meter").getAttribute("aria-valuenow"))).toBeGreaterThan(70);
    await dialog.getByRole("radio", { name: "Snap" }).click();
    await dialog.getByRole("button", { name: "Start tracking" }).click();
    await page.evaluate(() => {
      const b = (window as any).__bridge;
      const invoke = b.invoke.bind(b);
      b.invoke = (c: string, a: unknown) => invoke(c, JSON.parse(JSON.stringify(a)));
    });
    return page;
  }

  it("sends a snapped frame at the upload size through the bridge's JSON and says what came back", async () => {
    const page = await snapping();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: /Snap page/ }).click();
    await dialog.getByText("No text found on this page").waitFor();
    expect(await callsOf(page, "scan_frame")).toEqual([
      { sessionId: "s1", materialId: "m-book", rgbaBase64: Math.ceil((1600 * 900 * 4) / 3) * 4, width: 1600, height: 900, mode: "snap" },
    ]);
  });

  describe.runIf(BENCH)("benchmark", () => {
    it("the page's side of a scanned frame's round trip", async (context) => {
      const page = await snapping();
      const dialog = page.getByRole("dialog");
      const times: number[] = [];
      for (let i = 0; i < RUNS; i++) {
        times.push(
          await page.evaluate(async () => {
            const status = document.querySelector('[role="status"]')!;
            const t0 = performance.now();
            (document.querySelector(".scanner__actions .btn-primary") as HTMLButtonElement).click();
            await new Promise<void>((resolve) => {
              const check = () => (status.textContent?.includes("No text found on this page") ? resolve() : requestAnimationFrame(check));
              check();
            });
            return performance.now() - t0;
          }),
        );
        await dialog.getByText("No text found on this page").waitFor({ state: "detached" });
      }
      // The aim is the whole round trip's; the app's side (dispatcher, Base64, recognition) is
      // desktop/bench's bench_scan_bench.
      record(context, { name: "scanner frame, the page's side (draw, read back, Base64, JSON; 1600 x 900)", runs: times, aimMs: 1400 });
    });
  });
});
