// The frame of the main window: which tab shows, the due badge, the post-reading prompt and
// the feedback dialog.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { advance, fire, installShell, useFakeTime } from "../../../test-support/shell";
import { fromApp, fromEvent, fromFragment, START, subRouteFor, type Route } from "../navigation";
import { Main } from "../Main";
import { feedbackErrorText } from "./FeedbackDialog";
import { permissionErrorText } from "../home/PermissionCards";
import { usageErrorText } from "../account/usage";
import { claimSession, resetSessionClaimsForTests } from "../../../lib/sessionOnce";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  window.location.hash = "";
});

const client = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });
const SIGNED_IN = { signed_in: true, email: "ada@example.org", name: "Ada Lovelace" };
const BASE = {
  auth_status: { ok: { signed_in: false, email: null, name: null } },
  db_get_due_flashcards: { ok: [] },
  prefs_get: { ok: { flashcard_count: 3 } },
};
const defaults = ["db_backlog_defer_session", "db_count_sessions", "db_get_all_flashcards", "db_get_recent_recalls", "db_get_materials", "db_get_streak", "db_backlog_list", "db_backlog_count", "system_check_permissions", "system_check_screen_recording"];

describe("navigation", () => {
  const at = (tab: string, sub: string | null = null): Route => ({ tab, sub });
  it.each<[string, Route, string, Route]>([
    ["a tab in the fragment", START, "#settings", at("settings")],
    ["an empty fragment", START, "#", START],
    ["no fragment", START, "", START],
    ["an unknown tab in the fragment", START, "#nowhere", at("nowhere")],
  ])("%s", (_, from, hash, to) => expect(fromFragment(from, hash)).toEqual(to));

  it.each<[string, Route, unknown, Route]>([
    ["a known tab", START, "flashcards", at("flashcards")],
    ["an unknown tab", START, "nowhere", at("nowhere")],
    ["an empty text", at("settings"), "", at("")],
    ["a payload that is no text", at("settings"), 42, at("settings")],
    ["a tab, dropping the sub-route", at("flashcards", "all-cards"), "analytics", at("analytics", null)],
    ["the same tab, dropping the sub-route", at("flashcards", "all-cards"), "flashcards", at("flashcards", null)],
  ])("a navigate event with %s", (_, from, payload, to) => expect(fromEvent(from, payload)).toEqual(to));

  it.each<[string, Route, string | null]>([
    ["flashcards/all-cards", at("flashcards", "all-cards"), "all-cards"],
    ["analytics/retention", at("analytics", "retention"), "retention"],
    ["flashcards/retention", at("flashcards", "retention"), null],
    ["home/anything", at("home", "anything"), null],
    ["materials/", at("materials"), null],
    ["account", at("account"), null],
  ])("in-app navigation to %s", (to, route, sub) => {
    expect(fromApp(to)).toEqual(route);
    expect(subRouteFor(route)).toBe(sub);
  });
});

async function mount(script: Record<string, unknown> = {}): Promise<MemoryTransport> {
  const shell = installShell({ ...BASE, ...script } as never, defaults);
  render(<Main client={client()} />);
  await advance(0);
  return shell;
}

