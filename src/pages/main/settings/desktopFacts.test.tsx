// The texts that depend on the desktop, over desktops with and without a tray, a notification
// service and a speech engine: each says only what is true there.

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import type { ScriptedReply } from "@tessarine/shell/memory-transport";
import { installShell } from "../../../test-support/shell";
import { SettingsTab } from "./SettingsTab";
import { STORAGE_KEY } from "./sections";
import { HomeTab } from "../home/HomeTab";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

afterEach(() => {
  cleanup();
  setTransport(null);
  window.localStorage.clear();
});

const TRAY_MENU = "A small card over the page you're reading, to approve tracking or stop it. Turn it off to keep your screen clear — the same prompts stay in the Tessarine tray menu.";
const NO_TRAY_MENU = "A small card over the page you're reading, to approve tracking or stop it. Turn it off to keep your screen clear — with no tray on this desktop, the prompts then show only here in Settings, while it is open.";
const CARD_ONLY = "A small card over the page you're reading, to approve tracking or stop it. Turn it off to keep your screen clear.";
const PUSH_TRAY = "Gentle reminders delivered by your system — even when Tessarine is tucked away in the tray.";
const PUSH_NO_TRAY = "Gentle reminders delivered by your system while Tessarine runs. This desktop has no tray, so closing Tessarine's window quits it and the reminders stop.";
const PUSH_UNKNOWN = "Gentle reminders delivered by your system while Tessarine runs.";
const NO_SERVICE_OFF = "No notification service is running on this desktop, so Tessarine can't show notifications. Once your desktop runs one, switch this on.";
const NO_SERVICE_ON = "No notification service is running on this desktop, so Tessarine can't show notifications until it runs one.";
const LISTENS = "Most videos publish captions, and Tessarine reads those at once. When there are none, it can listen and write the transcript itself. This runs entirely on this computer: no audio and no transcript ever leaves it.";
const CANNOT_LISTEN = "Most videos publish captions, and Tessarine reads those at once. This build of Tessarine was compiled without on-device transcription, so where there are none it cannot write the transcript itself.";
const CAPTIONS_ONLY = "Most videos publish captions, and Tessarine reads those at once.";
const CAPTURES_SPEECH = "When a tracked window is playing a video or a podcast, Tessarine captures what is said instead of the page around it — so a lecture becomes notes, not a sidebar full of recommendations.";
const CAPTURES_CAPTIONS = "When a tracked window is playing a video with captions, Tessarine captures what is said instead of the page around it — so a lecture becomes notes, not a sidebar full of recommendations.";

const model = (supported: boolean) => ({ id: "base.en", label: "Base (English)", bytes: 1, ready: false, supported });
const TRAY: ScriptedReply = { ok: "main" };
const NO_TRAY: ScriptedReply = { ok: null };
const REFUSED: ScriptedReply = { error: "Command plugin:tray|get_by_id not allowed by ACL" };

interface Desktop {
  tray: ScriptedReply;
  permission: string;
  push: boolean;
  models: ScriptedReply;
}
interface Said {
  card: string;
  push: string;
  warning: string | null;
  transcribe: string;
  capture: string;
  /** Whether the transcription switch can be turned on. */
  canTranscribe: boolean;
}

const desktops: Array<[string, Desktop, Said]> = [
  ["a tray, a notification service and a speech engine", { tray: TRAY, permission: "granted", push: true, models: { ok: [model(true)] } },
   { card: TRAY_MENU, push: PUSH_TRAY, warning: null, transcribe: LISTENS, capture: CAPTURES_SPEECH, canTranscribe: true }],
  ["no tray", { tray: NO_TRAY, permission: "granted", push: true, models: { ok: [model(true)] } },
   { card: NO_TRAY_MENU, push: PUSH_NO_TRAY, warning: null, transcribe: LISTENS, capture: CAPTURES_SPEECH, canTranscribe: true }],
  ["no notification service, never switched on", { tray: TRAY, permission: "denied", push: false, models: { ok: [model(true)] } },
   { card: TRAY_MENU, push: PUSH_TRAY, warning: NO_SERVICE_OFF, transcribe: LISTENS, capture: CAPTURES_SPEECH, canTranscribe: true }],
  ["no notification service any more, switched on before", { tray: TRAY, permission: "denied", push: true, models: { ok: [model(true)] } },
   { card: TRAY_MENU, push: PUSH_TRAY, warning: NO_SERVICE_ON, transcribe: LISTENS, capture: CAPTURES_SPEECH, canTranscribe: true }],
  ["a build without speech-to-text", { tray: TRAY, permission: "granted", push: true, models: { ok: [model(false)] } },
   { card: TRAY_MENU, push: PUSH_TRAY, warning: null, transcribe: CANNOT_LISTEN, capture: CAPTURES_CAPTIONS, canTranscribe: false }],
  ["none of the three", { tray: NO_TRAY, permission: "denied", push: false, models: { ok: [] } },
   { card: NO_TRAY_MENU, push: PUSH_NO_TRAY, warning: NO_SERVICE_OFF, transcribe: CANNOT_LISTEN, capture: CAPTURES_CAPTIONS, canTranscribe: false }],
  ["a shell that does not say: the words true either way", { tray: REFUSED, permission: "granted", push: true, models: { error: { kind: "Internal", message: "no answer" } } },
   { card: CARD_ONLY, push: PUSH_UNKNOWN, warning: null, transcribe: CAPTIONS_ONLY, capture: CAPTURES_CAPTIONS, canTranscribe: true }],
];

