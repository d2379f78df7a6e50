// The tracking card's state machine under fake time: what it shows, when it hides, how it
// measures and drags.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import type { MediaCaptureState, WindowInfo } from "../../lib/bindings";
import { advance, fire, installShell, stubSize, useFakeTime } from "../../test-support/shell";
import { ACTIVE_HIDE_MS, SETTLED_HIDE_MS, Tracker, WINDOW_CHANGE_HIDE_MS } from "./Tracker";
import { displayHost, duration, mediaView, targetKey } from "./model";

const PAGE: WindowInfo = { app: "firefox", title: "Cells — Wikipedia", pid: 1, source_uri: "https://en.wikipedia.org/wiki/Cell" };
const SAME_SITE: WindowInfo = { ...PAGE, title: "Mitosis", source_uri: "https://en.wikipedia.org/wiki/Mitosis" };
const OTHER: WindowInfo = { app: "code", title: "main.cpp", pid: 2 };
const capture = (over: Partial<MediaCaptureState> = {}): MediaCaptureState => ({
  session_id: "s", material_id: "m", app: "firefox", title: "A talk", source_uri: "https://video.example/watch", kind: "video", tier: null,
  phase: "captions", seconds_captured: 0, chunks: 0, advert: false, adverts_skipped: 0, reason: null, action: null, ...over,
});

let shell: MemoryTransport;
let resize: (s: { width: number; height: number }) => void;

const COMMANDS = ["tracker_present", "tracker_dismiss", "tracker_move", "tracker_commit_position", "tracker_set_compact", "tracking_resolve",
  "tracking_not_now",
  "media_capture_stop", "media_enable_listen_along", "media_open_audio_permission", "capture_region_pick", "capture_region_clear", "capture_mode_set"];

beforeEach(() => {
  useFakeTime();
  resize = stubSize({ width: 352, height: 180 });
  shell = installShell({ prefs_get: { ok: { overlay_compact: false } }, media_capture_state: { ok: null } }, COMMANDS);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  setTransport(null);
});

async function mount() {
  render(<Tracker />);
  await advance();
}
const dismissals = () => shell.callsOf("tracker_dismiss").length;
const card = () => document.querySelector(".ov-card");