describe("the shell", () => {
  beforeEach(() => useFakeTime());

  it("follows the fragment, then the navigate event; an unknown tab marks nothing and the sidebar recovers", async () => {
    window.location.hash = "#account";
    const shell = await mount();
    expect(screen.getByRole("button", { name: "Account" }).getAttribute("aria-current")).toBe("page");
    expect(document.getElementById("panel-account")).not.toBeNull();
    await fire(shell, "navigate", "nowhere");
    expect(document.querySelector("[aria-current=page]")).toBeNull();
    expect(document.getElementById("panel-nowhere")?.childElementCount).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByRole("button", { name: "Settings" }).className).toContain("sidebar-item--active");
  });

  it("opens a tab on a navigate event without the sub-route of the last in-app navigation", async () => {
    window.location.hash = "";
    const shell = await mount({ db_get_all_flashcards: { ok: [] }, db_count_sessions: { ok: 0 }, db_get_materials: { ok: [] } });
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: /^Flashcards.*cards created$/ }));
    expect(screen.getByRole("tab", { name: /All cards/ }).getAttribute("aria-selected")).toBe("true");
    await fire(shell, "navigate", "settings"); // the tray's Settings item
    await fire(shell, "navigate", "flashcards"); // a review reminder was clicked
    expect(screen.getByRole("tab", { name: /Due/ }).getAttribute("aria-selected")).toBe("true");
  });

  it.each<[number, string | null, string]>([
    [0, null, ""],
    [7, "7", "7 cards due for review"],
    [100, "99+", "100 cards due for review"],
    [200, "99+", "200+ cards due for review"],
  ])("%i due cards give the badge %s", async (n, text, label) => {
    const shell = await mount({ db_get_due_flashcards: { ok: Array.from({ length: n }, (_, i) => ({ id: `f${i}` })) } });
    expect(shell.callsOf("db_get_due_flashcards")[0].args).toEqual({ limit: 200 });
    const badge = document.querySelector(".sidebar-badge");
    expect(badge?.textContent ?? null).toBe(text);
    if (text) expect(badge?.getAttribute("aria-label")).toBe(label);
  });
});

