// Settings: the clamps and key names, and saving changes without reverting what others stored.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import type { ScriptedReply } from "@tessarine/shell/memory-transport";
import { installShell } from "../../../test-support/shell";
import { SettingsTab } from "./SettingsTab";
import { STORAGE_KEY, firstSection, offeredSections } from "./sections";
import { modelState } from "./WatchAlongSection";
import { buildEntries } from "./TrackedSourcesList";
import { cardsPerSession, hourOfField, hourText, keyDisplayName, keyType, requestNoun, retentionNote } from "./settingsModel";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

afterEach(() => {
  cleanup();
  setTransport(null);
  window.localStorage.clear();
});

describe("key display names", () => {
  it.each<[string | null, string | null, string]>([
    [null, "Lecture", "Lecture"],
    [null, null, "(unknown)"],
    ["window:gedit::notes.txt", null, "notes.txt"],
    ["window:gedit::", null, "gedit::"],
    ["window:xterm", null, "xterm"],
    ["window:gedit::notes.txt", "  My notes ", "My notes"],
    ["media:https://video.example/watch?v=1", null, "video.example"],
    ["media:https://video.example/watch?v=1", "Lecture 3", "Lecture 3"],
    ["https://en.wikipedia.org", null, "en.wikipedia.org"],
    ["https://en.wikipedia.org", "Wikipedia", "Wikipedia"],
    ["http://", null, "http://"],
    ["file:///home/ada/Physics%20notes.pdf", null, "Physics notes.pdf"],
    ["file:///home/ada/", "Folder", "Folder"],
    ["file:///home/ada/%E0%A4%A", "Broken", "Broken"],
    ["file:///home/ada/%E0%A4%A", null, "file:///home/ada/%E0%A4%A"],
    ["something-else", null, "something-else"],
  ])("%j labelled %j is shown as %j", (key, label, name) => expect(keyDisplayName(key, label)).toBe(name));

  it.each<[string, string, string | null, string, string]>([
    ["a site with its display text", "https://en.wikipedia.org", "Wikipedia", "Wikipedia", "en.wikipedia.org"],
    ["a site without", "https://en.wikipedia.org", null, "en.wikipedia.org", "https://en.wikipedia.org"],
    ["a document", "file:///home/ada/Physics%20notes.pdf", "Physics notes", "Physics notes", "Physics notes.pdf"],
    ["a video named by its page", "media:https://video.example/watch?v=1", "Lecture 3", "Lecture 3", "video.example"],
    ["a window whose key names it already", "window:gedit::notes.txt", "notes.txt", "notes.txt", "window:gedit::notes.txt"],
  ])("a tracked source, %s, is named by display with its own name as detail", (_, key, display, name, detail) => {
    const listing = { mode: "ask", allowed: [], blocked: [], allowed_sources: [{ key, display }], blocked_sources: [] };
    expect(buildEntries("allowed", {} as never, listing as never).map((e) => [e.name, e.detail])).toEqual([[name, detail]]);
  });

  it.each([["media:x", "media"], ["window:x", "window"], ["file:///a", "document"], ["https://a", "web"], ["http://a", "web"], ["ftp://a", "window"]])("%s is of type %s", (key, type) =>
    expect(keyType(key)).toBe(type),
  );

  it.each<[unknown, string, string]>([
    [{ scope: "media", media_kind: "audio" }, "media", "episode"],
    [{ scope: "media" }, "media", "video"],
    [{ scope: "source" }, "source", "page"],
    [null, "app", "window"],
  ])("a request for %j asks about a %s %s", (consent, scope, noun) => expect(requestNoun(consent as never)).toEqual({ scope, noun }));
});

