// Account: the name, signing out, and the usage card's ranges and figures.

import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../../test-support/shell";
import { AccountTab } from "./AccountTab";
import { barHeight, defaultCustom, kindStyle, parseDay } from "./usage";

afterEach(() => {
  cleanup();
  setTransport(null);
});

const ME = { signed_in: true, email: "ada@example.org", name: "Ada" };
const summary = (over: Record<string, unknown> = {}) => ({
  days: 30, start: "2026-11-16", end: "2026-12-15", total_calls: 12, total_tokens: 34_000,
  series: [{ date: "2026-12-14", calls: 4, tokens: 1000 }, { date: "2026-12-15", calls: 8, tokens: 33_000 }],
  breakdown: [{ kind: "flashcards", calls: 8, tokens: 1 }, { kind: "telepathy", calls: 4, tokens: 1 }],
  ...over,
});

function mount(script: Record<string, unknown>) {
  const shell = installShell({ auth_status: { ok: ME }, cloud_get_usage: { ok: summary() }, ...script } as never);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <AccountTab subRoute={null} navigate={() => {}} />
    </QueryClientProvider>,
  );
  return { shell, client };
}

describe("usage figures", () => {
  it("offers the last 30 calendar days including today, and reads local dates", () => {
    expect(defaultCustom(new Date(2026, 2, 1, 23))).toEqual({ start: "2026-01-31", end: "2026-03-01" });
    expect(parseDay("2026-02-30")).toBeNull();
    expect(parseDay("2026-12-15")?.getDate()).toBe(15);
    expect(barHeight(0, 0)).toBe(2);
    expect(barHeight(5, 10)).toBe(50);
    expect(kindStyle("telepathy")).toEqual({ label: "telepathy", color: "#94a3b8" });
  });
});

describe("AccountTab", () => {
  it("edits the name and signs out, emptying the cache", async () => {
    const { shell, client } = mount({
      auth_update_profile: (args: unknown) => ({ ...ME, name: (args as { update: { name: string | null } }).update.name }),
      auth_logout: { ok: { signed_in: false, email: null, name: null } },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const field = screen.getByRole("textbox", { name: "Name" });
    expect(field).toHaveProperty("value", "Ada");
    fireEvent.change(field, { target: { value: "  Ada King  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Ada King");
    expect(shell.callsOf("auth_update_profile")[0].args).toEqual({ update: { name: "Ada King" } });
    await screen.findByText("AI Usage");
    await waitFor(() => expect(client.getQueryData(["usage", "summary", "preset", 30])).toBeDefined());
    shell.reply("cloud_get_usage", { error: { kind: "Unauthorized" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findByRole("button", { name: "Sign in or create account" });
    await waitFor(() => expect(client.getQueryState(["usage", "summary", "preset", 30])?.fetchStatus).not.toBe("fetching"));
    expect(client.getQueryData(["usage", "summary", "preset", 30])).toBeUndefined();
    expect(screen.getByText("Sign in to see your AI usage.")).toBeTruthy();
  });

  it("says so when sign-out kept changes that could not be sent", async () => {
    const notice = "You are signed out, but some changes could not be sent to your account just now.";
    mount({ auth_logout: { ok: { signed_in: false, email: null, name: null, notice } } });
    fireEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    await screen.findByRole("button", { name: "Sign in or create account" });
    expect(screen.getByRole("status").textContent).toBe(notice);
  });

  it("tells a signed-in learner that the previous account's content is still being removed", async () => {
    const notice = "You are signed in, but the content of the account signed in before you could not be removed from this device yet.";
    mount({ auth_status: { ok: { ...ME, notice } } });
    expect((await screen.findByRole("status")).textContent).toBe(notice);
    expect(screen.getByRole("button", { name: "Sign out" })).toBeTruthy();
  });

  it("keeps the form with the failure's text when a save fails", async () => {
    mount({ auth_update_profile: { error: { kind: "Network", message: "Couldn't connect to server" } } });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Can't reach the Tessarine server. Check your connection and try again.");
    expect(screen.getByRole("textbox", { name: "Name" })).toBeTruthy();
  });

  it("shows no figure until usage answers, and then the failure, never zeros first", async () => {
    const { shell } = mount({ cloud_get_usage: { pending: true } });
    await screen.findByText("AI Usage");
    await waitFor(() => expect(shell.callsOf("cloud_get_usage")).toHaveLength(1));
    expect(document.querySelectorAll(".usage-metric-value")).toHaveLength(0);
    expect(document.querySelectorAll(".usage-metric .shimmer")).toHaveLength(2);
    expect(screen.queryByText("No AI usage in this period yet.")).toBeNull();
    await act(async () => void shell.release("cloud_get_usage", { error: { kind: "Network", message: "down" } }));
    await screen.findByText("Couldn’t load usage right now.");
  });

  it("asks per range; a start after the end selects nothing new", async () => {
    const { shell } = mount({});
    await waitFor(() => expect(shell.callsOf("cloud_get_usage")).toHaveLength(1));
    expect(shell.callsOf("cloud_get_usage")[0].args).toEqual({ days: 30, start: null, end: null });
    fireEvent.click(screen.getByRole("button", { name: "Custom" }));
    await waitFor(() => expect(shell.callsOf("cloud_get_usage")).toHaveLength(2));
    const { start, end } = defaultCustom(new Date());
    expect(shell.callsOf("cloud_get_usage")[1].args).toEqual({ days: 0, start, end });
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "2099-01-01" } });
    expect(screen.getByRole("button", { name: "Custom" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "7D" }));
    await waitFor(() => expect(shell.callsOf("cloud_get_usage")).toHaveLength(3));
    // The next call is the 7-day range's: the backwards range sent nothing in between.
    expect(shell.callsOf("cloud_get_usage")[2].args).toMatchObject({ days: 7 });
    expect(screen.queryByLabelText("From")).toBeNull();
  });

  it("shows a breakdown kind of its own in grey, and all-zero days at 2 %", async () => {
    mount({ cloud_get_usage: { ok: summary({ total_calls: 0, series: [{ date: "2026-12-15", calls: 0, tokens: 0 }] }) } });
    await screen.findByText("No AI usage in this period yet.");
    expect(document.querySelector(".usage-bar")?.getAttribute("height")).toBe("2");
    expect(screen.getByText("telepathy")).toBeTruthy();
  });

  it("offers a retry when usage fails", async () => {
    const { shell } = mount({ cloud_get_usage: { error: { kind: "Network", message: "offline" } } });
    await screen.findByText("Couldn’t load usage right now.");
    shell.reply("cloud_get_usage", { ok: summary() });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("telepathy");
  });
});