describe("AssessPrompt", () => {
  beforeEach(() => {
    useFakeTime();
    resetSessionClaimsForTests();
  });
  const ENDED = { session_id: "s1", pid: 4, app: "firefox", title: "Photosynthesis" };
  const para = { id: "p", session_id: "s1", material_id: "m1", page: null, text: "Chlorophyll absorbs red light.", hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false };

  it("keeps the first of two sessions, creates the cards, and goes after 4000 ms", async () => {
    const shell = await mount({
      auth_status: { ok: SIGNED_IN },
      db_get_session_paragraphs: { ok: [para] },
      ai_generate_flashcards: { ok: { status: "ok", data: { cards: [{ front: "Q", back: "A" }, { front: "Q2", back: "A2" }] } } },
      db_create_flashcards: { ok: [{ id: "a" }, { id: "b" }] },
    });
    await fire(shell, "reading:session-ended", ENDED);
    await fire(shell, "reading:session-ended", { ...ENDED, session_id: "s2", app: "evince" });
    // Changed in Settings after the page opened: the prompt uses the new count.
    shell.reply("prefs_get", { ok: { flashcard_count: 7 } });
    const dialog = screen.getByRole("dialog", { name: "Reading finished" });
    expect(dialog.textContent).toContain("firefox");
    fireEvent.click(screen.getByRole("button", { name: "Yes, create flashcards" }));
    await advance(0);
    expect(shell.callsOf("ai_generate_flashcards")[0].args).toMatchObject({ req: { count: 7, material_id: "m1" } });
    expect(screen.getByRole("status").textContent).toBe("2 flashcards ready for review.");
    await advance(3999);
    expect(screen.queryByRole("dialog", { name: "Reading finished" })).not.toBeNull();
    await advance(1);
    expect(screen.queryByRole("dialog", { name: "Reading finished" })).toBeNull();
  });

  it("keeps a result on screen when the next session ends meanwhile", async () => {
    const shell = await mount({
      auth_status: { ok: SIGNED_IN },
      db_get_session_paragraphs: { ok: [para] },
      ai_generate_flashcards: { ok: { status: "ok", data: { cards: [{ front: "Q", back: "A" }] } } },
      db_create_flashcards: { ok: [{ id: "a" }] },
    });
    await fire(shell, "reading:session-ended", ENDED);
    fireEvent.click(screen.getByRole("button", { name: "Yes, create flashcards" }));
    await advance(0);
    await fire(shell, "reading:session-ended", { ...ENDED, session_id: "s2" });
    expect(screen.getByRole("status").textContent).toBe("1 flashcard ready for review.");
  });

  it("defers the session on Not now, and opens sign-in for a signed-out learner", async () => {
    const shell = await mount();
    await fire(shell, "reading:session-ended", ENDED);
    const actions = screen.getByRole("dialog", { name: "Reading finished" }).querySelectorAll(".assess-prompt-actions button");
    expect([...actions].map((b) => b.textContent)).toEqual(["Yes, create flashcards", "Not now"]);
    fireEvent.click(screen.getByRole("button", { name: "Yes, create flashcards" }));
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
    expect(shell.callsOf("db_get_session_paragraphs")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    expect(shell.callsOf("db_backlog_defer_session")).toEqual([{ command: "db_backlog_defer_session", args: { sessionId: "s1" } }]);
    expect(screen.queryByRole("dialog", { name: "Reading finished" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
  });

  it("leaves a session alone that the assess overlay already took, and closes when it takes the shown one", async () => {
    const shell = await mount({ auth_status: { ok: SIGNED_IN } });
    claimSession("s1"); // the overlay deferred it first
    await fire(shell, "reading:session-ended", ENDED);
    expect(screen.queryByRole("dialog", { name: "Reading finished" })).toBeNull();

    await fire(shell, "reading:session-ended", { ...ENDED, session_id: "s2" });
    expect(screen.getByRole("dialog", { name: "Reading finished" })).toBeTruthy();
    // The overlay's window claims s2: the storage event reaches this window.
    act(() => {
      window.dispatchEvent(
        new StorageEvent("storage", { key: "tessarine-sessions-handled", oldValue: '["s1"]', newValue: '["s1","s2"]' }),
      );
    });
    expect(screen.queryByRole("dialog", { name: "Reading finished" })).toBeNull();
    expect(shell.callsOf("db_backlog_defer_session")).toHaveLength(0);
    expect(shell.callsOf("ai_generate_flashcards")).toHaveLength(0);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["a queued request", { ai_generate_flashcards: { ok: { status: "queued", request_id: "r" } } }, "Queued — your flashcards appear as soon as you're back online."],
    ["a reply without cards", { ai_generate_flashcards: { ok: { status: "ok", data: { cards: [] } } } }, "No flashcards came back for this session — nothing was added."],
    ["an empty session", { db_get_session_paragraphs: { ok: [] } }, "Nothing was captured from this reading session."],
    ["a refusal", { ai_generate_flashcards: { error: { kind: "Backend", message: "The AI service is unavailable." } } }, "The AI service is unavailable."],
    ["a spent quota", { ai_generate_flashcards: { error: { kind: "RateLimited", message: "3660" } } }, "Daily AI quota reached. Resets in 1 hour 1 minute."],
  ])("shows %s, and dismissing it then defers nothing", async (_, script, text) => {
    const shell = await mount({ auth_status: { ok: SIGNED_IN }, db_get_session_paragraphs: { ok: [para] }, ...script });
    await fire(shell, "reading:session-ended", ENDED);
    fireEvent.click(screen.getByRole("button", { name: "Yes, create flashcards" }));
    await advance(0);
    expect(screen.getByRole("dialog", { name: "Reading finished" }).textContent).toContain(text);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(shell.callsOf("db_backlog_defer_session")).toHaveLength(0);
  });
});

describe("account notices", () => {
  beforeEach(() => useFakeTime());
  const notice = () => screen.queryByText("You were signed out. Sign in again to sync and generate.");

  it("tells the learner once when the backend refused to renew the session, until signed in again", async () => {
    const shell = await mount({ auth_status: { ok: SIGNED_IN } });
    await fire(shell, "auth:changed", { signed_in: false }); // a sign-out of the learner's own
    expect(notice()).toBeNull();
    shell.reply("auth_status", { ok: { signed_in: false, email: null, name: null } });
    await fire(shell, "auth:changed", { signed_in: false, session_expired: true });
    expect(notice()?.closest("[role=alert]")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
    shell.reply("auth_status", { ok: SIGNED_IN });
    await fire(shell, "auth:changed", { signed_in: true });
    expect(notice()).toBeNull();
    expect(screen.queryByRole("dialog", { name: "Sign in" })).toBeNull();
  });

  it("opens the sign-in dialog when an overlay asks for it, only while signed out", async () => {
    const shell = await mount({ auth_status: { ok: { signed_in: false, email: null, name: null } } });
    const ask = () => act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "tessarine-sign-in-request", oldValue: null, newValue: "1" }));
    });
    ask();
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    shell.reply("auth_status", { ok: SIGNED_IN });
    await fire(shell, "auth:changed", { signed_in: true });
    ask();
    expect(screen.queryByRole("dialog", { name: "Sign in" })).toBeNull();
  });
});