describe("clamps", () => {
  it.each([["0", 1], ["25", 20], ["", 5], ["abc", 5], ["7", 7], ["-3", 1]])("cards per session %j saves %i", (v, n) => expect(cardsPerSession(v)).toBe(n));
  it.each<[unknown, string]>([[22, "22:00"], [8, "08:00"], [30, "23:00"], [-1, "00:00"], [undefined, "00:00"]])("hour %j is %s", (h, t) => expect(hourText(h)).toBe(t));
  it.each([["22:00", 22], ["7:30", 7], ["", 0], ["xx:00", 0]])("the field %j is hour %i", (v, h) => expect(hourOfField(v)).toBe(h));
  it.each([[93, "Highest recall, but noticeably more reviews each day."], [80, "Fewer reviews, at the cost of forgetting a little more."], [90, "Balanced — the recommended setting for most people."]])(
    "retention %i%%",
    (p, text) => expect(retentionNote(p)).toBe(text),
  );
  it("opens a stored section only when it is offered", () => {
    expect(firstSection("developer", offeredSections(false))).toBe("notifications");
    expect(firstSection("flashcards", offeredSections(false))).toBe("flashcards");
    expect(firstSection("developer", offeredSections(true))).toBe("developer");
  });
  it("states a model", () => {
    const m = { id: "base.en", label: "Base", bytes: 1, ready: false, supported: true };
    expect(modelState(m, { id: "base.en", downloaded: 50, total: 200, done: false, error: null })).toBe("Downloading… 25%");
    expect(modelState(m, { id: "base.en", downloaded: 0, total: 0, done: false, error: null })).toBe("Downloading…");
    expect(modelState({ ...m, supported: false }, null)).toBe("Not available in this build.");
  });
});

/** A shell whose stored preferences change the way the application's commands change them. */
function shellWithStore(initial: Record<string, unknown>) {
  let stored: Record<string, unknown> = { ...initial };
  const listing = () => ({
    mode: "ask", allowed: [], blocked: [], allowed_sources: [],
    blocked_sources: ((stored.blocked_sources as string[]) ?? []).map((key) => ({ key, display: null })),
  });
  const shell = installShell({
    auth_status: { ok: { signed_in: false, email: null, name: null } },
    prefs_get: () => structuredClone(stored),
    prefs_set: (args) => {
      stored = structuredClone((args as { prefs: Record<string, unknown> }).prefs);
      return null;
    },
    tracking_list: () => listing(),
    tracking_block_source: (args) => {
      const key = (args as { source: string }).source;
      stored = { ...stored, allowed_sources: ((stored.allowed_sources as string[]) ?? []).filter((k) => k !== key), blocked_sources: [...((stored.blocked_sources as string[]) ?? []), key] };
      return listing();
    },
    notifications_permission_status: { ok: "granted" },
    notifications_request_permission: { ok: "denied" },
    media_stt_models: { ok: [] },
    db_get_fsrs_params: { ok: { desired_retention: 0.9 } },
  });
  return { shell, stored: () => stored, setStored: (s: Record<string, unknown>) => (stored = s) };
}

function mount() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SettingsTab subRoute={null} navigate={() => {}} />
    </QueryClientProvider>,
  );
}

const BASE = { quiet_hours_enabled: false, quiet_hours_start: 22, quiet_hours_end: 8, allowed_apps: [], notification_style: "hud", push_enabled: true, last_review_notified_at: 1700 };

