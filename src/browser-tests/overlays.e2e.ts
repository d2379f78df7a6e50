// Each overlay page, built, served under the pages' content security policy and driven through a
// scripted bridge in Debian's chromium: its main path, its error path, no policy violation and no
// console error; a screenshot of each in light and dark.

import { mkdir, readdir, readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { CommandScript } from "../shell/memory-transport";
import { ROOT, bundleBridge, launchChromium } from "./harness";
import { POLICY, serve, type StaticServer } from "./server";

const DIST = `${ROOT}dist`;
const SHOTS = `${ROOT}build/web-screenshots`;

let browser: Browser;
let server: StaticServer;
let bridge: string;
const open: Page[] = [];
const problems = new Map<Page, string[]>();

beforeAll(async () => {
  if (!existsSync(`${DIST}/tracker.html`)) throw new Error("dist/ is not built: run `npx vite build` first");
  bridge = await bundleBridge();
  server = await serve(DIST);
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

interface Options {
  width: number;
  height: number;
  script?: CommandScript;
}

async function openPage(file: string, { width, height, script = {} }: Options): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height } });
  open.push(page);
  const seen: string[] = [];
  problems.set(page, seen);
  page.on("console", (m) => {
    if (m.type() === "error") seen.push(`console error: ${m.text()}`);
  });
  page.on("pageerror", (e) => seen.push(`page error: ${e.message}`));
  await page.addInitScript({ content: `window.__TESSARINE_TEST_SCRIPT__ = ${JSON.stringify(script)};\n${bridge}` });
  const response = await page.goto(`${server.origin}/${file}`);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  return page;
}

/** Waits until the page subscribed to `event`, then fires it. */
async function fire(page: Page, event: string, payload: unknown): Promise<void> {
  await page.waitForFunction((e) => (window as any).__bridge.listenerCount(e) > 0, event);
  await page.evaluate(([e, p]) => (window as any).__bridge.fire(e, p), [event, payload] as const);
}

async function callsOf(page: Page, command: string): Promise<unknown[]> {
  return page.evaluate((c) => (window as any).__bridge.callsOf(c).map((x: { args: unknown }) => x.args ?? null), command);
}

async function waitForCall(page: Page, command: string): Promise<unknown[]> {
  await page.waitForFunction((c) => (window as any).__bridge.callsOf(c).length > 0, command);
  return callsOf(page, command);
}

async function reply(page: Page, command: string, value: unknown): Promise<void> {
  await page.evaluate(([c, v]) => (window as any).__bridge.reply(c, v), [command, value] as const);
}

async function shoot(page: Page, name: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
    await page.screenshot({ path: `${SHOTS}/${name}-${scheme}.png`, omitBackground: true });
    await expectOpaqueCard(page, `${name} (${scheme})`);
  }
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference" });
}

/**
 * The inside of the page's card is the same over a black and over a white window behind it: a
 * compositing manager blends the card's window over the page being read, whose text would
 * otherwise run through the card's own words. Only the card's rounded corners and its shadow
 * may let the desktop through.
 */
async function expectOpaqueCard(page: Page, what: string): Promise<void> {
  const card = page.locator('[data-window-shape="card"]').first();
  if ((await card.count()) === 0) return;
  const box = (await card.boundingBox())!;
  const radius = await card.evaluate((e) => parseFloat(getComputedStyle(e).borderTopLeftRadius) || 0);
  const r = Math.min(radius, box.height / 2);
  const clip = { x: box.x + r + 2, y: box.y + 2, width: box.width - 2 * r - 4, height: box.height - 4 };
  const over: Buffer[] = [];
  for (const behind of ["#000", "#fff"]) {
    await page.evaluate((b) => (document.documentElement.style.background = b), behind);
    over.push(await page.screenshot({ clip }));
  }
  await page.evaluate(() => (document.documentElement.style.background = ""));
  expect(over[0].equals(over[1]), `${what}: what lies behind the card shows through it`).toBe(true);
}

const ok = (data: unknown = null) => ({ ok: data });
const PAGE_WINDOW = { app: "firefox", title: "Photosynthesis — Wikipedia", pid: 7, source_uri: "https://en.wikipedia.org/wiki/Photosynthesis" };
const TRACKER: CommandScript = {
  prefs_get: ok({ overlay_compact: false }), media_capture_state: ok(null), tracker_present: ok(), tracker_dismiss: ok(), tracking_resolve: ok({}),
  tracker_move: ok(), tracker_commit_position: ok(),
  capture_region_pick: { error: { kind: "InvalidInput", message: "That window is no longer on screen." } },
};