function mountSettings(d: Desktop) {
  const shell = installShell({
    auth_status: { ok: { signed_in: false, email: null, name: null } },
    prefs_get: { ok: { quiet_hours_enabled: false, quiet_hours_start: 22, quiet_hours_end: 8, allowed_apps: [], notification_style: "hud", push_enabled: d.push, media_capture: true } },
    prefs_set: { ok: null },
    tracking_list: { ok: { mode: "ask", allowed: [], blocked: [], allowed_sources: [], blocked_sources: [] } },
    notifications_permission_status: { ok: d.permission },
    media_stt_models: d.models,
    db_get_fsrs_params: { ok: { desired_retention: 0.9 } },
    "plugin:tray|get_by_id": d.tray,
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SettingsTab subRoute={null} navigate={() => {}} />
    </QueryClientProvider>,
  );
  return shell;
}

/** The description beside a switch. */
const described = (label: string) => screen.getByRole("switch", { name: label }).closest(".toggle-row")!.querySelector(".toggle-desc")!.textContent;

describe("Settings on each desktop", () => {
  it.each(desktops)("%s", async (_, desktop, said) => {
    window.localStorage.setItem(STORAGE_KEY, "notifications");
    const shell = mountSettings(desktop);
    await screen.findByRole("switch", { name: "Push notifications" });
    // Each fact is read before its text is judged.
    await vi.waitFor(() => expect(shell.callsOf("plugin:tray|get_by_id").length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(described("Push notifications")).toBe(said.push));
    if (said.warning) await screen.findByText(said.warning);
    expect(document.querySelector(".settings-warn")?.textContent ?? null).toBe(said.warning);

    fireEvent.click(screen.getByRole("tab", { name: "Tracking" }));
    expect(described("Show the tracking card")).toBe(said.card);

    fireEvent.click(screen.getByRole("tab", { name: "Watch along" }));
    await vi.waitFor(() => expect(shell.callsOf("media_stt_models").length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(described("Transcribe when there are no captions")).toBe(said.transcribe));
    expect(described("Capture what you watch and listen to")).toBe(said.capture);
    expect(screen.getByRole("switch", { name: "Transcribe when there are no captions" })).toHaveProperty("disabled", !said.canTranscribe);
  });

  it("asks for the tray icon by its id, and again when the window comes back to the front", async () => {
    window.localStorage.setItem(STORAGE_KEY, "tracked-windows");
    const shell = mountSettings({ tray: NO_TRAY, permission: "granted", push: true, models: { ok: [] } });
    await vi.waitFor(() => expect(described("Show the tracking card")).toBe(NO_TRAY_MENU));
    expect(shell.callsOf("plugin:tray|get_by_id")[0].args).toEqual({ id: "main" });
    // A panel with a notification area started meanwhile.
    shell.reply("plugin:tray|get_by_id", TRAY);
    fireEvent.focus(window);
    await vi.waitFor(() => expect(described("Show the tracking card")).toBe(TRAY_MENU));
  });
});

describe("Home's first-card message", () => {
  it.each([
    ["signed in", true, "Start reading anything — Tessarine will quietly craft your first flashcards."],
    ["signed out", false, "Start reading anything — sign in, and Tessarine will quietly craft your first flashcards."],
  ])("%s", async (_, signedIn, text) => {
    installShell({
      auth_status: { ok: { signed_in: signedIn, email: signedIn ? "ada@example.org" : null, name: null } },
      db_count_sessions: { ok: 0 }, db_get_due_flashcards: { ok: [] }, db_get_all_flashcards: { ok: [] }, db_get_recent_recalls: { ok: [] },
      db_get_materials: { ok: [] }, db_get_streak: { ok: { current: 0, best: 0, today_active: false } }, db_backlog_list: { ok: [] }, db_backlog_count: { ok: 0 },
      system_check_permissions: { ok: "granted" }, system_check_screen_recording: { ok: "unsupported" },
    });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <HomeTab subRoute={null} navigate={() => {}} />
      </QueryClientProvider>,
    );
    await screen.findByText(text);
  });
});
