// Turning a session into flashcards: what is sent to the backend, what is stored, and how each
// failure is reported.

import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../test-support/shell";
import { deferSession, flashcardsPerSession, generateCardsForSession, joinParagraphs } from "./backlog";
import { errorKind } from "./errors";

afterEach(() => setTransport(null));

const para = (text: string, material_id: string | null = null) => ({ id: text, session_id: "s", material_id, page: null, text, hash: "", captured_at: 0, updated_at: 0, deleted: false, dirty: false });
const cards = (n: number) => ({ ok: { status: "ok", data: { cards: Array.from({ length: n }, (_, i) => ({ front: `Q${i}`, back: `A${i}` })) } } });

describe("generateCardsForSession", () => {
  it("sends the joined text with the newest material and stores the cards", async () => {
    const shell = installShell({
      db_get_session_paragraphs: { ok: [para("  newest  "), para("   "), para("middle", "m-new"), para("oldest", "m-old")] },
      ai_generate_flashcards: cards(2),
      db_create_flashcards: (args) => (args as { cards: unknown[] }).cards.map((_, i) => ({ id: `f${i}` })),
    });
    await expect(generateCardsForSession("s1", 7)).resolves.toEqual({ kind: "created", count: 2 });
    expect(shell.callsOf("db_get_session_paragraphs")[0].args).toEqual({ sessionId: "s1", limit: 200 });
    expect(shell.callsOf("ai_generate_flashcards")[0].args).toEqual({ req: { chunk: "newest\n\nmiddle\n\noldest", count: 7, material_id: "m-new" } });
    expect(shell.callsOf("db_create_flashcards")[0].args).toEqual({
      cards: [{ prompt: "Q0", answer: "A0", material_id: "m-new" }, { prompt: "Q1", answer: "A1", material_id: "m-new" }],
    });
  });

  it("tells a queued request from one that brought no cards", async () => {
    installShell({ db_get_session_paragraphs: { ok: [para("text")] }, ai_generate_flashcards: { ok: { status: "queued", request_id: "r" } } });
    await expect(generateCardsForSession("s", 5)).resolves.toEqual({ kind: "queued" });
    const shell = installShell({ db_get_session_paragraphs: { ok: [para("text")] }, ai_generate_flashcards: cards(0) });
    await expect(generateCardsForSession("s", 5)).resolves.toEqual({ kind: "created", count: 0 });
    expect(shell.callsOf("db_create_flashcards")).toHaveLength(0);
  });

  it.each<[string, Record<string, unknown>, string, string | null]>([
    ["blank paragraphs", { db_get_session_paragraphs: { ok: [para(" "), para("\n")] } }, "Nothing was captured from this reading session.", null],
    ["a listing error", { db_get_session_paragraphs: { error: { kind: "Database", message: "locked" } } }, "locked", "Database"],
    ["a refusal in plain text", { db_get_session_paragraphs: { error: "command refused" } }, "command refused", null],
    ["a signed-out generation", { db_get_session_paragraphs: { ok: [para("t")] }, ai_generate_flashcards: { error: { kind: "Unauthorized" } } }, "You are not signed in.", "Unauthorized"],
    ["a spent quota", { db_get_session_paragraphs: { ok: [para("t")] }, ai_generate_flashcards: { error: { kind: "RateLimited", message: "3660" } } }, "Daily AI quota reached. Resets in 1 hour 1 minute.", "RateLimited"],
    ["a storing error", { db_get_session_paragraphs: { ok: [para("t")] }, ai_generate_flashcards: cards(1), db_create_flashcards: { error: { kind: "Database", message: "full" } } }, "full", "Database"],
  ])("fails on %s, worded for the learner with the error's kind kept", async (_, script, message, kind) => {
    const shell = installShell(script as never);
    const failure = await generateCardsForSession("s", 5).then(() => null, (e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
    expect(errorKind(failure)).toBe(kind);
    if (message.startsWith("Nothing")) expect(shell.callsOf("ai_generate_flashcards")).toHaveLength(0);
  });
});

describe("helpers", () => {
  it.each<[unknown, number]>([[{ ok: { flashcard_count: 9 } }, 9], [{ ok: { flashcard_count: 0 } }, 5], [{ ok: {} }, 5], [{ error: "no" }, 5]])(
    "flashcardsPerSession with %j is %i",
    async (reply, n) => {
      installShell({ prefs_get: reply as never });
      await expect(flashcardsPerSession()).resolves.toBe(n);
    },
  );

  it("joins trimmed texts and skips malformed rows", () => {
    expect(joinParagraphs([{ text: " a " }, { text: 3 }, null, { text: "b" }])).toBe("a\n\nb");
  });

  it("defers a session without waiting and ignores its failure", async () => {
    const shell = installShell({ db_backlog_defer_session: { error: { kind: "Database", message: "x" } } });
    expect(deferSession("s9")).toBeUndefined();
    await Promise.resolve();
    expect(shell.calls).toEqual([{ command: "db_backlog_defer_session", args: { sessionId: "s9" } }]);
  });
});
