// Every action of the main window whose command fails, over the whole window: the tab says so in
// a sentence with the command's own reason, and the item stays as it was. No button does nothing.

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import { MemoryTransport, type ScriptedReply } from "@tessarine/shell/memory-transport";
import { storeScript } from "../../test-support/mainStore";
import { STORAGE_KEY } from "./settings/sections";
import { Main } from "./Main";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

afterEach(() => {
  cleanup();
  setTransport(null);
  window.location.hash = "";
  window.localStorage.clear();
});

const LOCKED = { error: { kind: "Database", message: "database is locked" } };
// The opener's own sentence for a source it will not open.
const RUNNABLE = { error: { kind: "InvalidInput", message: "the material's source is a program or script and is not opened" } };
const NO_SERVICE = { error: { kind: "Internal", message: "No notification service is running on this desktop, so the test notification could not be shown." } };

const click = async (name: string | RegExp): Promise<void> => {
  fireEvent.click(await screen.findByRole("button", { name }));
};
const tracked = async (tab: RegExp) => {
  fireEvent.click(await screen.findByRole("tab", { name: tab }));
};
const listed = (name: string) => screen.getByText(name, { selector: ".tracked-name" });

interface Row {
  what: string;
  tab: string;
  /** The Settings section to open, when the tab is Settings. */
  section?: string;
  command: string;
  reply: ScriptedReply;
  press: () => Promise<void>;
  said: string;
  /** The item is still there, as it was. */
  stays: () => void | Promise<void>;
}

const ROWS: Row[] = [
  {
    what: "Settings › Tracking: Block",
    tab: "settings",
    section: "tracked-windows",
    command: "tracking_block_app",
    reply: LOCKED,
    press: async () => {
      await tracked(/Allowed/);
      await click("Block");
    },
    said: "Couldn't block evince: database is locked.",
    stays: () => void expect(listed("evince")).toBeTruthy(),
  },
  {
    what: "Settings › Tracking: Forget",
    tab: "settings",
    section: "tracked-windows",
    command: "tracking_forget_app",
    reply: LOCKED,
    press: async () => {
      await tracked(/Allowed/);
      await click("Forget evince");
    },
    said: "Couldn't forget evince: database is locked.",
    stays: () => void expect(listed("evince")).toBeTruthy(),
  },
  {
    what: "Settings › Tracking: clearing a capture area",
    tab: "settings",
    section: "tracked-windows",
    command: "capture_region_clear",
    reply: LOCKED,
    press: () => click("Clear the capture area for Docs"),
    said: "Couldn't clear the capture area: database is locked.",
    stays: () => void expect(listed("Docs")).toBeTruthy(),
  },
  {
    what: "Settings › Tracking: Move the card back",
    tab: "settings",
    section: "tracked-windows",
    command: "tracker_reset_position",
    reply: LOCKED,
    press: () => click("Move the card back"),
    said: "Couldn't move the card back: database is locked.",
    stays: () => void expect(screen.getByRole("button", { name: "Move the card back" })).toBeTruthy(),
  },
  {
    what: "Settings › Notifications: Send test notification without a notification service",
    tab: "settings",
    section: "notifications",
    command: "notify_test",
    reply: NO_SERVICE,
    press: () => click("Send test notification"),
    said: "Couldn't send the test notification: No notification service is running on this desktop, so the test notification could not be shown.",
    stays: () => void expect(screen.queryByText("Sent")).toBeNull(),
  },
  {
    what: "Settings › Watch along: deleting a speech model",
    tab: "settings",
    section: "watch-along",
    command: "media_stt_remove",
    reply: LOCKED,
    press: () => click("Delete the Tiny (English) model"),
    said: "Couldn't delete the Tiny (English) model: database is locked.",
    stays: () => void expect(screen.getByText("Downloaded and ready.")).toBeTruthy(),
  },
  {
    what: "Settings › Flashcards: the retention target",
    tab: "settings",
    section: "flashcards",
    command: "db_set_desired_retention",
    reply: LOCKED,
    press: async () => {
      const slider = await screen.findByRole("slider");
      fireEvent.change(slider, { target: { value: "95" } });
      fireEvent.keyUp(slider, { key: "ArrowRight" });
    },
    said: "Couldn't save your retention target: database is locked.",
    stays: () => void expect(screen.getByText("Target retention — 90%")).toBeTruthy(),
  },
  {
    what: "Home backlog: Later",
    tab: "home",
    command: "db_backlog_defer",
    reply: LOCKED,
    press: () => click("Later"),
    said: "Couldn't put this off until later: database is locked.",
    stays: () => void expect(screen.getByText("Read yesterday, never reviewed")).toBeTruthy(),
  },
  {
    what: "Home backlog: Stop reminding me",
    tab: "home",
    command: "db_backlog_set_muted",
    reply: LOCKED,
    press: () => click("Stop reminding me about Walden"),
    said: "Couldn't stop the reminders: database is locked.",
    stays: () => void expect(screen.getByRole("button", { name: "Later" })).toBeTruthy(),
  },
  {
    what: "Suggestions: Dismiss",
    tab: "recommendations",
    command: "db_dismiss_recommendation",
    reply: LOCKED,
    press: () => click("Dismiss"),
    said: "Couldn't dismiss this suggestion: database is locked.",
    stays: async () => void (await screen.findByText("You read this a week ago.")),
  },
  {
    what: "Suggestions: opening the material",
    tab: "recommendations",
    command: "db_open_material_source",
    reply: RUNNABLE,
    press: () => click("Open material"),
    said: "Couldn't open the source document: the material's source is a program or script and is not opened.",
    stays: () => void expect(screen.getByText("You read this a week ago.")).toBeTruthy(),
  },
  {
    what: "Suggestions: Refresh, the session refused by the server",
    tab: "recommendations",
    command: "ai_refresh_recommendations",
    reply: { ok: { status: "signed_out", count: 0 } },
    press: () => click("Refresh recommendations"),
    said: "Your session has ended, so suggestions were not refreshed. Sign in again to refresh them.",
    stays: () => void expect(screen.queryByText("Suggestions updated.")).toBeNull(),
  },
  {
    what: "Materials: the document view's Open the source",
    tab: "materials",
    command: "db_open_material_source",
    reply: RUNNABLE,
    press: async () => {
      await click("View Walden");
      await click("Open the source");
    },
    said: "Couldn't open the source: the material's source is a program or script and is not opened.",
    stays: () => void expect(screen.getByRole("region", { name: "Document for Walden" })).toBeTruthy(),
  },
  {
    what: "Materials: renaming",
    tab: "materials",
    command: "db_rename_material",
    reply: LOCKED,
    press: async () => {
      await click("Rename Walden");
      fireEvent.change(await screen.findByRole("textbox", { name: "Material name" }), { target: { value: "Walden; or, Life in the Woods" } });
      await click("Save");
    },
    said: "Couldn't rename the material: database is locked.",
    stays: () => void expect((screen.getByRole("textbox", { name: "Material name" }) as HTMLInputElement).value).toBe("Walden; or, Life in the Woods"),
  },
  {
    what: "Assessments: Reference",
    tab: "assessment",
    command: "db_open_material_source",
    reply: RUNNABLE,
    press: () => click("Reference"),
    said: "Couldn't open the reference: the material's source is a program or script and is not opened.",
    stays: () => void expect(screen.getByRole("button", { name: "Continue assessment" })).toBeTruthy(),
  },
  {
    what: "Reflection: a reading's Open source",
    tab: "reflection",
    command: "open_external_url",
    reply: LOCKED,
    press: () => click("Open source"),
    said: "Couldn't open the source: database is locked.",
    stays: () => void expect(screen.getByText("Walden", { selector: ".reflection-material-title" })).toBeTruthy(),
  },
  {
    what: "Flashcards: a card's Open source",
    tab: "flashcards",
    command: "db_open_material_source",
    reply: RUNNABLE,
    press: async () => {
      fireEvent.click(await screen.findByRole("tab", { name: /All cards/ }));
      await click("View answer");
      await click("Open source");
    },
    said: "Couldn't open the source: the material's source is a program or script and is not opened.",
    stays: () => void expect(screen.getByText("Where did Thoreau live?")).toBeTruthy(),
  },
];

