// Suggestions: reading payloads, and the cards' actions against a scripted shell.

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../../test-support/shell";
import { SuggestionsTab } from "./SuggestionsTab";
import { priorityInfo, readSuggestion, refreshMessage } from "./suggestions";

afterEach(() => {
  cleanup();
  setTransport(null);
});

const row = (id: string, payload: unknown, kind = "review") => ({ id, kind, payload_json: typeof payload === "string" ? payload : JSON.stringify(payload), created_at: 0, dismissed: false, updated_at: 0, deleted: false, dirty: false });
const ME = { signed_in: true, email: "a@b.c", name: null };

describe("reading suggestions", () => {
  it.each<[unknown, string]>([[9, "Optional"], [5, "Optional"], [0, "Urgent"], [-3, "Urgent"], [2, "High"], [undefined, "Medium"], ["2", "Medium"]])(
    "priority %j is %s",
    (priority, label) => expect(priorityInfo(readSuggestion(row("r", { priority })).priority).label).toBe(label),
  );

  it("reads a payload that is no JSON as a review with the default reason", () => {
    expect(readSuggestion(row("r", "{not json", ""))).toEqual({ id: "r", kind: "review", target: null, reason: "Suggested next step from your learning agent.", priority: 3 });
    expect(readSuggestion(row("r", { reason: "Go" }, "drill")).kind).toBe("drill");
  });

  it.each<[string, number, string]>([
    ["refreshed", 1, "Updated — 1 fresh suggestion based on your latest sessions."],
    ["refreshed", 0, "All caught up — no new suggestions right now. Keep practicing!"],
    ["rate_limited", 0, "Daily AI limit reached. Suggestions will refresh again tomorrow."],
    ["signed_out", 0, "Your session has ended, so suggestions were not refreshed. Sign in again to refresh them."],
    ["an outcome of a later version", 0, "Suggestions updated."],
  ])("refresh outcome %s (%i)", (status, count, text) => expect(refreshMessage({ status, count }).text).toBe(text));
});

function mount(script: Record<string, unknown>) {
  const shell = installShell({ auth_status: { ok: ME }, db_get_materials: { ok: [] }, db_get_recommendations: { ok: [] }, ...script } as never);
  const navigate = vi.fn();
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SuggestionsTab subRoute={null} navigate={navigate} />
    </QueryClientProvider>,
  );
  return { shell, navigate };
}

describe("SuggestionsTab", () => {
  it("asks with the limits in use, navigates, and a reread without a target does nothing", async () => {
    const { shell, navigate } = mount({
      db_get_recommendations: { ok: [row("a", { kind: "drill", reason: "Weak on enzymes", priority: 1 }), row("b", { kind: "reread" })] },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Drill now" }));
    expect(navigate).toHaveBeenCalledWith("flashcards");
    fireEvent.click(screen.getByRole("button", { name: "Open material" }));
    expect(shell.callsOf("db_open_material_source")).toHaveLength(0);
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(shell.callsOf("db_get_recommendations")[0].args).toEqual({ limit: 20 });
    expect(shell.callsOf("db_get_materials")[0].args).toEqual({ limit: 200 });
    expect(screen.getByLabelText(/^Priority: Urgent\./)).toBeTruthy();
  });

  it("restores a card whose dismissal failed", async () => {
    const { shell } = mount({ db_get_recommendations: { ok: [row("a", { reason: "Keep going" })] }, db_dismiss_recommendation: { pending: true } });
    fireEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByText("Keep going")).toBeNull());
    shell.release("db_dismiss_recommendation", { error: { kind: "Database", message: "locked" } });
    await screen.findByText("Keep going");
  });

  it("shows a failed list as a failure with a retry, not as the empty state", async () => {
    const { shell } = mount({ db_get_recommendations: { error: { kind: "Database", message: "disk I/O error" } } });
    await screen.findByText("Couldn't load your suggestions.");
    expect(screen.queryByText(/No suggestions yet/)).toBeNull();
    shell.reply("db_get_recommendations", { ok: [] });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText(/No suggestions yet/);
  });

  it("offers a signed-out learner no refresh but says where suggestions come from, with Sign in", async () => {
    mount({ auth_status: { ok: { signed_in: false, email: null, name: null } } });
    await waitFor(() => expect(screen.queryByText("Loading suggestions…")).toBeNull());
    expect(screen.queryByRole("button", { name: "Refresh recommendations" })).toBeNull();
    expect(screen.queryByText(/No suggestions yet/)).toBeNull();
    await screen.findByText(/Suggestions come from your learning agent on the Tessarine server/);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("dialog", { name: "Sign in" })).toBeTruthy();
  });

  it("refreshes and says how it went", async () => {
    const { shell } = mount({ ai_refresh_recommendations: { ok: { status: "refreshed", count: 3 } } });
    fireEvent.click(await screen.findByRole("button", { name: "Refresh recommendations" }));
    await screen.findByText("Updated — 3 fresh suggestions based on your latest sessions.");
    await waitFor(() => expect(shell.callsOf("db_get_recommendations")).toHaveLength(2));
  });
});
