// Every tab of the main window over a store whose every read fails, one that never answers, and
// one where part of a tab fails: each says what could not be loaded (with Retry that reads again
// every part that failed) or shows its loading mark, and claims nothing it could not read (no
// zero, no "none", no "all clear", no "signed out"); the store's own text stays under "Details",
// out of the sentences.

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { setTransport, type InvokeArgs } from "@tessarine/shell/core";
import { MemoryTransport } from "@tessarine/shell/memory-transport";
import { storeScript } from "../../test-support/mainStore";
import { Main } from "./Main";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

afterEach(() => {
  cleanup();
  setTransport(null);
  window.location.hash = "";
});

const RAW = "disk I/O error";

/** A bridge on which every command fails with the store's own words. */
class FailingStore extends MemoryTransport {
  override invoke(command: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ command, args });
    return Promise.reject({ kind: "Database", message: RAW });
  }
}

/** The page's text outside the "Details" disclosures. */
function sentences(): string {
  const copy = document.body.cloneNode(true) as HTMLElement;
  for (const d of copy.querySelectorAll("details")) d.remove();
  return copy.textContent ?? "";
}

// Per tab: what it says once its reads have failed, and what it must not claim.
const TABS: [string, RegExp, RegExp[]][] = [
  ["home", /Some of your numbers couldn't be loaded\./, [/All clear/, /Start reading anything/, /\b0 reviews/, /more recalls? to reach/, /Review cards today to start/, /Switched off/, /Action needed/]],
  ["materials", /Couldn't load your materials\./, [/No materials yet/]],
  ["flashcards", /Failed to load due cards\./, [/No cards due/]],
  ["assessment", /Couldn't load your past assessments, your attempts and your materials\./, [/No assessments yet/, /Not attempted/, /Untitled material/]],
  ["notes", /Couldn't load your notes\./, [/No notes yet/, /Notes\s*0/, /All notes\s*0/]],
  ["recommendations", /Couldn't load your suggestions\./, [/No suggestions yet/]],
  ["reflection", /Couldn't load your activity: the figures may be incomplete\./, [/Time read\s*0m/, /Reviews\s*0/, /Active days\s*0/]],
  ["analytics", /Couldn't load your cards, reviews and materials\./, [/No materials yet/]],
  ["settings", /Couldn't load your preferences\./, []],
  ["account", /Couldn't check your account just now\./, [/Sign in to enable AI/, /Sign in to see your AI usage/]],
];

describe("a store whose every read fails", () => {
  it.each(TABS)("the %s tab says what could not be loaded", async (tab, said, lies) => {
    window.location.hash = `#${tab}`;
    setTransport(new FailingStore());
    render(<Main client={new QueryClient({ defaultOptions: { queries: { retry: false } } })} />);
    await waitFor(() => expect(sentences()).toMatch(said));
    // Let every other failed read land too.
    await waitFor(() => expect(document.querySelector(".shimmer")).toBeNull());
    const text = sentences();
    for (const lie of lies) expect(text).not.toMatch(lie);
    expect(text).not.toContain(RAW);
    expect(screen.getAllByRole("button", { name: /^Retry$|Check again/ }).length).toBeGreaterThan(0);
    expect(document.querySelector("details")?.textContent).toContain(`database error: ${RAW}`);
  });
});

/** A bridge on which no command ever answers. */
class SilentStore extends MemoryTransport {
  override invoke(command: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ command, args });
    return new Promise(() => {});
  }
}

function mountTab(tab: string, transport: MemoryTransport) {
  window.location.hash = `#${tab}`;
  setTransport(transport);
  return render(<Main client={new QueryClient({ defaultOptions: { queries: { retry: false } } })} />);
}

/** The active tab's text. */
const tabText = () => document.querySelector("main")?.textContent ?? "";

// Per tab: what it must not claim while nothing has answered (a figure, "none", "all clear").
const UNANSWERED: [string, RegExp[]][] = [
  ["home", [/All clear/, /\d+%/, /\d+\s*day streak/, /Review cards today to start/, /Start reading anything/, /Nothing due/, /caught up/]],
  ["materials", [/No materials yet/]],
  ["flashcards", [/No cards due/, /\b0\b/]],
  ["assessment", [/No assessments yet/, /Not attempted/]],
  ["notes", [/No notes yet/, /\b0\b/]],
  ["recommendations", [/No suggestions yet/, /Sign in/]],
  ["reflection", [/No reflection yet/, /Live estimate/, /\d+m\b/, /\d+%/]],
  ["analytics", [/No materials yet/, /No cards/]],
  ["settings", []],
  ["account", [/Nothing to break down yet/, /No AI usage/, /Sign in/]],
];

describe("a store that never answers", () => {
  it.each(UNANSWERED)("the %s tab shows its loading mark and claims nothing", async (tab, lies) => {
    const store = new SilentStore();
    mountTab(tab, store);
    await waitFor(() => expect(store.calls.length).toBeGreaterThan(0));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    const main = document.querySelector("main")!;
    expect(main.querySelector(".shimmer") !== null || /Loading|…/.test(tabText())).toBe(true);
    for (const lie of lies) expect(tabText()).not.toMatch(lie);
    // Nothing that needs an answer to be right can be pressed yet.
    if (tab === "reflection") expect(screen.getByRole("button", { name: /Reflect now|Refresh/ })).toHaveProperty("disabled", true);
  });
});

// Per row: the tab, the one read that fails (all others answer), what the tab says, what it must
// not claim, and every command Retry must read again.
const PARTLY: [string, string, string[], RegExp, RegExp[]][] = [
  ["home", "the streak", ["db_get_streak"], /Your streak couldn't be loaded\./, [/\d\s*day streak/, /Review cards today to start/]],
  ["home", "the due cards", ["db_get_due_flashcards"], /Some of your numbers couldn't be loaded\./, [/All clear/, /\d+%/]],
  ["assessment", "the attempts", ["db_get_assessment_metrics"], /Couldn't load your attempts\./, [/Not attempted/, /Continue assessment/]],
  ["assessment", "the materials", ["db_get_materials"], /Couldn't load your materials\./, [/Untitled material/]],
  [
    "assessment",
    "the attempts and the materials",
    ["db_get_assessment_metrics", "db_get_materials"],
    /Couldn't load your attempts and your materials\./,
    [/Not attempted/, /Untitled material/, /Continue assessment/],
  ],
  ["account", "the usage", ["cloud_get_usage"], /Couldn’t load usage right now\./, [/Nothing to break down yet/, /No AI usage/]],
  ["reflection", "this window's reflection", ["db_get_reflection"], /Couldn't load the reflection for this window\./, [/No reflection yet/]],
  ["notes", "the folders", ["db_get_note_folders"], /Couldn't load the folders\./, []],
];

describe("a store where part of a tab fails", () => {
  it.each(PARTLY)("the %s tab without %s says that part could not load, and Retry reads every failed part again", async (tab, _, failing, said, lies) => {
    const script = storeScript();
    for (const c of failing) script[c] = { error: { kind: "Database", message: RAW } };
    const store = new MemoryTransport(script);
    mountTab(tab, store);
    await waitFor(() => expect(tabText()).toMatch(said));
    await waitFor(() => expect(document.querySelector("main .shimmer")).toBeNull());
    for (const lie of lies) expect(tabText()).not.toMatch(lie);
    const before = failing.map((c) => store.callsOf(c).length);
    for (const c of failing) store.reply(c, storeScript()[c]);
    // The Retry beside the sentence; the tab's one Retry when the sentence sits in a card of its own.
    const failure = screen.queryAllByRole("alert").find((a) => said.test(a.textContent ?? ""));
    fireEvent.click(failure ? within(failure).getByRole("button", { name: /Retry/ }) : within(document.querySelector("main")!).getByRole("button", { name: /Retry/ }));
    await waitFor(() => expect(tabText()).not.toMatch(said));
    failing.forEach((c, i) => expect(store.callsOf(c).length).toBeGreaterThan(before[i]));
  });
});