describe("tracking card", () => {
  it("stays up for a window of the same site, hides 600 ms after another, and each change pushes the hide back", async () => {
    await mount();
    await fire(shell, "reading:tracking-request", PAGE);
    await fire(shell, "reading:window-changed", SAME_SITE);
    await advance(5000);
    expect(card()).not.toBeNull();
    await fire(shell, "reading:window-changed", OTHER);
    await advance(WINDOW_CHANGE_HIDE_MS - 100);
    await fire(shell, "reading:window-changed", OTHER);
    await advance(WINDOW_CHANGE_HIDE_MS - 100);
    expect(card()).not.toBeNull();
    await advance(100);
    expect(card()).toBeNull();
    expect(dismissals()).toBe(1);
  });

  it("never hides a capture in progress on a window change, but does once it is settled", async () => {
    await mount();
    await fire(shell, "media:capture-state", capture({ phase: "listening" }));
    await fire(shell, "reading:window-changed", OTHER);
    await advance(60_000);
    expect(card()).not.toBeNull();
    await fire(shell, "media:capture-state", capture({ phase: "completed", chunks: 2 }));
    await fire(shell, "reading:window-changed", OTHER);
    await advance(WINDOW_CHANGE_HIDE_MS);
    expect(card()).toBeNull();
  });

  it("hides the active card 6 s after it appeared, not extended by another active window", async () => {
    await mount();
    await fire(shell, "reading:tracking-active", PAGE);
    await advance(4000);
    await fire(shell, "reading:tracking-active", OTHER);
    expect(screen.getByText("main.cpp")).toBeTruthy();
    await advance(ACTIVE_HIDE_MS - 4000 - 1);
    expect(card()).not.toBeNull();
    await advance(1);
    expect(card()).toBeNull();
  });

  it("keeps the active card while the pointer is over it, and gives it its whole time again once the pointer leaves", async () => {
    await mount();
    await fire(shell, "reading:tracking-active", PAGE);
    await advance(ACTIVE_HIDE_MS - 1000);
    fireEvent.pointerEnter(card()!);
    await advance(ACTIVE_HIDE_MS * 3);
    expect(card()).not.toBeNull();
    fireEvent.pointerLeave(card()!);
    await advance(ACTIVE_HIDE_MS - 1);
    expect(card()).not.toBeNull();
    await advance(1);
    expect(card()).toBeNull();
  });

  it.each<[string, () => Promise<void>, boolean]>([
    ["the active card", () => fire(shell, "reading:tracking-active", PAGE), true],
    ["a consent request", () => fire(shell, "reading:tracking-request", PAGE), false],
    ["a capture in progress", () => fire(shell, "media:capture-state", capture()), false],
  ])("a session that ends under %s hides the card and its window only when it is the active card", async (_, show, hides) => {
    await mount();
    await show();
    expect(card()).not.toBeNull();
    const before = dismissals();
    await fire(shell, "reading:session-ended", { session_id: "s1", app: "firefox" });
    expect(card() === null).toBe(hides);
    expect(dismissals() - before).toBe(hides ? 1 : 0);
  });

  it("hides a settled capture 9 s after its last state, but keeps an offer up", async () => {
    await mount();
    await fire(shell, "media:capture-state", capture({ phase: "watching", chunks: 1 }));
    await advance(8000);
    await fire(shell, "media:capture-state", capture({ phase: "watching", chunks: 2 }));
    await advance(SETTLED_HIDE_MS - 1);
    expect(card()).not.toBeNull();
    await advance(1);
    expect(card()).toBeNull();
    await fire(shell, "media:capture-state", capture({ phase: "unavailable", action: "enable-listening" }));
    await advance(60_000);
    expect(screen.getByRole("alertdialog")).toBeTruthy();
  });

  it("answers the newest consent request and hides once the decision is stored", async () => {
    await mount();
    await fire(shell, "reading:tracking-request", PAGE);
    await fire(shell, "reading:tracking-request", OTHER);
    fireEvent.click(screen.getByRole("button", { name: /Start tracking/ }));
    await advance();
    expect(shell.callsOf("tracking_resolve").map((c) => c.args)).toEqual([{ window: OTHER, choice: "allow" }]);
    expect(card()).toBeNull();
    expect(dismissals()).toBe(1);
  });

  // A decision the application refused (the question was answered already) or could not store
  // (the preferences could not be written) never looks like one that was taken.
  it.each<[string, "request" | "active", RegExp, { error: unknown } | { fail: string }, string]>([
    ["refused", "request", /Start tracking/, { error: { kind: "InvalidInput", message: "Tessarine has not asked about this window, so no decision was recorded for it" } },
      "Tessarine has not asked about this window, so no decision was recorded for it"],
    ["not stored", "request", /Never/, { error: { kind: "Internal", message: "preferences could not be written" } },
      "Your choice could not be saved: preferences could not be written"],
    ["lost on the bridge", "active", /Stop tracking/, { fail: "bridge closed" }, "Your choice could not be saved: bridge closed"],
  ])("says so when its decision is %s, and stays up", async (_, shown, name, reply, says) => {
    shell.reply("tracking_resolve", reply);
    await mount();
    await fire(shell, shown === "request" ? "reading:tracking-request" : "reading:tracking-active", PAGE);
    const before = dismissals();
    fireEvent.click(screen.getByRole("button", { name }));
    await advance();
    expect(screen.getByRole("alert").textContent).toBe(says);
    await advance(ACTIVE_HIDE_MS * 2);
    expect(card()).not.toBeNull();
    expect(dismissals()).toBe(before);
    expect(screen.getByRole("button", { name })).not.toHaveProperty("disabled", true);
  });

  it("closes the question on Not now without deciding anything", async () => {
    await mount();
    await fire(shell, "reading:tracking-request", PAGE);
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    await advance();
    expect(shell.callsOf("tracking_not_now").map((c) => c.args)).toEqual([{ window: PAGE }]);
    expect(shell.callsOf("tracking_resolve")).toEqual([]);
    expect(card()).toBeNull();
  });

  it("reports its size plus margins, skipping sizes under 40 and repeats", async () => {
    const observers: (() => void)[] = [];
    vi.stubGlobal("ResizeObserver", class {
      constructor(private cb: () => void) {}
      observe() { observers.push(this.cb); }
      disconnect() {}
    });
    const grow = async (height: number) => {
      resize({ width: 352, height });
      await act(async () => observers.forEach((cb) => cb()));
    };
    await mount();
    await fire(shell, "reading:tracking-request", PAGE);
    await grow(180);
    await grow(10);
    await grow(200.4);
    await grow(200.4);
    expect(shell.callsOf("tracker_present").map((c) => c.args)).toEqual([{ width: 376, height: 204 }, { width: 376, height: 225 }]);
    vi.unstubAllGlobals();
  });

  it("moves once per frame while dragging and stores the place only after a real move", async () => {
    await mount();
    await fire(shell, "reading:tracking-active", PAGE);
    const header = screen.getByTitle("Drag to move");
    fireEvent.pointerDown(header, { button: 0, screenX: 100, screenY: 100, pointerId: 1 });
    fireEvent.pointerMove(header, { screenX: 101, screenY: 100, pointerId: 1 });
    fireEvent.pointerMove(header, { screenX: 102, screenY: 101, pointerId: 1 });
    await advance(20);
    fireEvent.pointerUp(header, { screenX: 102, screenY: 101, pointerId: 1 });
    await advance();
    expect(shell.callsOf("tracker_move").map((c) => c.args)).toEqual([{ dx: 2, dy: 1 }]);
    expect(shell.callsOf("tracker_commit_position")).toHaveLength(0);

    fireEvent.pointerDown(header, { button: 0, screenX: 0, screenY: 0, pointerId: 1 });
    fireEvent.pointerMove(header, { screenX: 10, screenY: -4, pointerId: 1 });
    fireEvent.pointerUp(header, { screenX: 10, screenY: -4, pointerId: 1 });
    await advance(20);
    expect(shell.callsOf("tracker_move").map((c) => c.args).slice(1)).toEqual([{ dx: 10, dy: -4 }]);
    expect(shell.callsOf("tracker_commit_position")).toHaveLength(1);

    fireEvent.pointerDown(header, { button: 2, screenX: 0, screenY: 0, pointerId: 1 });
    fireEvent.pointerMove(header, { screenX: 50, screenY: 0, pointerId: 1 });
    await advance(20);
    expect(shell.callsOf("tracker_move")).toHaveLength(2);
  });

  it("brings the region card back with the picker's refusal, and stays hidden when it opens", async () => {
    shell.reply("capture_region_pick", { error: { kind: "InvalidInput", message: "That window is no longer on screen." } });
    await mount();
    await fire(shell, "capture:region-request", { reason: "reflow", window: PAGE });
    expect(screen.getByText("Redraw the capture area?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Redraw area/ }));
    await advance();
    expect(shell.callsOf("capture_region_pick")[0].args).toEqual({ sourceUri: PAGE.source_uri, label: PAGE.title });
    expect(screen.getByRole("alert").textContent).toBe("That window is no longer on screen.");
    shell.reply("capture_region_pick", { ok: null });
    fireEvent.click(screen.getByRole("button", { name: /Redraw area/ }));
    await advance();
    expect(card()).toBeNull();
  });

  it("finds text automatically for a target without a source by passing null", async () => {
    await mount();
    await fire(shell, "capture:region-request", { reason: "new", window: OTHER });
    fireEvent.click(screen.getByRole("button", { name: "Find text automatically" }));
    await advance();
    expect(shell.callsOf("capture_region_clear")[0].args).toEqual({ sourceUri: null });
    expect(shell.callsOf("capture_mode_set")[0].args).toEqual({ sourceUri: null, mode: "auto" });
    expect(card()).toBeNull();
  });

  it("marks its card, full or pill, as all it draws for the shell", async () => {
    // Without a compositing manager the shell cuts the window to the marked element.
    shell.reply("prefs_get", { ok: { overlay_compact: true } });
    await mount();
    expect(document.querySelector("[data-window-shape]")).toBeNull();
    for (const [event, pill] of [["reading:tracking-request", false], ["reading:tracking-active", true]] as const) {
      await fire(shell, event, PAGE);
      const marked = document.querySelectorAll("[data-window-shape]");
      expect(marked.length).toBe(1);
      expect(marked[0]).toBe(card());
      expect(card()?.classList.contains("ov-card--pill")).toBe(pill);
    }
  });

  it("starts collapsed as stored, offers no toggle on a prompt, and shows a capture already running", async () => {
    shell.reply("prefs_get", { ok: { overlay_compact: true } });
    shell.reply("media_capture_state", { ok: capture({ phase: "transcribing", chunks: 3, seconds_captured: 125 }) });
    await mount();
    expect(card()?.classList.contains("ov-card--pill")).toBe(true);
    expect(screen.getByText("3 sections · 2 min")).toBeTruthy();
    await fire(shell, "reading:tracking-request", PAGE);
    expect(screen.queryByRole("button", { name: /the card/ })).toBeNull();
    await fire(shell, "reading:tracking-active", PAGE);
    fireEvent.click(screen.getByRole("button", { name: "Expand the card" }));
    fireEvent.click(screen.getByRole("button", { name: "Collapse the card" }));
    await advance();
    expect(shell.callsOf("tracker_set_compact").map((c) => c.args)).toEqual([{ compact: false }, { compact: true }]);
  });

  it("keeps busy buttons disabled while a capture action runs and re-enables them after", async () => {
    shell.reply("media_enable_listen_along", { pending: true });
    await mount();
    await fire(shell, "media:capture-state", capture({ phase: "unavailable", action: "enable-listening" }));
    fireEvent.click(screen.getByRole("button", { name: "Listen along" }));
    await advance();
    expect((screen.getByRole("button", { name: "Setting up…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      shell.release("media_enable_listen_along", { ok: null });
    });
    await advance();
    expect((screen.getByRole("button", { name: "Listen along" }) as HTMLButtonElement).disabled).toBe(false);
    expect(card()).not.toBeNull();
  });
});

describe("what the card says", () => {
  it.each<[string, string | null]>([
    ["https://en.wikipedia.org/wiki/Cell", "en.wikipedia.org"],
    ["http://host", "host"],
    ["https:///path", null],
    ["file:///home/a/My%20Notes.pdf", "My Notes.pdf"],
    ["file:///bad%E0%A4%A", "bad%E0%A4%A"],
    ["app://thing", null],
  ])("display host of %s", (uri, host) => expect(displayHost(uri)).toBe(host));

  it("keys windows by consent target, then site, then file, then app", () => {
    expect(targetKey({ ...PAGE, consent: { key: "k", scope: "source" } })).toBe("k");
    expect(targetKey(PAGE)).toBe(targetKey(SAME_SITE));
    expect(targetKey({ ...OTHER, source_uri: "file:///a.pdf" })).toBe("file:///a.pdf");
    expect(targetKey(OTHER)).toBe("code");
  });

  it.each<[number, string]>([[59, "59 sec"], [60, "1 min"], [89, "1 min"], [90, "2 min"], [3600, "1 hr"], [3661, "1 hr 1 min"], [7170, "2 hr"]])(
    "duration of %i s is %s", (s, text) => expect(duration(s)).toBe(text));

  it.each<[Partial<MediaCaptureState>, string, string]>([
    [{ advert: true, phase: "captions" }, "Ad playing — not saved", "An ad is on."],
    [{ phase: "listening", kind: "audio", adverts_skipped: 1 }, "Listening along", "Tessarine is listening to this with you and turning what's said into notes you can revise. 1 ad break left out."],
    [{ phase: "watching", chunks: 1, seconds_captured: 30 }, "Captured", "1 section from 30 sec added to your second memory. Keep watching — you'll be asked to recall it once you're done."],
    [{ phase: "completed", chunks: 0 }, "Nothing new to capture", "You have already captured this one — nothing was added."],
    [{ phase: "unavailable", reason: null }, "Couldn't capture this", "No transcript could be produced for this."],
    [{ phase: "unavailable", reason: "No captions.", action: "enable-listening" }, "Listen to this instead?", "No captions. "],
  ])("media %j", (over, label, note) => {
    const v = mediaView(capture(over));
    expect(v.label).toBe(label);
    expect(v.note.startsWith(note)).toBe(true);
  });
});
