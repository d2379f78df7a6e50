// The main window's frame and its own tabs, built and served under the pages' policy, driven
// through a scripted bridge in Debian's chromium: navigation, the due badge, the post-reading
// prompt, signing in and out, a speech-model download; every tab over a failing, a silent and a
// partly failing store; no policy violation, no console error;
// screenshots of Home, Account and Settings in light and dark; a full Home (its first render's
// benchmark runs under `npm run bench`).

import { mkdir } from "node:fs/promises";
import { existsSync } from "node:fs";
import { type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { CommandScript, ScriptedReply } from "../shell/memory-transport";
import { storeScript } from "../test-support/mainStore";
import { FAILING, PARTLY, RAW, STORE_FAILURE, UNANSWERED } from "../test-support/tabStates";
import { BENCH, RUNS, record } from "./bench";
import { ROOT, bundleBridge, focusedName, launchChromium, tabAround } from "./harness";
import { POLICY, serve, type StaticServer } from "./server";

const DIST = `${ROOT}dist`;
const SHOTS = `${ROOT}build/web-screenshots`;

let browser: Browser;
let server: StaticServer;
let bridge: string;
const open: Page[] = [];
const problems = new Map<Page, string[]>();

beforeAll(async () => {
  if (!existsSync(`${DIST}/index.html`)) throw new Error("dist/ is not built: run `npx vite build` first");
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

/** `rest` answers every command the script does not name. */
async function openMain(script: CommandScript, hash = "", size = { width: 1280, height: 860 }, rest?: ScriptedReply): Promise<Page> {
  const page = await browser.newPage({ viewport: size });
  open.push(page);
  const seen: string[] = [];
  problems.set(page, seen);
  page.on("console", (m) => {
    if (m.type() === "error") seen.push(`console error: ${m.text()}`);
  });
  page.on("pageerror", (e) => seen.push(`page error: ${e.message}`));
  const answers = `window.__TESSARINE_TEST_SCRIPT__ = ${JSON.stringify(script)};\nwindow.__TESSARINE_TEST_REST__ = ${JSON.stringify(rest)};`;
  await page.addInitScript({ content: `${answers}\n${bridge}` });
  const response = await page.goto(`${server.origin}/index.html${hash}`);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  return page;
}

async function fire(page: Page, event: string, payload: unknown): Promise<void> {
  await page.waitForFunction((e) => (window as any).__bridge.listenerCount(e) > 0, event);
  await page.evaluate(([e, p]) => (window as any).__bridge.fire(e, p), [event, payload] as const);
}

async function callsOf(page: Page, command: string): Promise<unknown[]> {
  return page.evaluate((c) => (window as any).__bridge.callsOf(c).map((x: { args: unknown }) => x.args ?? null), command);
}

async function waitForCall(page: Page, command: string, n = 1): Promise<unknown[]> {
  await page.waitForFunction(([c, k]) => (window as any).__bridge.callsOf(c).length >= k, [command, n] as const);
  return callsOf(page, command);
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
const SIGNED_OUT = { signed_in: false, email: null, name: null };
const ME = { signed_in: true, email: "ada@example.org", name: "Ada Lovelace" };

const card = (i: number) => ({ id: `f${i}`, material_id: `m${i % 7}`, prompt: `Question ${i}`, answer: `Answer ${i}`, due_at: NOW - 1000, created_at: NOW - i * 1000, updated_at: 0, deleted: false, dirty: false });
const material = (i: number) => ({
  id: `m${i}`, kind: ["web", "pdf", "video", "document"][i % 4], title: `Material ${i}`, source_uri: `https://site${i}.example/page`, content_hash: null,
  source: "system", created_at: NOW - i * DAY, updated_at: NOW - i * 1000, deleted: false, dirty: false,
});
const recall = (i: number) => ({ id: `r${i}`, flashcard_id: `f${i % 40}`, quality: 1 + (i % 4), reviewed_at: NOW - Math.floor(i * 0.6) * 3_600_000, updated_at: 0, deleted: false, dirty: false });

function homeScript(over: CommandScript = {}): CommandScript {
  return {
    "plugin:app|version": ok("1.3.0"),
    auth_status: ok(ME),
    db_count_sessions: ok(48),
    db_get_due_flashcards: ok(Array.from({ length: 14 }, (_, i) => card(i))),
    db_get_all_flashcards: ok(Array.from({ length: 320 }, (_, i) => card(i))),
    db_get_recent_recalls: ok(Array.from({ length: 180 }, (_, i) => recall(i))),
    db_get_materials: ok(Array.from({ length: 26 }, (_, i) => material(i))),
    db_get_streak: ok({ current: 6, best: 11, today_active: false }),
    db_backlog_list: ok([
      { material_id: "m1", title: "The Krebs cycle — Khan Academy", kind: "web", source: "system", last_read_at: NOW - DAY, first_seen_at: NOW - 3 * DAY, reason: "Read 3 days ago, never reviewed", muted: false },
      { material_id: "m2", title: "Lecture 4: Enzymes", kind: "video", source: "system", last_read_at: NOW - 2 * DAY, first_seen_at: NOW - 5 * DAY, reason: "Watched twice", muted: false },
      { material_id: "m3", title: null, kind: "pdf", source: "system", last_read_at: NOW - 4 * DAY, first_seen_at: NOW - 9 * DAY, reason: "Started last week", muted: true },
    ]),
    db_backlog_count: ok(3),
    system_check_permissions: ok("granted"),
    system_check_screen_recording: ok("denied"),
    prefs_get: ok({ flashcard_count: 4 }),
    db_backlog_defer_session: ok(),
    ...over,
  };
}

const PREFS = {
  quiet_hours_enabled: true, quiet_hours_start: 22, quiet_hours_end: 7, allowed_apps: [], notification_style: "hud", push_enabled: true,
  tracking_mode: "ask", media_capture: true, media_transcribe: true, media_stt_model: "base.en", capture_regions: { "https://docs.example": [0.1, 0.1, 0.5, 0.6] },
  source_labels: { "https://docs.example": "Docs" }, capture_modes: { "https://docs.example": "region" },
};
const LISTING = {
  mode: "ask", allowed: [{ app: "evince", title: "Physics notes.pdf" }], blocked: [{ app: "slack", title: null }],
  allowed_sources: [{ key: "https://en.wikipedia.org", display: "Wikipedia" }, { key: "file:///home/ada/Physics%20notes.pdf", display: null }],
  blocked_sources: [{ key: "https://news.example", display: null }],
};
const MODELS = [
  { id: "tiny.en", label: "Tiny (English)", bytes: 77_000_000, ready: true, supported: true },
  { id: "base.en", label: "Base (English)", bytes: 148_000_000, ready: false, supported: true },
];
function settingsScript(over: CommandScript = {}): CommandScript {
  return {
    ...homeScript(),
    prefs_get: ok(PREFS), prefs_set: ok(), tracking_list: ok(LISTING), notifications_permission_status: ok("granted"),
    media_stt_models: ok(MODELS), db_get_fsrs_params: ok({ weights: [], desired_retention: 0.9, fitted_at: null, review_count: 0, log_loss: null, rmse: null, updated_at: 0 }),
    media_stt_download: { pending: true },
    ...over,
  };
}
const USAGE = {
  days: 30, start: "2026-11-16", end: "2026-12-15", total_calls: 143, total_tokens: 412_500,
  series: Array.from({ length: 30 }, (_, i) => ({ date: `2026-${i < 15 ? "11" : "12"}-${String(i < 15 ? 16 + i : i - 14).padStart(2, "0")}`, calls: (i * 7) % 11, tokens: ((i * 7) % 11) * 2900 })),
  breakdown: [{ kind: "flashcards", calls: 80, tokens: 200_000 }, { kind: "assessment", calls: 35, tokens: 150_000 }, { kind: "reflection", calls: 20, tokens: 50_000 }, { kind: "telepathy", calls: 8, tokens: 12_500 }],
};

const activeTab = (page: Page) => page.evaluate(() => document.querySelector(".sidebar-item--active")?.textContent ?? null);

describe("the main window", () => {
  it("opens the tab of the fragment, follows the navigate event, and shows the due badge", async () => {
    const page = await openMain(homeScript({ db_get_due_flashcards: ok(Array.from({ length: 150 }, (_, i) => card(i))) }), "#account");
    await page.getByRole("heading", { name: "Account" }).waitFor();
    expect(await activeTab(page)).toMatch(/^Account/);
    const badge = page.getByLabel("150 cards due for review");
    await badge.waitFor();
    expect(await badge.textContent()).toBe("99+");
    expect(await callsOf(page, "db_get_due_flashcards")).toEqual([{ limit: 200 }]);
    expect(await page.getByText("v1.3.0").count()).toBe(1);

    await fire(page, "navigate", "settings");
    await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
    expect(await activeTab(page)).toMatch(/^Settings/);
    await fire(page, "navigate", "nowhere");
    await page.waitForFunction(() => document.querySelector(".sidebar-item--active") === null);
    expect(await page.evaluate(() => document.getElementById("panel-nowhere")?.childElementCount)).toBe(0);
    await page.getByRole("button", { name: "Home" }).click();
    await page.getByText("150 cards are ready — a quick review keeps your 6-day streak alive. 🔥").waitFor();
    await page.getByRole("button", { name: /^Flashcards/ }).last().click();
    expect(await activeTab(page)).toMatch(/^Flashcards/);
  });

  it("turns a finished reading session into flashcards through the prompt", async () => {
    const page = await openMain(
      homeScript({
        db_get_session_paragraphs: ok([{ id: "p", session_id: "s1", material_id: "m1", page: null, text: "The Krebs cycle oxidises acetyl-CoA.", hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false }]),
        ai_generate_flashcards: ok({ status: "ok", data: { cards: [{ front: "Where does the Krebs cycle run?", back: "In the mitochondrial matrix" }, { front: "Q2", back: "A2" }, { front: "Q3", back: "A3" }] } }),
        db_create_flashcards: ok([{ id: "n1" }, { id: "n2" }, { id: "n3" }]),
      }),
    );
    await page.getByText("Waiting for you").waitFor();
    await fire(page, "reading:session-ended", { session_id: "s1", pid: 9, app: "firefox", title: "Citric acid cycle — Wikipedia" });
    const prompt = page.getByRole("dialog", { name: "Reading finished" });
    await prompt.getByText("Finished Session?").waitFor();
    await shoot(page, "main-assess-prompt");
    await prompt.getByRole("button", { name: "Yes, create flashcards" }).click();
    await prompt.getByText("3 flashcards ready for review.").waitFor();
    expect(await callsOf(page, "ai_generate_flashcards")).toEqual([{ req: { chunk: "The Krebs cycle oxidises acetyl-CoA.", count: 4, material_id: "m1" } }]);
    await prompt.waitFor({ state: "detached" });
  });

  it("says once that the backend ended the session, and its Sign in opens the dialog ready for the e-mail", async () => {
    const page = await openMain(homeScript());
    await page.getByText("Waiting for you").waitFor();
    await reply(page, "auth_status", ok(SIGNED_OUT));
    await fire(page, "auth:changed", { signed_in: false, session_expired: true });
    const notice = page.getByRole("alert").filter({ hasText: "You were signed out. Sign in again to sync and generate." });
    await notice.waitFor();
    expect(await notice.count()).toBe(1);
    await shoot(page, "main-signed-out-notice");
    await notice.getByRole("button", { name: "Sign in" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in" });
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("type") === "email");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
  });

  it("signs in and out from Account, with the usage of the new session", async () => {
    const page = await openMain(homeScript({ auth_status: ok(SIGNED_OUT), auth_login: ok(ME), auth_logout: ok(SIGNED_OUT), cloud_get_usage: ok(USAGE) }), "#account");
    await page.getByText("Sign in to see your AI usage.").waitFor();
    await shoot(page, "main-account-signed-out");
    await page.getByRole("button", { name: "Sign in or create account" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in" });
    await dialog.getByLabel("Email").fill("ada@example.org");
    await dialog.getByLabel("Password").fill("correct horse battery");
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText("ada@example.org").waitFor();
    await page.getByText("telepathy").waitFor();
    expect(await callsOf(page, "auth_login")).toEqual([{ creds: { email: "ada@example.org", password: "correct horse battery" } }]);
    expect(await callsOf(page, "cloud_get_usage")).toEqual([{ days: 30, start: null, end: null }]);
    const bar = page.locator(".usage-bar").nth(10);
    await bar.hover();
    await page.getByRole("status").filter({ hasText: "AI calls" }).waitFor();
    await page.mouse.move(5, 5);
    await shoot(page, "main-account");
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Sign in or create account" }).waitFor();
    expect(await page.getByText("telepathy").count()).toBe(0);
  });

  it("holds the keyboard in the sign-in and feedback dialogs, and gives the focus back to what opened them", async () => {
    const page = await openMain(homeScript({ auth_status: ok(SIGNED_OUT) }), "#account");
    const modal = '[role="dialog"][aria-modal="true"]';

    const signIn = page.getByRole("button", { name: "Sign in or create account" });
    await signIn.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Sign in" });
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("type") === "email");
    await shoot(page, "main-signin-dialog");
    const around = await tabAround(page, modal, 8);
    expect(around.forwards).toEqual(["password field", "Forgot password?", "Need an account?", "Sign in", "Close", "email field", "password field", "Forgot password?"]);
    expect(around.backwards).toEqual(["password field", "email field", "Close", "Sign in", "Need an account?", "Forgot password?", "password field", "email field"]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await focusedName(page)).toBe("Sign in or create account");

    const feedback = page.getByRole("button", { name: "Send Feedback", exact: true });
    await feedback.focus();
    await page.keyboard.press("Enter");
    const form = page.getByRole("dialog", { name: "Send Feedback" });
    await form.waitFor();
    await page.keyboard.type("The map is lovely");
    await shoot(page, "main-feedback-dialog");
    const round = await tabAround(page, modal, 4);
    expect(round.forwards).toEqual(["Cancel", "Send feedback", "Close", "Idea"]);
    expect(round.backwards).toEqual(["Close", "Send feedback", "Cancel", "What did you like, or what could be better?"]);
    await page.keyboard.press("Escape");
    await form.waitFor({ state: "detached" });
    expect(await focusedName(page)).toBe("Send Feedback");
    // Escape keeps what was typed.
    await page.keyboard.press("Enter");
    expect(await form.getByRole("textbox").inputValue()).toBe("The map is lovely");
  });

  it("downloads a speech model with progress, and shows the tracking lists", async () => {
    const page = await openMain(settingsScript(), "#settings");
    await page.getByRole("tab", { name: "Notifications" }).waitFor();
    await shoot(page, "main-settings");
    await page.getByRole("tab", { name: "Tracking" }).click();
    await page.getByRole("tab", { name: /Allowed/ }).click();
    await page.getByText("Physics notes.pdf", { exact: true }).first().waitFor();
    await shoot(page, "main-settings-tracking");
    await page.getByRole("tab", { name: "Watch along" }).click();
    await page.getByText("Not downloaded yet.").waitFor();
    await page.getByRole("button", { name: "Download" }).click();
    await page.getByText("Downloading…", { exact: true }).waitFor();
    await fire(page, "media:model-progress", { id: "base.en", downloaded: 74_000_000, total: 148_000_000, done: false, error: null });
    await page.getByText("Downloading… 50%").waitFor();
    await shoot(page, "main-settings-download");
    await reply(page, "media_stt_models", ok([MODELS[0], { ...MODELS[1], ready: true }]));
    await fire(page, "media:model-progress", { id: "base.en", downloaded: 148_000_000, total: 148_000_000, done: true, error: null });
    await page.evaluate(() => (window as any).__bridge.release("media_stt_download", { ok: { id: "base.en", downloaded: 1, total: 1, done: true, error: null } }));
    await page.getByRole("button", { name: "Delete the Base (English) model" }).waitFor();
    expect(await callsOf(page, "media_stt_download")).toEqual([{ modelId: "base.en" }]);
  });

  it("shows the loading mark, never a figure or \"All clear\", until Home's reads answer", async () => {
    const page = await openMain(homeScript({ db_get_due_flashcards: { pending: true }, db_get_recent_recalls: { pending: true }, db_get_streak: { pending: true } }));
    await page.getByText("Waiting for you").waitFor();
    const ring = page.getByRole("img", { name: "Loading today's reviews" });
    await ring.waitFor();
    expect(await ring.locator(".shimmer").count()).toBeGreaterThan(0);
    const streak = page.getByRole("region", { name: "Streak" });
    expect(await streak.locator(".shimmer").count()).toBeGreaterThan(0);
    const text = (await page.locator("main").textContent()) ?? "";
    expect(text).not.toMatch(/All clear|\d+%|\d+\s*day streak|Review cards today to start/);
    await shoot(page, "main-home-loading");
    for (const [command, value] of [
      ["db_get_due_flashcards", Array.from({ length: 14 }, (_, i) => card(i))],
      ["db_get_recent_recalls", Array.from({ length: 180 }, (_, i) => recall(i))],
      ["db_get_streak", { current: 6, best: 11, today_active: false }],
    ] as const) {
      await page.evaluate(([c, v]) => (window as any).__bridge.release(c, { ok: v }), [command, value] as const);
    }
    await page.getByRole("img", { name: /cards reviewed today/ }).waitFor();
    await streak.getByText("Review today to keep your streak alive!").waitFor();
  });

  it("keeps a render fault in its tab: the sidebar stays, the other tabs work, and Reload reads the tab again", async () => {
    const page = await openMain(homeScript({ db_get_note_folders: ok([]), db_get_notes: ok({}) }), "#notes");
    const fault = page.getByRole("alert").filter({ hasText: "Something went wrong on the Notes tab." });
    await fault.waitFor();
    expect(await page.getByRole("list", { name: "Main navigation" }).getByRole("button").count()).toBe(10);
    await shoot(page, "main-tab-fault");
    await page.getByRole("button", { name: "Home" }).click();
    await page.getByText("Waiting for you").waitFor();
    await page.getByRole("button", { name: /^Notes/ }).click();
    await fault.waitFor();
    const reads = (await callsOf(page, "db_get_notes")).length;
    await reply(page, "db_get_notes", ok([]));
    await fault.getByRole("button", { name: "Reload this tab" }).click();
    await fault.waitFor({ state: "detached" });
    await page.getByRole("button", { name: /New Folder/ }).waitFor();
    expect((await callsOf(page, "db_get_notes")).length).toBeGreaterThan(reads);
    // React reports each fault it caught on the console; those, and only those, are expected here.
    const seen = problems.get(page) ?? [];
    const caught = seen.filter((p) => /^console error: TypeError/.test(p));
    expect(caught.length).toBeGreaterThan(0);
    problems.set(page, seen.filter((p) => !caught.includes(p)));
  });

  // Each text that depends on the desktop, with and without a tray, a notification service and a
  // speech engine (the fuller table is the pages' unit test of the same texts).
  it.each([
    ["a tray, a notification service and a speech engine", ok("main"), "granted", MODELS, ME, {
      Notifications: ["Gentle reminders delivered by your system — even when Tessarine is tucked away in the tray."],
      Tracking: ["Turn it off to keep your screen clear — the same prompts stay in the Tessarine tray menu."],
      "Watch along": ["When there are none, it can listen and write the transcript itself."],
      Home: ["Start reading anything — Tessarine will quietly craft your first flashcards."],
    }],
    ["none of them, signed out", ok(null), "denied", MODELS.map((m) => ({ ...m, supported: false })), SIGNED_OUT, {
      Notifications: [
        "This desktop has no tray, so closing Tessarine's window quits it and the reminders stop.",
        "No notification service is running on this desktop, so Tessarine can't show notifications. Once your desktop runs one, switch this on.",
      ],
      Tracking: ["with no tray on this desktop, the prompts then show only here in Settings, while it is open."],
      "Watch along": ["This build of Tessarine was compiled without on-device transcription, so where there are none it cannot write the transcript itself."],
      Home: ["Start reading anything — sign in, and Tessarine will quietly craft your first flashcards."],
    }],
  ])("says only what is true on a desktop with %s", async (_, tray, permission, models, account, texts) => {
    const page = await openMain(
      settingsScript({
        "plugin:tray|get_by_id": tray, notifications_permission_status: ok(permission), media_stt_models: ok(models), auth_status: ok(account),
        prefs_get: ok({ ...PREFS, push_enabled: false }), db_get_all_flashcards: ok([]), db_get_due_flashcards: ok([]),
      }),
      "#settings",
    );
    const shown = async (where: string) => (await page.locator(where === "Home" ? ".home" : ".settings-panel").innerText()).replace(/\s+/g, " ");
    for (const [where, said] of Object.entries(texts)) {
      if (where === "Home") await page.getByRole("navigation", { name: "Navigation" }).getByRole("button", { name: /^Home/ }).click();
      else await page.getByRole("tab", { name: where }).click();
      for (const text of said) await expect.poll(() => shown(where)).toContain(text);
    }
    expect(await callsOf(page, "plugin:tray|get_by_id")).toContainEqual({ id: "main" });
  });

  it("renders Home and its screenshots", async () => {
    const page = await openMain(homeScript());
    await page.getByText("Waiting for you").waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".shimmer").length === 0);
    // The stat numbers count up for 900 ms.
    await page.waitForFunction(() => [...document.querySelectorAll(".stat-value [title]")].every((e) => e.getAttribute("title") === e.textContent?.replace(/[^0-9]/g, "")));
    await shoot(page, "main-home");
  });
});

// Every tab over the real page's own query cache (which tries a read again before it fails): the
// same tables as the pages' unit tests, here in chromium under the pages' policy.
describe("every tab over a failing, a silent and a partly failing store", () => {
  /** The page's text outside the "Details" disclosures. */
  const sentences = (page: Page) =>
    page.evaluate(() => {
      const copy = document.body.cloneNode(true) as HTMLElement;
      for (const d of copy.querySelectorAll("details")) d.remove();
      return copy.textContent ?? "";
    });
  const tabText = (page: Page) => page.evaluate(() => document.querySelector("main")?.textContent ?? "");
  const settled = (page: Page, where: string) => page.waitForFunction((w) => document.querySelector(`${w} .shimmer`) === null, where);

  it.each(FAILING)("the %s tab says what could not be loaded", async (tab, said, lies) => {
    const page = await openMain({}, `#${tab}`, undefined, STORE_FAILURE);
    await expect.poll(() => sentences(page), { timeout: 60_000 }).toMatch(said);
    await settled(page, "body");
    const text = await sentences(page);
    for (const lie of lies) expect(text).not.toMatch(lie);
    expect(text).not.toContain(RAW);
    expect(await page.getByRole("button", { name: /^Retry$|Check again/ }).count()).toBeGreaterThan(0);
    expect(await page.locator("details").first().textContent()).toContain(`database error: ${RAW}`);
  });

  it.each(UNANSWERED)("the %s tab shows its loading mark and claims nothing while nothing answers", async (tab, lies) => {
    const page = await openMain({}, `#${tab}`, undefined, { pending: true });
    await page.locator("main .shimmer").or(page.locator("main").getByText(/Loading|…/)).first().waitFor();
    const text = await tabText(page);
    for (const lie of lies) expect(text).not.toMatch(lie);
  });

  it.each(PARTLY)("the %s tab without %s says that part could not load, and Retry reads it again", async (tab, _, failing, said, lies) => {
    const script = storeScript();
    for (const c of failing) script[c] = STORE_FAILURE;
    const page = await openMain(script, `#${tab}`);
    await expect.poll(() => tabText(page), { timeout: 60_000 }).toMatch(said);
    await settled(page, "main");
    const text = await tabText(page);
    for (const lie of lies) expect(text).not.toMatch(lie);
    const before: number[] = [];
    for (const c of failing) {
      before.push((await callsOf(page, c)).length);
      await reply(page, c, storeScript()[c]);
    }
    // The Retry beside the sentence; the tab's one Retry when the sentence sits in a card of its own.
    const failure = page.getByRole("alert").filter({ hasText: said });
    const retry = (await failure.count()) > 0 ? failure.getByRole("button", { name: /Retry/ }) : page.locator("main").getByRole("button", { name: /Retry/ });
    await retry.first().click();
    await expect.poll(() => tabText(page)).not.toMatch(said);
    for (const [i, c] of failing.entries()) expect((await callsOf(page, c)).length).toBeGreaterThan(before[i]);
  });
});

const FULL_HOME = homeScript({
  db_get_recent_recalls: ok(Array.from({ length: 1000 }, (_, i) => recall(i))),
  db_get_materials: ok(Array.from({ length: 500 }, (_, i) => material(i))),
});

/** Home shows its counts and backlog with nothing still loading (a script run in the page). */
const HOME_READY = `!!document.querySelector('.stat-card [title="500"]') && !!document.querySelector(".backlog-list") && document.querySelectorAll(".shimmer").length === 0`;

describe("a full Home", () => {
  it("shows 500 materials and the backlog over 1,000 recalls", async () => {
    const page = await openMain(FULL_HOME);
    await page.waitForFunction(HOME_READY);
  });
});

describe.runIf(BENCH)("benchmark", () => {
  it("Home's first render with 1,000 recalls and 500 materials", async (context) => {
    const runs: number[] = [];
    const fromNavigation: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const page = await openMain(FULL_HOME);
      // The first frame at which Home is ready.
      const settled = await page.waitForFunction(`(${HOME_READY}) ? performance.now() : null`, undefined, { polling: "raf" });
      const at = (await settled.jsonValue()) as number;
      const start = await page.evaluate(() => (performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming).domContentLoadedEventEnd);
      runs.push(at - start);
      fromNavigation.push(at);
    }
    record(context, { name: "Home's first render, 1,000 recalls and 500 materials (after the page's scripts ran)", runs, aimMs: 300 });
    record(context, { name: "the same, from navigation start", runs: fromNavigation });
  });
});
