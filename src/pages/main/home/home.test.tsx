// Home: the hero's wording, the derived counts, and the tab against a scripted shell.

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../../../test-support/shell";
import { averageRecall, CARDS_UNREAD, dayOfYear, displayName, greeting, heroMessage, milestone, momentum, quoteOfTheDay, QUOTES, reviewedToday, ringShare } from "./homeModel";
import { HomeTab } from "./HomeTab";

afterEach(() => {
  cleanup();
  setTransport(null);
});

const NOW = new Date(2026, 11, 15, 14, 30);
const recall = (at: number, quality = 3) => ({ id: String(at), flashcard_id: "f", quality, reviewed_at: at, updated_at: at, deleted: false, dirty: false });
const today = (h: number) => new Date(2026, 11, 15, h).getTime();
const daysAgo = (d: number, h = 12) => new Date(2026, 11, 15 - d, h).getTime();

describe("the hero", () => {
  it.each([[0, "Good night"], [4, "Good night"], [5, "Good morning"], [11, "Good morning"], [12, "Good afternoon"], [16, "Good afternoon"], [17, "Good evening"], [23, "Good evening"]])(
    "at %i h says %s",
    (h, text) => expect(greeting(h)).toBe(text),
  );

  it.each<[string | null, string | null, string | null]>([
    ["  Ada  Lovelace ", "x@y.z", "Ada"],
    [null, "ada.LOVELACE@example.org", "Ada.LOVELACE"],
    ["   ", "bob@example.org", "Bob"],
    [null, null, null],
    [null, "@example.org", null],
  ])("name %j, e-mail %j greet %j", (name, email, shown) => expect(displayName({ name, email })).toBe(shown));

  const streak = (current: number, today_active: boolean) => ({ current, today_active });
  it.each<[string, Parameters<typeof heroMessage>[0], string]>([
    ["no cards, even with due ones", { cards: 0, due: 3, dueText: "3", streak: streak(4, false), signedIn: true }, "Start reading anything — Tessarine will quietly craft your first flashcards."],
    ["no cards, signed out", { cards: 0, due: 0, dueText: "0", streak: null, signedIn: false }, "Start reading anything — sign in, and Tessarine will quietly craft your first flashcards."],
    ["due cards and a streak at risk", { cards: 9, due: 3, dueText: "3", streak: streak(4, false), signedIn: true }, "3 cards are ready — a quick review keeps your 4-day streak alive. 🔥"],
    ["due cards and the streak kept", { cards: 9, due: 1, dueText: "1", streak: streak(4, true), signedIn: true }, "1 card due today. A few minutes now, lasting memory later."],
    ["due cards at the list's cap", { cards: 900, due: 200, dueText: "200+", streak: null, signedIn: true }, "200+ cards due today. A few minutes now, lasting memory later."],
    ["nothing due, streak kept", { cards: 9, due: 0, dueText: "0", streak: streak(2, true), signedIn: true }, "You're all caught up for today. Beautiful work — your mind is in sync. ✨"],
    ["nothing due, no streak", { cards: 9, due: 0, dueText: "0", streak: null, signedIn: true }, "Nothing due right now. Keep reading and your next recalls will appear here."],
    ["the due cards unread", { cards: 9, due: null, dueText: "0", streak: streak(4, false), signedIn: true }, CARDS_UNREAD],
    ["the card count unread and nothing due", { cards: null, due: 0, dueText: "0", streak: null, signedIn: true }, CARDS_UNREAD],
    ["the card count unread, with cards due", { cards: null, due: 2, dueText: "2", streak: null, signedIn: true }, "2 cards due today. A few minutes now, lasting memory later."],
  ])("with %s", (_, input, text) => expect(heroMessage(input)).toBe(text));

  it("quotes by the day of the year", () => {
    expect(dayOfYear(new Date(2026, 0, 1, 9))).toBe(1);
    expect(dayOfYear(new Date(2024, 11, 31, 23))).toBe(366);
    expect(quoteOfTheDay(new Date(2026, 0, 1))).toBe(QUOTES[1]);
    expect(QUOTES.filter((q) => q.author === "Tessarine")).toHaveLength(5);
  });
});

describe("derived counts", () => {
  it("counts today's reviews, the 30-day average and the ring", () => {
    const recalls = [recall(today(0)), recall(today(9), 1), recall(daysAgo(1, 23)), recall(daysAgo(29), 4), recall(daysAgo(31), 1)];
    expect(reviewedToday(recalls, NOW)).toBe(2);
    expect(averageRecall(recalls, NOW)).toBe(75);
    expect(averageRecall([], NOW)).toBeNull();
    expect(ringShare(5, 5)).toBe(1);
    expect(ringShare(5, 0)).toBe(1);
    expect(ringShare(0, 0)).toBe(0);
  });

  it("sizes the week's bars", () => {
    const week = momentum([recall(today(8)), recall(today(9)), recall(today(10)), recall(today(11)), recall(daysAgo(6)), recall(daysAgo(7))], NOW);
    expect(week.map((d) => d.count)).toEqual([1, 0, 0, 0, 0, 0, 4]);
    expect(week.map((d) => d.height)).toEqual([25, 6, 6, 6, 6, 6, 100]);
    expect(week[6].today).toBe(true);
  });

  it.each<[number, ReturnType<typeof milestone>]>([
    [0, { kind: "next", next: 10, previous: 0, share: 0, left: 10 }],
    [10, { kind: "next", next: 25, previous: 10, share: 0, left: 15 }],
    [1000, { kind: "next", next: 2500, previous: 1000, share: 0, left: 1500 }],
    [5000, { kind: "legend", total: 5000 }],
  ])("%i recalls head for %j", (total, m) => expect(milestone(total)).toEqual(m));
});

