// The assessment prompt's state machine under fake time.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { advance, fire, installShell, stubSize, useFakeTime } from "../../test-support/shell";
import { claimSession, resetSessionClaimsForTests } from "../../lib/sessionOnce";
import { Assess, PROMPT_MS, RESULT_MS } from "./Assess";

const REQUEST = { session_id: "s1", pid: 4, app: "Firefox", title: "  Photosynthesis  " };
const para = (text: string) => ({ text, material_id: "m1" });
let shell: MemoryTransport;
let resize: (s: { width: number; height: number }) => void;

beforeEach(() => {
  resetSessionClaimsForTests();
  useFakeTime();
  resize = stubSize({ width: 376, height: 150 });
  shell = installShell(
    {
      prefs_get: { ok: { flashcard_count: 3 } },
      db_get_session_paragraphs: { ok: [para("What was read")] },
      ai_generate_flashcards: { ok: { status: "ok", data: { cards: [{ front: "Q", back: "A" }, { front: "Q2", back: "A2" }] } } },
      db_create_flashcards: { ok: [{ id: "a" }, { id: "b" }] },
    },
    ["assess_present", "assess_dismiss", "db_backlog_defer_session"],
  );
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  setTransport(null);
});

async function offered() {
  render(<Assess />);
  await advance();
  await fire(shell, "overlay:assess-request", REQUEST);
}

const names = () => shell.calls.map((c) => c.command).filter((c) => c !== "prefs_get" && c !== "assess_present");

describe("assessment prompt", () => {
  it("shows the session and defers it after 30 s without an answer", async () => {
    await offered();
    expect(screen.getByText("Photosynthesis")).toBeTruthy();
    expect(screen.getByText("Firefox")).toBeTruthy();
    await advance(PROMPT_MS - 1);
    expect(names()).toEqual([]);
    await advance(1);
    expect(names()).toEqual(["db_backlog_defer_session", "assess_dismiss"]);
    expect(shell.callsOf("db_backlog_defer_session")[0].args).toEqual({ sessionId: "s1" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each(["Not now", "Dismiss"])("%s defers the session", async (label) => {
    await offered();
    fireEvent.click(screen.getByRole("button", { name: label }));
    await advance();
    expect(names()).toEqual(["db_backlog_defer_session", "assess_dismiss"]);
  });

  it("generates with the stored count, reports the cards and closes 4.5 s later without deferring", async () => {
    await offered();
    fireEvent.click(screen.getByRole("button", { name: "Recall" }));
    await advance();
    expect(shell.callsOf("ai_generate_flashcards")[0].args).toEqual({ req: { chunk: "What was read", count: 3, material_id: "m1" } });
    expect(screen.getByText("2 flashcards ready for review.")).toBeTruthy();
    await advance(RESULT_MS);
    expect(names()).not.toContain("db_backlog_defer_session");
    expect(names().at(-1)).toBe("assess_dismiss");
  });

  it.each<[string, unknown, string]>([
    ["queued", { ok: { status: "queued", request_id: "r1" } }, "Queued — your flashcards appear as soon as you're back online."],
    ["no cards", { ok: { status: "ok", data: { cards: [] } } }, "No flashcards came back for this session — nothing was added."],
    ["an error", { error: { kind: "Backend", message: "model overloaded" } }, "model overloaded"],
    ["an error without text", { error: { kind: "Backend" } }, "Backend"],
    ["a spent quota", { error: { kind: "RateLimited", message: "3660" } }, "Daily AI quota reached. Resets in 1 hour 1 minute."],
  ])("says what happened when the backend answers %s", async (_, reply, text) => {
    shell.reply("ai_generate_flashcards", reply as never);
    await offered();
    fireEvent.click(screen.getByRole("button", { name: "Recall" }));
    await advance();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("asks a signed-out learner to sign in, in the main window on its Account tab", async () => {
    shell.reply("ai_generate_flashcards", { error: { kind: "Unauthorized" } });
    shell.reply("window_navigate", { ok: null });
    await offered();
    fireEvent.click(screen.getByRole("button", { name: "Recall" }));
    await advance();
    expect(screen.getByRole("alert").textContent).toBe("Sign in to turn what you read into flashcards.");
    expect(screen.queryByText(/Unauthorized|not signed in/)).toBeNull();
    await advance(RESULT_MS * 2); // stays up long enough to be answered
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await advance();
    expect(shell.callsOf("window_navigate").map((c) => c.args)).toEqual([{ tab: "account" }]);
    expect(window.localStorage.getItem("tessarine-sign-in-request")).not.toBeNull();
    expect(names().slice(-2)).toEqual(["assess_dismiss", "window_navigate"]);
    expect(names()).not.toContain("db_backlog_defer_session");
  });

  it("ignores a new request while generating, and takes one afterwards", async () => {
    shell.reply("ai_generate_flashcards", { pending: true });
    await offered();
    fireEvent.click(screen.getByRole("button", { name: "Recall" }));
    await advance();
    await fire(shell, "overlay:assess-request", { ...REQUEST, session_id: "s2", title: "Other" });
    expect(screen.getByText("Generating flashcards…")).toBeTruthy();
    await advance(PROMPT_MS * 2);
    expect(names()).toEqual(["db_get_session_paragraphs", "ai_generate_flashcards"]);
    await act(async () => {
      shell.release("ai_generate_flashcards", { ok: { status: "queued", request_id: "q" } });
    });
    await advance();
    expect(screen.getByText("Photosynthesis")).toBeTruthy();
    await fire(shell, "overlay:assess-request", { ...REQUEST, session_id: "s3", title: "Third" });
    expect(screen.getByRole("button", { name: "Recall" })).toBeTruthy();
    expect(screen.getByText("Third")).toBeTruthy();
  });

  it("reports its height plus margins, never below 40 and never the same twice", async () => {
    await offered();
    expect(shell.callsOf("assess_present").map((c) => c.args)).toEqual([{ height: 174 }]);
    resize({ width: 376, height: 10 });
    fireEvent.click(screen.getByRole("button", { name: "Recall" }));
    await advance();
    resize({ width: 376, height: 150.2 });
    await fire(shell, "overlay:assess-request", { ...REQUEST, session_id: "s2" });
    expect(shell.callsOf("assess_present").map((c) => c.args)).toEqual([{ height: 174 }, { height: 175 }]);
  });

  it("drops a malformed request", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    render(<Assess />);
    await advance();
    await fire(shell, "overlay:assess-request", { app: "no session" });
    await fire(shell, "overlay:assess-request", "{not json");
    expect(screen.queryByRole("dialog")).toBeNull();
    await fire(shell, "overlay:assess-request", JSON.stringify(REQUEST));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it("leaves a session alone once the main window acted on it", async () => {
    claimSession("s1");
    await offered();
    expect(screen.queryByRole("dialog")).toBeNull();
    await fire(shell, "overlay:assess-request", { ...REQUEST, session_id: "s2" });
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("acts on a session once: a second request for it after Not now is ignored", async () => {
    await offered();
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    await fire(shell, "overlay:assess-request", REQUEST);
    expect(screen.queryByRole("dialog")).toBeNull();
    await advance(PROMPT_MS);
    expect(shell.callsOf("db_backlog_defer_session")).toHaveLength(1);
  });

  it("closes without acting when another window claims the shown session", async () => {
    await offered();
    await act(async () => {
      claimSession("s1");
      window.dispatchEvent(new StorageEvent("storage", { key: "tessarine-sessions-handled", oldValue: "[]", newValue: '["s1"]' }));
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    await advance(PROMPT_MS);
    expect(names()).toEqual(["assess_dismiss"]);
  });
});
