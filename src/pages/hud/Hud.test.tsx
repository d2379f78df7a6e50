// The HUD's three cards, their priorities and timers, and the one-card review.

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { advance, fire, installShell, useFakeTime } from "../../test-support/shell";
import { CAPTURE_MS, FAILURE_MS, Hud, RECALL_MS } from "./Hud";

const CARD = { id: "f1", material_id: null, prompt: "What splits water?", answer: "Photosystem II" };
let shell: MemoryTransport;

beforeEach(() => {
  useFakeTime();
  shell = installShell({ db_get_due_flashcards: { ok: [CARD] }, db_record_recall: { ok: { id: "r" } } }, ["hud_present", "hud_dismiss"]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setTransport(null);
});

async function mount() {
  render(<Hud />);
  await advance();
}
async function openRecall() {
  fireEvent.click(screen.getByRole("button", { name: "Show next due flashcard" }));
  await advance();
}
const window = () => shell.calls.map((c) => c.command).filter((c) => c === "hud_present" || c === "hud_dismiss");

// Without a compositing manager the shell cuts the window to the element marked
// data-window-shape: it must be the whole of what each state draws, and the only one.
const drawnPart = () => {
  const marked = document.querySelectorAll("[data-window-shape]");
  expect(marked.length).toBe(1);
  return marked[0];
};

describe("HUD", () => {
  it("marks the whole of what it draws for the shell, in every state", async () => {
    const { container } = render(<Hud />);
    await advance();
    expect(drawnPart()).toBe(container.firstElementChild);
    await fire(shell, "note:captured", { source_text: "kept" });
    expect(drawnPart()).toBe(container.firstElementChild);
    await fire(shell, "note:capture_failed", { message: "No text was selected." });
    expect(drawnPart()).toBe(container.firstElementChild);
    await advance(FAILURE_MS);
    await openRecall();
    expect(drawnPart()).toBe(screen.getByRole("dialog", { name: "What splits water?" }));
  });

  it("says why the capture-area picker did not open, without the highlight's advice", async () => {
    await mount();
    await fire(shell, "capture:region-unavailable", { message: "Tessarine has not read a window yet" });
    expect(screen.getByText("No capture area")).toBeTruthy();
    expect(screen.getByText("Tessarine has not read a window yet")).toBeTruthy();
    expect(screen.queryByText("Select some text, then press the hotkey again")).toBeNull();
    expect(window()).toEqual(["hud_present"]);
    await advance(FAILURE_MS);
    expect(window()).toEqual(["hud_present", "hud_dismiss"]);
  });

  it("confirms a highlight, cut at 140 characters, and hides 3.5 s later", async () => {
    await mount();
    await fire(shell, "note:captured", { source_text: "x".repeat(150), enriching: true });
    expect(screen.getByText(`“${"x".repeat(140)}”`)).toBeTruthy();
    expect(screen.getByText("Organising into your notes…")).toBeTruthy();
    await advance(CAPTURE_MS);
    expect(window()).toEqual(["hud_present", "hud_dismiss"]);
    expect(screen.getByRole("button", { name: "Show next due flashcard" })).toBeTruthy();
  });

  it("lets a failure replace a capture and a capture replace a failure", async () => {
    await mount();
    await fire(shell, "note:captured", { source_text: "kept" });
    await fire(shell, "note:capture_failed", { message: "No text was selected." });
    expect(screen.queryByText("“kept”")).toBeNull();
    expect(screen.getByText("No text was selected.")).toBeTruthy();
    await fire(shell, "note:captured", { source_text: "again" });
    expect(screen.getByText("Saved to your notes")).toBeTruthy();
    await advance(FAILURE_MS);
    expect(window()).not.toContain("hud_dismiss");
  });

  it("keeps a recall card in front of a capture, which is dropped unseen", async () => {
    await mount();
    await openRecall();
    await fire(shell, "note:captured", { source_text: "late" });
    expect(screen.getByRole("dialog", { name: "What splits water?" })).toBeTruthy();
    await advance(CAPTURE_MS);
    expect(window()).toEqual(["hud_present", "hud_present"]);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await advance();
    expect(screen.getByRole("button", { name: "Show next due flashcard" })).toBeTruthy();
    expect(window().at(-1)).toBe("hud_dismiss");
  });

  it("records a rating and closes the card", async () => {
    await mount();
    await openRecall();
    fireEvent.click(screen.getByRole("button", { name: "Show answer" }));
    expect(screen.getByText("Photosystem II")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Good" }));
    await advance();
    expect(shell.callsOf("db_record_recall")[0].args).toEqual({ flashcardId: "f1", rating: 3 });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, unknown]>([
    ["an error reply", { error: { kind: "Database", message: "database is locked" } }],
    ["a bridge failure", { fail: "database is locked" }],
  ])("keeps the card and says the answer was not saved after %s", async (_, reply) => {
    shell.reply("db_record_recall", reply as never);
    await mount();
    await openRecall();
    fireEvent.click(screen.getByRole("button", { name: "Show answer" }));
    fireEvent.click(screen.getByRole("button", { name: "Hard" }));
    await advance();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Your answer was not saved: database is locked");
    shell.reply("db_record_recall", { ok: { id: "r" } });
    fireEvent.click(screen.getByRole("button", { name: "Hard" }));
    await advance();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.callsOf("db_record_recall")).toHaveLength(2);
  });

  it("dismisses an unrated card after 8 s without recording, revealing does not extend it", async () => {
    shell.reply("db_get_due_flashcards", { ok: [{ ...CARD, answer: "" }] });
    await mount();
    await openRecall();
    await advance(RECALL_MS - 1000);
    fireEvent.click(screen.getByRole("button", { name: "Show answer" }));
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["", "Again", "Hard", "Good", "Easy"]);
    await advance(1000);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.callsOf("db_record_recall")).toHaveLength(0);
  });

  it.each<[string, unknown, string]>([
    ["an empty list", { ok: [] }, "No cards are due right now."],
    ["an error", { error: { kind: "Database", message: "database is locked" } }, "Couldn't read your due cards: database is locked."],
    ["a malformed row", { ok: [{ prompt: 1 }] }, "No cards are due right now."],
  ])("the idle card's press answers %s of due cards with why there is no card, for a while", async (_, reply, said) => {
    shell.reply("db_get_due_flashcards", reply as never);
    await mount();
    await openRecall();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window()).toEqual([]);
    expect(screen.getByRole("status").textContent).toBe(said);
    await advance(FAILURE_MS);
    expect(screen.getByRole("status").textContent).toBe("");
  });
});
