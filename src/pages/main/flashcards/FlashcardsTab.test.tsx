// The Flashcards tab over a scripted shell: a session by keys, a failed record moving on.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { installShell } from "../../../test-support/shell";
import { FlashcardsTab } from "./FlashcardsTab";

const card = (id: string, prompt: string, material_id: string | null = "m1") => ({
  id, material_id, prompt, answer: `answer of ${prompt}`, ease: 2.5, stability: 3.25, difficulty: 5, interval_days: 1,
  repetitions: 1, due_at: 0, last_reviewed_at: null, created_at: 0, updated_at: 0, deleted: false, dirty: false,
});
const CARDS = [card("c1", "First?"), card("c2", "Second?"), card("c3", "Third?")];
let shell: MemoryTransport;

function mount(script: Record<string, object> = {}) {
  shell = installShell({
    db_get_due_flashcards: { ok: CARDS },
    db_get_all_flashcards: { ok: CARDS },
    db_get_materials: { ok: [] },
    auth_status: { ok: { signed_in: true, email: "a@b.c", name: null } },
    db_record_recall: { ok: { id: "r" } },
    ai_note_signal: { ok: { triggered: false } },
    ...(script as Record<string, never>),
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <FlashcardsTab subRoute={null} navigate={() => {}} />
    </QueryClientProvider>,
  );
}

const key = (code: string, k: string) => act(() => void fireEvent.keyDown(window, { code, key: k }));

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("FlashcardsTab", () => {
  it("reviews the due cards by keys and completes with the tally", async () => {
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Start review session" }));
    expect(screen.getByText("1 / 3")).toBeTruthy();
    await key("Digit3", "3");
    expect(shell.callsOf("db_record_recall")).toHaveLength(0);
    for (const rating of ["3", "4", "2"]) {
      await key("Space", " ");
      await key(`Digit${rating}`, rating);
      await waitFor(() => expect(shell.callsOf("db_record_recall").at(-1)?.args).toMatchObject({ rating: Number(rating) }));
    }
    await screen.findByText("Session complete!");
    expect(screen.getByText(/You reviewed 3 cards with 67% strong recall/)).toBeTruthy();
    expect(shell.callsOf("db_record_recall").map((c) => c.args)).toEqual([
      { flashcardId: "c1", rating: 3 },
      { flashcardId: "c2", rating: 4 },
      { flashcardId: "c3", rating: 2 },
    ]);
    await waitFor(() => expect(shell.callsOf("ai_note_signal")).toHaveLength(3));
  });

  it("moves on when an answer cannot be recorded, says so, and offers the card again", async () => {
    let n = 0;
    mount({
      db_record_recall: () => {
        n++;
        return n === 2 ? Promise.reject({ kind: "Database", message: "database is locked" }) : { id: `r${n}` };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Start review session" }));
    for (let i = 0; i < 2; i++) {
      await key("Enter", "Enter");
      fireEvent.click(screen.getByRole("button", { name: /Good/ }));
      await screen.findByText(`${i + 2} / 3`);
    }
    expect(screen.getByRole("alert").textContent).toBe("Failed to record — database is locked. That answer was not saved; the card stays due.");
    expect(screen.getByText("Third?")).toBeTruthy();
    await key("Space", " ");
    fireEvent.click(screen.getByRole("button", { name: /Easy/ }));
    await screen.findByText(/You reviewed 2 cards with 100% strong recall/);
    expect(screen.getByText("1 answer could not be saved — that card stays due.")).toBeTruthy();
    await waitFor(() => expect(shell.callsOf("ai_note_signal")).toHaveLength(2));

    fireEvent.click(screen.getByRole("button", { name: "Review it again" }));
    expect(screen.getByText("1 / 1")).toBeTruthy();
    expect(screen.getByText("Second?")).toBeTruthy();
  });

  it("hides the material filter with cards of one material, and sends no signal when signed out", async () => {
    mount({ auth_status: { ok: { signed_in: false, email: null, name: null } } });
    fireEvent.click(await screen.findByRole("button", { name: "Start review session" }));
    expect(screen.queryByText("Material")).toBeNull();
    await key("Space", " ");
    await key("Digit1", "1");
    await screen.findByText("2 / 3");
    expect(shell.callsOf("ai_note_signal")).toHaveLength(0);
  });

  it.each<[string, Record<string, object>, string[]]>([
    ["while the lists load", { db_get_due_flashcards: { pending: true }, db_get_all_flashcards: { pending: true } }, ["…", "…", "…", "…"]],
    ["with no cards at all", { db_get_due_flashcards: { ok: [] }, db_get_all_flashcards: { ok: [] } }, ["0", "0", "0", "0"]],
    ["with a list that failed", { db_get_due_flashcards: { ok: [] }, db_get_all_flashcards: { error: { kind: "Database", message: "locked" } } }, ["0", "—", "0", "—"]],
  ])("counts the same in the stats and the view switch %s", async (_, script, shown) => {
    mount(script);
    const counts = () => [...document.querySelectorAll(".stat-card__value, .fc-view__count")].map((e) => e.textContent);
    if (shown[0] !== "…") await waitFor(() => expect(counts()).not.toContain("…"));
    expect(counts()).toEqual(shown);
  });

  it("says when the due cards cannot be loaded", async () => {
    mount({ db_get_due_flashcards: { error: { kind: "Database", message: "disk I/O error" } } });
    expect(await screen.findByText("Failed to load due cards.")).toBeTruthy();
    expect(screen.getByText("database error: disk I/O error").closest("details")).not.toBeNull();
  });
});