describe("an action whose command fails", () => {
  it.each(ROWS.map((r) => [r.what, r] as const))("%s says why, and the item stays", async (_, r) => {
    if (r.section) window.localStorage.setItem(STORAGE_KEY, r.section);
    window.location.hash = `#${r.tab}`;
    const store = new MemoryTransport(storeScript({ [r.command]: r.reply }));
    setTransport(store);
    render(<Main client={new QueryClient({ defaultOptions: { queries: { retry: false } } })} />);
    await r.press();
    await screen.findByText(r.said);
    expect(store.callsOf(r.command)).toHaveLength(1);
    await act(async () => {});
    await r.stays();
  });
});

describe("the tracking request", () => {
  it("says why Allow failed and keeps the request to answer again", async () => {
    window.localStorage.setItem(STORAGE_KEY, "tracked-windows");
    window.location.hash = "#settings";
    const store = new MemoryTransport(storeScript({ tracking_resolve: LOCKED }));
    setTransport(store);
    render(<Main client={new QueryClient({ defaultOptions: { queries: { retry: false } } })} />);
    await screen.findByRole("radiogroup", { name: "Tracking mode" });
    await act(async () => store.fire("reading:tracking-request", { app: "firefox", title: "Walden", pid: 7 }));
    const request = await screen.findByRole("alertdialog", { name: "Track this source?" });
    fireEvent.click(within(request).getByRole("button", { name: "Allow" }));
    await within(request).findByText("Couldn't allow tracking: database is locked.");
    await waitFor(() => expect(within(request).getByRole("button", { name: "Allow" })).toHaveProperty("disabled", false));
    expect(request.isConnected).toBe(true);
  });
});