describe("FeedbackDialog", () => {
  beforeEach(() => useFakeTime());
  it("keeps the form over Escape, sends a rating clicked twice as null, and refuses blanks", async () => {
    const shell = await mount({ feedback_submit: { error: { kind: "Unauthorized" } } });
    fireEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    fireEvent.click(screen.getByRole("radio", { name: "Bug" }));
    fireEvent.click(screen.getByRole("button", { name: "4 stars" }));
    fireEvent.change(screen.getByPlaceholderText("What did you like, or what could be better?"), { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "Send feedback" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    expect(screen.getByRole("radio", { name: "Bug" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "4 stars" }));
    fireEvent.change(screen.getByPlaceholderText("What did you like, or what could be better?"), { target: { value: "  crash on open  " } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send feedback" }));
    });
    expect(shell.callsOf("feedback_submit")[0].args).toEqual({ feedback: { category: "bug", rating: null, message: "crash on open" } });
    expect(screen.getByRole("alert").textContent).toBe("Please sign in to send feedback.");
  });
});

describe("FeedbackDialog sent", () => {
  beforeEach(() => useFakeTime());
  it("thanks the learner, then resets and closes after 2200 ms", async () => {
    const shell = await mount({ feedback_submit: { ok: null } });
    fireEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    fireEvent.click(screen.getByRole("button", { name: "5 stars" }));
    fireEvent.change(screen.getByPlaceholderText("What did you like, or what could be better?"), { target: { value: "Lovely" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send feedback" }));
    });
    expect(shell.callsOf("feedback_submit")[0].args).toEqual({ feedback: { category: "idea", rating: 5, message: "Lovely" } });
    expect(screen.getByRole("status").textContent).toContain("Thanks — your feedback helps us improve Tessarine!");
    await advance(2200);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    expect(screen.getByPlaceholderText("What did you like, or what could be better?")).toHaveProperty("value", "");
  });
});

describe("error texts", () => {
  it.each<[unknown, string]>([
    [{ kind: "Unauthorized" }, "Please sign in to send feedback."],
    [{ kind: "Backend", message: "Feedback is closed." }, "Feedback is closed."],
    [{ kind: "NotFound" }, "Couldn't send feedback. Please try again."],
    [{ kind: "Network", message: "Couldn't connect to server" }, "Can't reach the Tessarine server. Check your connection and try again."],
    ["refused", "Couldn't send feedback. Please try again."],
  ])("feedback refused with %j says %j", (error, text) => expect(feedbackErrorText(error)).toBe(text));

  it.each<[unknown, string]>([
    ["portal gone", "portal gone"],
    [{ kind: "Internal", message: "no bus" }, "no bus"],
    [{ kind: "NotFound" }, '{"kind":"NotFound"}'],
  ])("a failed permission call %j says %j", (error, text) => expect(permissionErrorText(error)).toBe(text));

  it.each<[unknown, string]>([
    [{ kind: "Network", message: "offline" }, "offline"],
    [{ kind: "Unauthorized" }, "Unauthorized"],
    [null, "usage fetch failed"],
  ])("a failed usage query %j says %j", (error, text) => expect(usageErrorText(error)).toBe(text));
});