describe("SettingsTab saving", () => {
  beforeEach(() => window.localStorage.setItem(STORAGE_KEY, "tracked-windows"));

  it("writes only the learner's change over what the tray, a region pick and the scheduler stored meanwhile", async () => {
    const store = shellWithStore({ ...BASE, allowed_sources: ["https://news.example"] });
    mount();
    await screen.findByRole("switch", { name: "Show the tracking card" });
    // Meanwhile, elsewhere: a source is blocked, a region is drawn, a nudge fired.
    store.setStored({
      ...store.stored(),
      blocked_sources: ["https://news.example"],
      allowed_sources: [],
      capture_regions: { "https://docs.example": [0, 0, 0.5, 0.5] },
      last_review_notified_at: 9999,
    });
    fireEvent.click(screen.getByRole("switch", { name: "Show the tracking card" }));
    await screen.findByText("Saved");
    expect(store.stored()).toMatchObject({
      tracking_overlay: false,
      blocked_sources: ["https://news.example"],
      allowed_sources: [],
      capture_regions: { "https://docs.example": [0, 0, 0.5, 0.5] },
      last_review_notified_at: 9999,
    });
  });

  it("blocks a source from the list, then a toggle leaves it blocked", async () => {
    const store = shellWithStore({ ...BASE });
    store.setStored({ ...store.stored(), allowed_sources: ["https://news.example"] });
    const allowedListing = { mode: "ask", allowed: [], blocked: [], allowed_sources: [{ key: "https://news.example", display: null }], blocked_sources: [] };
    store.shell.reply("tracking_list", { ok: allowedListing });
    mount();
    fireEvent.click(await screen.findByRole("tab", { name: /Allowed/ }));
    const row = (await screen.findByText("news.example", { selector: ".tracked-name" })).closest("li")!;
    fireEvent.click(within(row).getByRole("button", { name: "Block" }));
    await waitFor(() => expect(store.stored().blocked_sources).toEqual(["https://news.example"]));
    fireEvent.click(screen.getByRole("switch", { name: "Outline the area while capturing" }));
    await screen.findByText("Saved");
    expect(store.stored()).toMatchObject({ blocked_sources: ["https://news.example"], allowed_sources: [], capture_region_outline: false });
  });

  it("saves push notifications off when the system refuses them, with the blocked hint", async () => {
    window.localStorage.setItem(STORAGE_KEY, "notifications");
    const store = shellWithStore({ ...BASE, push_enabled: false });
    mount();
    fireEvent.click(await screen.findByRole("switch", { name: "Push notifications" }));
    await screen.findByText(/No notification service is running on this desktop/);
    expect(screen.queryByText(/blocked by your operating system|tucked away in the tray/)).toBeNull();
    await screen.findByText("Saved");
    expect(store.stored().push_enabled).toBe(false);
    expect(screen.getByRole("switch", { name: "Review reminders" })).toHaveProperty("disabled", true);
  });

  it.each<[string, string, () => HTMLElement, (el: HTMLElement) => unknown, unknown]>([
    ["a radio choice", "recall-style", () => screen.getByRole("radio", { name: /None/ }), (el) => (el as HTMLInputElement).checked, false],
    ["a switch", "notifications", () => screen.getByRole("switch", { name: "Review reminders" }), (el) => el.getAttribute("aria-checked"), "true"],
  ])("%s whose save failed goes back and says why", async (_, section, control, state, before) => {
    window.localStorage.setItem(STORAGE_KEY, section);
    const store = shellWithStore({ ...BASE });
    store.shell.reply("prefs_set", { error: { kind: "Internal", message: "disk full" } });
    mount();
    await screen.findByText("About & updates");
    expect(state(control())).toEqual(before);
    fireEvent.click(control());
    await screen.findByText("Couldn't save this change: disk full.");
    expect(state(control())).toEqual(before);
    expect(store.stored()).toEqual({ ...BASE });
  });

  it("describes quiet hours and clamps cards per session", async () => {
    window.localStorage.setItem(STORAGE_KEY, "flashcards");
    const store = shellWithStore({ ...BASE, quiet_hours_enabled: true });
    mount();
    const field = await screen.findByLabelText("Cards per session");
    fireEvent.change(field, { target: { value: "25" } });
    await waitFor(() => expect(store.stored().flashcard_count).toBe(20));
    fireEvent.change(field, { target: { value: "" } });
    await waitFor(() => expect(store.stored().flashcard_count).toBe(5));
    await screen.findByText("Target retention — 90%");
    fireEvent.click(screen.getByRole("tab", { name: "Notifications" }));
    expect(screen.getByText("No notifications from 22:00 to 08:00.")).toBeTruthy();
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe("notifications");
  });
});