describe("the build", () => {
  it("has the six pages, no inline script, no inline handler and no eval", async () => {
    const files = await readdir(DIST);
    expect(files.filter((f) => f.endsWith(".html")).sort()).toEqual(["assess.html", "hud.html", "index.html", "region.html", "regionframe.html", "tracker.html"]);
    for (const f of files.filter((f) => f.endsWith(".html"))) {
      const html = await readFile(`${DIST}/${f}`, "utf8");
      expect(html.match(/<script(?![^>]*\bsrc=)[^>]*>/g), f).toBeNull();
      expect(html.match(/\son[a-z]+=/g), f).toBeNull();
    }
    for (const f of (await readdir(`${DIST}/assets`)).filter((f) => f.endsWith(".js"))) {
      const js = await readFile(`${DIST}/assets/${f}`, "utf8");
      expect(/\beval\(|new Function\(/.test(js), f).toBe(false);
    }
  });
});

describe("tracker.html", () => {
  it("asks for consent, sizes its window to the card and answers", async () => {
    const page = await openPage("tracker.html", { width: 400, height: 232, script: TRACKER });
    expect(await page.title()).toBe("Tessarine Tracking");
    await fire(page, "reading:tracking-request", PAGE_WINDOW);
    await page.getByText("Track what you read here?").waitFor();
    const [size] = (await waitForCall(page, "tracker_present")) as { width: number; height: number }[];
    expect(size.width).toBe(400);
    expect(size.height).toBeGreaterThan(100);
    // The face loads when text first asks for it: wait for that load rather than racing it.
    expect(
      await page.evaluate(async () => {
        await document.fonts.load('600 14px "Plus Jakarta Sans"');
        return document.fonts.check('600 14px "Plus Jakarta Sans"');
      }),
    ).toBe(true);
    await shoot(page, "tracker-ask");
    await page.getByRole("button", { name: "Start tracking" }).click();
    await waitForCall(page, "tracker_dismiss");
    expect(await callsOf(page, "tracking_resolve")).toEqual([{ window: PAGE_WINDOW, choice: "allow" }]);
  });

  it("drags through the commands, and shows a refused region pick", async () => {
    const page = await openPage("tracker.html", { width: 400, height: 232, script: TRACKER });
    await fire(page, "capture:region-request", { reason: "new", window: PAGE_WINDOW });
    const header = page.getByTitle("Drag to move");
    const box = (await header.boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + 25, { steps: 4 });
    await page.mouse.up();
    await waitForCall(page, "tracker_commit_position");
    const moves = (await callsOf(page, "tracker_move")) as { dx: number; dy: number }[];
    expect(moves.reduce((s, m) => s + m.dx, 0)).toBeCloseTo(40, 3);
    await page.getByRole("button", { name: "Draw area" }).click();
    await page.getByRole("alert").getByText("That window is no longer on screen.").waitFor();
    await shoot(page, "tracker-region-error");
  });

  it("follows a media capture", async () => {
    const page = await openPage("tracker.html", { width: 400, height: 232, script: TRACKER });
    await fire(page, "media:capture-state", {
      session_id: "s", material_id: "m", app: "firefox", title: "Lecture 3", source_uri: "https://video.example/w", kind: "video", tier: null,
      phase: "transcribing", seconds_captured: 190, chunks: 4, advert: false, adverts_skipped: 1, reason: null, action: null,
    });
    await page.getByText("Writing this down").waitFor();
    await shoot(page, "tracker-media");
  });
});

describe("hud.html", () => {
  const HUD: CommandScript = {
    hud_present: ok(), hud_dismiss: ok(),
    db_get_due_flashcards: ok([{ id: "f1", material_id: null, prompt: "What does chlorophyll absorb?", answer: "Red and blue light" }]),
    db_record_recall: { error: { kind: "Database", message: "database is locked" } },
  };

  it("confirms a captured highlight", async () => {
    const page = await openPage("hud.html", { width: 360, height: 200, script: HUD });
    expect(await page.title()).toBe("Tessarine HUD");
    await fire(page, "note:captured", { source_text: "Light reactions happen in the thylakoid membranes.", enriching: true });
    await page.getByText("Organising into your notes…").waitFor();
    await waitForCall(page, "hud_present");
    await shoot(page, "hud-capture");
  });

  it("keeps a recall card whose answer was not saved, then records it", async () => {
    const page = await openPage("hud.html", { width: 360, height: 200, script: HUD });
    await page.getByRole("button", { name: "Show next due flashcard" }).click();
    await page.getByRole("button", { name: "Show answer" }).click();
    await page.getByRole("button", { name: "Good" }).click();
    await page.getByRole("alert").getByText("Your answer was not saved: database is locked").waitFor();
    await shoot(page, "hud-recall-not-saved");
    await reply(page, "db_record_recall", ok({ id: "r1" }));
    await page.getByRole("button", { name: "Good" }).click();
    await page.getByRole("button", { name: "Show next due flashcard" }).waitFor();
    expect(await callsOf(page, "db_record_recall")).toEqual([{ flashcardId: "f1", rating: 3 }, { flashcardId: "f1", rating: 3 }]);
  });
});

describe("assess.html", () => {
  const ASSESS: CommandScript = {
    prefs_get: ok({ flashcard_count: 4 }), assess_present: ok(), assess_dismiss: ok(), db_backlog_defer_session: ok(),
    db_get_session_paragraphs: ok([{ id: "p", session_id: "s1", material_id: "m1", page: null, text: "Chlorophyll absorbs red and blue light.", hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false }]),
    ai_generate_flashcards: ok({ status: "ok", data: { cards: [] } }),
    db_create_flashcards: ok([{ id: "f1" }, { id: "f2" }]),
  };
  const REQUEST = { session_id: "s1", pid: 7, app: "firefox", title: "Photosynthesis — Wikipedia" };

  it("turns the session into flashcards, and says when no cards came back", async () => {
    const page = await openPage("assess.html", { width: 380, height: 240, script: { ...ASSESS, ai_generate_flashcards: ok({ status: "ok", data: { cards: [{ front: "Q1", back: "A1" }, { front: "Q2", back: "A2" }] } }) } });
    expect(await page.title()).toBe("Tessarine Assess");
    await fire(page, "overlay:assess-request", REQUEST);
    await page.getByText("Finished Session?").waitFor();
    const heights = (await waitForCall(page, "assess_present")) as { height: number }[];
    expect(heights[0].height).toBeGreaterThan(100);
    await shoot(page, "assess-prompt");
    await page.getByRole("button", { name: "Recall" }).click();
    await page.getByText("2 flashcards ready for review.").waitFor();
    expect(await callsOf(page, "ai_generate_flashcards")).toEqual([{ req: { chunk: "Chlorophyll absorbs red and blue light.", count: 4, material_id: "m1" } }]);
    expect(await callsOf(page, "db_create_flashcards")).toEqual([{ cards: [{ prompt: "Q1", answer: "A1", material_id: "m1" }, { prompt: "Q2", answer: "A2", material_id: "m1" }] }]);
    await shoot(page, "assess-done");

    await reply(page, "ai_generate_flashcards", ok({ status: "ok", data: { cards: [] } }));
    await fire(page, "overlay:assess-request", { ...REQUEST, session_id: "s2" });
    await page.getByRole("button", { name: "Recall" }).click();
    await page.getByText("No flashcards came back for this session — nothing was added.").waitFor();
    expect(await callsOf(page, "db_create_flashcards")).toHaveLength(1);
  });

  it("words a failed generation for the learner", async () => {
    const page = await openPage("assess.html", { width: 380, height: 240, script: { ...ASSESS, ai_generate_flashcards: { error: { kind: "RateLimited", message: "3660" } } } });
    await fire(page, "overlay:assess-request", REQUEST);
    await page.getByRole("button", { name: "Recall" }).click();
    await page.getByRole("alert").getByText("Daily AI quota reached. Resets in 1 hour 1 minute.").waitFor();
    await shoot(page, "assess-error");
  });

  it("asks a signed-out learner to sign in, and opens the main window's Account tab for it", async () => {
    const page = await openPage("assess.html", { width: 380, height: 240, script: { ...ASSESS, ai_generate_flashcards: { error: { kind: "Unauthorized" } }, window_navigate: ok() } });
    await fire(page, "overlay:assess-request", REQUEST);
    await page.getByRole("button", { name: "Recall" }).click();
    await page.getByRole("alert").getByText("Sign in to turn what you read into flashcards.").waitFor();
    // The card grows to hold the offer, and both of its buttons sit inside the window.
    const card = await page.locator(".ov-card").boundingBox();
    await expect.poll(async () => ((await callsOf(page, "assess_present")) as { height: number }[]).at(-1)?.height).toBe(Math.ceil(card!.height + 24));
    for (const name of ["Sign in", "Not now"]) {
      const b = await page.getByRole("button", { name }).boundingBox();
      expect(b!.x + b!.width).toBeLessThanOrEqual(380 + 1);  // a pixel for the rounding
    }
    await shoot(page, "assess-sign-in");
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect.poll(() => callsOf(page, "window_navigate")).toEqual([{ tab: "account" }]);
    expect(await callsOf(page, "assess_dismiss")).toHaveLength(1);
    expect(await callsOf(page, "db_backlog_defer_session")).toEqual([]);
  });
});

describe("region.html", () => {
  const REGION: CommandScript = {
    capture_region_pending: ok({ source: "file:///home/learner/notes.pdf", label: "notes.pdf" }),
    capture_region_set: { error: { kind: "InvalidInput", message: "The area must overlap the document." } },
    capture_region_cancel: ok(),
  };

  it("hands a dragged box to the capture and shows its refusal", async () => {
    const page = await openPage("region.html", { width: 800, height: 600, script: REGION });
    expect(await page.title()).toBe("Tessarine Capture Region");
    await page.getByRole("application", { name: "Draw the area to capture" }).waitFor();
    await page.mouse.move(80, 60);
    await page.mouse.down();
    await page.mouse.move(480, 360, { steps: 5 });
    await shoot(page, "region-drawing");
    await page.mouse.up();
    await page.getByRole("alert").getByText("The area must overlap the document.").waitFor();
    expect(await callsOf(page, "capture_region_set")).toEqual([{ sourceUri: "file:///home/learner/notes.pdf", region: [0.1, 0.1, 0.5, 0.5] }]);
    await shoot(page, "region-refused");

    await reply(page, "capture_region_set", ok({}));
    await page.mouse.move(400, 300);
    await page.mouse.down();
    await page.mouse.move(800, 600, { steps: 3 });
    await page.mouse.up();
    await page.getByText("Getting the page ready…").waitFor();
    expect((await callsOf(page, "capture_region_set"))[1]).toEqual({ sourceUri: "file:///home/learner/notes.pdf", region: [0.5, 0.5, 0.5, 0.5] });
    await page.keyboard.press("Escape");
    await waitForCall(page, "capture_region_cancel");
  });
});

describe("regionframe.html", () => {
  it.each([[400, 90], [400, 300], [640, 900]])("keeps the badge inside a %ix%i window", async (width, height) => {
    const page = await openPage("regionframe.html", { width, height });
    expect(await page.title()).toBe("Tessarine Capture Area");
    const badge = (await page.getByText("Tessarine is capturing this area").boundingBox())!;
    // Inside, to within a pixel either way: the rendering rounds a placement.
    expect(badge.y).toBeGreaterThanOrEqual(-1);
    expect(badge.x).toBeGreaterThanOrEqual(-1);
    expect(badge.y + badge.height).toBeLessThanOrEqual(height + 1);
    expect(badge.x + badge.width).toBeLessThanOrEqual(width + 1);
    expect(await page.evaluate(() => document.scripts.length)).toBe(0);
    if (height === 300) await shoot(page, "regionframe");
  });
});

describe("index.html", () => {
  it("loads under the policy, which refuses an inline script and is seen doing so", async () => {
    const page = await openPage("index.html", { width: 1024, height: 720, script: {} });
    await page.getByRole("navigation", { name: "Navigation" }).getByText("Tessarine", { exact: true }).waitFor();
    const token = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--primary").trim());
    expect(await token()).toBe("#6366f1");
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await token()).toBe("#818cf8");
    expect(await page.evaluate(async () => {
      await document.fonts.load('700 16px "Plus Jakarta Sans"');
      return document.fonts.check('700 16px "Plus Jakarta Sans"');
    })).toBe(true);
    expect(server.requests.some((r) => /plus-jakarta-sans-latin-700-normal.*\.woff2$/.test(r))).toBe(true);
    await page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      document.head.append(s);
    });
    await page.waitForFunction(() => (window as any).__violations.length > 0);
    expect(await page.evaluate(() => [(window as any).__inlineRan ?? false, (window as any).__violations.splice(0)])).toEqual([false, ["script-src-elem inline"]]);
    // The refusal is also logged as a console error; it was the point of this test.
    problems.get(page)!.splice(0);
  });
});