describe("HomeTab", () => {
  const backlogItem = (i: number) => ({ material_id: `m${i}`, title: i === 0 ? "  " : `Reading ${i}`, kind: "web", source: "system", last_read_at: 0, first_seen_at: 0, reason: `reason ${i}`, muted: false });

  function mount(script: Record<string, unknown>) {
    const shell = installShell({
      auth_status: { ok: { signed_in: false, email: null, name: null } },
      db_count_sessions: { ok: 12 },
      db_get_due_flashcards: { ok: [] },
      db_get_all_flashcards: { ok: [] },
      db_get_recent_recalls: { ok: [] },
      db_get_materials: { ok: [] },
      db_get_streak: { ok: { current: 0, best: 0, today_active: false } },
      db_backlog_list: { ok: [] },
      db_backlog_count: { ok: 0 },
      system_check_permissions: { ok: "granted" },
      system_check_screen_recording: { ok: "unsupported" },
      ...script,
    } as never);
    const navigate = vi.fn();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <HomeTab subRoute={null} navigate={navigate} />
      </QueryClientProvider>,
    );
    return { shell, navigate };
  }

  it("asks at the largest limits, shows '+' at a cap, and navigates with sub-routes", async () => {
    const cards = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `f${i}`, material_id: null }));
    const { shell, navigate } = mount({ db_get_due_flashcards: { ok: cards(200) }, db_get_all_flashcards: { ok: cards(2000) } });
    await screen.findByText("200+ cards due today. A few minutes now, lasting memory later.");
    expect(shell.callsOf("db_get_due_flashcards")[0].args).toEqual({ limit: 200 });
    expect(shell.callsOf("db_get_all_flashcards")[0].args).toEqual({ limit: 2000 });
    expect(shell.callsOf("db_get_materials")[0].args).toEqual({ limit: 1000 });
    expect(shell.callsOf("db_get_recent_recalls")[0].args).toEqual({ limit: 5000 });
    const flashcards = screen.getByRole("button", { name: /^Flashcards/ });
    await waitFor(() => expect(flashcards.textContent).toContain("2K+"));
    fireEvent.click(flashcards);
    fireEvent.click(screen.getByRole("button", { name: /^Avg Recall/ }));
    expect(navigate.mock.calls).toEqual([["flashcards/all-cards"], ["analytics/retention"]]);
  });

  it("holds a placeholder, never a dash or a zero, while the recalls load", async () => {
    const { shell } = mount({ db_get_recent_recalls: { pending: true } });
    const avg = await screen.findByRole("button", { name: /^Avg Recall/ });
    expect(avg.textContent).not.toMatch(/—|%/);
    expect(screen.getByRole("region", { name: "Milestone" }).textContent).toBe("");
    expect(screen.queryByText(/0 reviews/)).toBeNull();
    await act(async () => void shell.release("db_get_recent_recalls", { ok: [] }));
    await waitFor(() => expect(screen.getByRole("button", { name: /^Avg Recall/ }).textContent).toContain("—"));
    expect(screen.getByText("10 more recalls to reach 10.")).toBeTruthy();
  });

  it("shows a failed count as a failure with a retry, not as zero", async () => {
    const { shell } = mount({ db_count_sessions: { error: { kind: "Database", message: "disk I/O error" } } });
    await screen.findByText("Some of your numbers couldn't be loaded.");
    expect(screen.getByRole("button", { name: /^Sessions/ }).textContent).toContain("—");
    shell.reply("db_count_sessions", { ok: 3 });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.queryByText("Some of your numbers couldn't be loaded.")).toBeNull());
  });

  it.each([[3, null], [4, "Show all 4"]])("%i backlog items give the toggle %j", async (n, toggle) => {
    mount({ db_backlog_list: { ok: Array.from({ length: n }, (_, i) => backlogItem(i)) }, db_backlog_count: { ok: n } });
    await screen.findByText(`${n} things you read haven't made it into review yet.`);
    expect(screen.getAllByText(/^reason/)).toHaveLength(3);
    expect(screen.getByText("Untitled reading")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Show all/ })?.textContent ?? null).toBe(toggle);
  });

  it("asks for the backlog once, and a full list counts as cut in its head", async () => {
    const { shell } = mount({ db_backlog_list: { ok: Array.from({ length: 20 }, (_, i) => backlogItem(i)) } });
    await screen.findByText("20+ things you read haven't made it into review yet.");
    expect(screen.getByRole("button", { name: "Show all 20" })).toBeTruthy();
    expect(shell.callsOf("db_backlog_list").map((c) => c.args)).toEqual([{ limit: 20 }]);
    expect(shell.callsOf("db_backlog_count")).toHaveLength(0);
  });

  it.each<[string, unknown, string]>([
    ["cards", { ok: { status: "ok", data: { cards: [{ front: "Q", back: "A" }] } } }, "1 flashcard ready for review."],
    ["a queued request", { ok: { status: "queued", request_id: "r" } }, "Queued — your flashcards appear as soon as you're back online."],
    ["a reply without cards", { ok: { status: "ok", data: { cards: [] } } }, "No flashcards came back for this material — nothing was added."],
    ["a spent quota", { error: { kind: "RateLimited", message: "3660" } }, "Daily AI quota reached. Resets in 1 hour 1 minute."],
  ])("Recall this with %s says so", async (_, reply, text) => {
    mount({
      auth_status: { ok: { signed_in: true, email: "a@b.c", name: null } },
      db_backlog_list: { ok: [backlogItem(1)] },
      db_backlog_count: { ok: 1 },
      prefs_get: { ok: {} },
      db_get_material_paragraphs: { ok: [{ text: "read", material_id: "m1" }] },
      ai_generate_flashcards: reply,
      db_create_flashcards: { ok: [{ id: "f" }] },
    });
    await screen.findByText("Reading 1");
    await waitFor(() => expect(screen.getByRole("button", { name: /Recall this/ })).toBeTruthy());
    // The account answers before the click counts as signed in.
    await waitFor(() => expect(screen.queryByText(/Good (morning|afternoon|evening|night), A/)).not.toBeNull());
    fireEvent.click(screen.getByRole("button", { name: /Recall this/ }));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("asks to sign in when the backend finds the session gone", async () => {
    mount({
      auth_status: { ok: { signed_in: true, email: "a@b.c", name: null } },
      db_backlog_list: { ok: [backlogItem(1)] },
      prefs_get: { ok: {} },
      db_get_material_paragraphs: { ok: [{ text: "read", material_id: "m1" }] },
      ai_generate_flashcards: { error: { kind: "Unauthorized" } },
    });
    await waitFor(() => expect(screen.queryByText(/Good (morning|afternoon|evening|night), A/)).not.toBeNull());
    fireEvent.click(await screen.findByRole("button", { name: /Recall this/ }));
    expect(await screen.findByRole("dialog", { name: "Sign in" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says accessibility is off, turns it on and names the applications to restart", async () => {
    const { shell } = mount({ system_check_permissions: { ok: "denied" }, system_request_accessibility: { ok: "granted" } });
    await screen.findByText("Switched off on this desktop");
    expect(screen.getByRole("button", { name: /Accessibility/ }).getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await screen.findByText(/show their text only after you restart them/);
    expect(shell.callsOf("system_request_accessibility")).toHaveLength(1);
    expect(screen.getByRole("button", { name: /Accessibility/ }).textContent).toContain("Active");
  });

  it("says what window pictures are read for on this desktop: never a browser's page", async () => {
    mount({ system_check_screen_recording: { ok: "granted" } });
    fireEvent.click(await screen.findByRole("button", { name: /Screen Recording.*Reading windows that publish no text/ }));
    const body = document.getElementById("perm-body-screen")!.textContent!;
    expect(body).toContain("Some applications publish no readable text at all. Tessarine reads those, and any capture area you draw, from the window's own picture.");
    expect(body).not.toMatch(/browsers|from the screen instead/);
  });

  it("tells a desktop without an accessibility service apart from one that is switched off", async () => {
    mount({ system_check_permissions: { ok: "unsupported" } });
    await screen.findByText("No accessibility service on this desktop");
    expect(screen.queryByRole("button", { name: "Turn on" })).toBeNull();
  });

  it("says a failed permission check could not be made, never that the permission is off, and checks again", async () => {
    const { shell } = mount({ system_check_screen_recording: { error: { kind: "Internal", message: "portal unavailable" } } });
    const card = await screen.findByRole("button", { name: /Screen Recording/ });
    await waitFor(() => expect(card.textContent).toContain("Couldn't check this permission"));
    expect(card.getAttribute("aria-expanded")).toBe("true");
    expect(card.textContent).toContain("Unknown");
    expect(screen.getByText("internal error: portal unavailable").closest("details")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Grant Access…" })).toBeNull();
    expect(screen.getByRole("button", { name: /Accessibility/ }).textContent).toContain("Active");
    shell.reply("system_check_screen_recording", { ok: "granted" });
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await waitFor(() => expect(card.textContent).toContain("Active"));
    expect(screen.queryByText(/portal unavailable/)).toBeNull();
  });
});