describe("a tracking request", () => {
  const request = { app: "firefox", title: "Photosynthesis", pid: 7, source_uri: "https://en.wikipedia.org/wiki/Photosynthesis", consent: { key: "https://en.wikipedia.org", scope: "source" } };

  /** Settings open on another section when the engine asks about `request`: its dialog. */
  async function asked(command: string, reply: ScriptedReply) {
    window.localStorage.setItem(STORAGE_KEY, "flashcards");
    const store = shellWithStore({ ...BASE });
    store.shell.reply(command, reply);
    mount();
    await screen.findByLabelText("Cards per session");
    await waitFor(() => expect(store.shell.listenerCount("reading:tracking-request")).toBe(1));
    store.shell.fire("reading:tracking-request", request);
    return { store, dialog: await screen.findByRole("alertdialog", { name: "Track this source?" }) };
  }

  it("leads the Tracking section and is answered with the window", async () => {
    const { store, dialog } = await asked("tracking_resolve", { ok: { mode: "ask", allowed: [], blocked: [], allowed_sources: [{ key: "https://en.wikipedia.org", display: "Wikipedia" }], blocked_sources: [] } });
    expect(within(dialog).getByText("Track this page?")).toBeTruthy();
    expect(within(dialog).getByText(/Approving will track all pages on en\.wikipedia\.org/)).toBeTruthy();
    expect(within(dialog).getAllByRole("button").map((b) => b.textContent)).toEqual(["Allow", "Never", "Later"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Allow" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(store.shell.callsOf("tracking_resolve")[0].args).toEqual({ window: request, choice: "allow" });
  });

  it("is put off with Later, which closes the question in the application without deciding", async () => {
    const { store, dialog } = await asked("tracking_not_now", { ok: { mode: "ask", allowed: [], blocked: [], allowed_sources: [], blocked_sources: [] } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Later" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(store.shell.callsOf("tracking_not_now").map((c) => c.args)).toEqual([{ window: request }]);
    expect(store.shell.callsOf("tracking_resolve")).toEqual([]);
  });
});

describe("the test notification", () => {
  it.each<[string, unknown, string | null, string | null]>([
    ["shown by the desktop", { ok: null }, "Sent", null],
    ["refused by the desktop", { error: { kind: "Internal", message: "No notification server on this desktop." } }, null, "Couldn't send the test notification: No notification server on this desktop."],
    ["lost on the bridge", { fail: "bridge gone" }, null, "Couldn't send the test notification: bridge gone"],
  ])("%s says so", async (_, reply, sent, error) => {
    window.localStorage.setItem(STORAGE_KEY, "notifications");
    const store = shellWithStore({ ...BASE });
    store.shell.reply("notify_test", reply as never);
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Send test notification" }));
    await waitFor(() => expect(store.shell.callsOf("notifications_permission_status").length).toBeGreaterThan(1));
    await waitFor(() => expect(screen.getByRole("button", { name: "Send test notification" })).toHaveProperty("disabled", false));
    expect(screen.queryByText("Sent")?.textContent?.trim() ?? null).toBe(sent);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(error);
  });
});

describe("failed reads of the consent listing and the speech models", () => {
  it("are said in their sections with a retry, never as empty lists", async () => {
    window.localStorage.setItem(STORAGE_KEY, "tracked-windows");
    const { shell } = shellWithStore({ ...BASE, media_transcribe: true });
    shell.reply("tracking_list", { error: { kind: "Internal", message: "consent lists unreadable" } });
    shell.reply("media_stt_models", { error: { kind: "Internal", message: "models folder unreadable" } });
    mount();
    fireEvent.click(await screen.findByRole("tab", { name: /Allowed/ }));
    await screen.findByText("Couldn't load the apps and sites you allowed and blocked.");
    expect(screen.queryByText("No approved sources yet.")).toBeNull();
    expect(screen.getByRole("tab", { name: /Allowed/ }).textContent).toContain("—");
    shell.reply("tracking_list", { ok: { mode: "ask", allowed: [{ app: "evince", title: "Physics notes.pdf" }], blocked: [], allowed_sources: [], blocked_sources: [] } });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("evince");

    fireEvent.click(screen.getByRole("tab", { name: "Watch along" }));
    await screen.findByText("Couldn't load the speech models.");
    shell.reply("media_stt_models", { ok: [{ id: "base.en", label: "Balanced (57 MB)", bytes: 1, ready: false, supported: true }] });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("Balanced (57 MB)");
  });
});

describe("a failed read of the preferences", () => {
  it("is shown with a retry instead of loading for ever", async () => {
    const store = shellWithStore({ ...BASE });
    store.shell.reply("prefs_get", { error: { kind: "Internal", message: "prefs.json is unreadable" } });
    mount();
    await screen.findByText("Couldn't load your preferences.");
    expect(screen.getByText("internal error: prefs.json is unreadable").closest("details")).not.toBeNull();
    store.shell.reply("prefs_get", { ok: { ...BASE } });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("Customise how Tessarine works for you.");
  });
});
