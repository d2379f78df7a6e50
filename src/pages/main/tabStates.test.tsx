// Every tab of the main window over a store whose every read fails, one that never answers, and
// one where part of a tab fails: each says what could not be loaded (with Retry that reads again
// every part that failed) or shows its loading mark, and claims nothing it could not read (no
// zero, no "none", no "all clear", no "signed out"); the store's own text stays under "Details",
// out of the sentences.

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { setTransport } from "@tessarine/shell/core";
import { MemoryTransport } from "@tessarine/shell/memory-transport";
import { storeScript } from "../../test-support/mainStore";
import { FAILING, PARTLY, RAW, STORE_FAILURE, UNANSWERED } from "../../test-support/tabStates";
import { Main } from "./Main";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

afterEach(() => {
  cleanup();
  setTransport(null);
  window.location.hash = "";
});

/** The page's text outside the "Details" disclosures. */
function sentences(): string {
  const copy = document.body.cloneNode(true) as HTMLElement;
  for (const d of copy.querySelectorAll("details")) d.remove();
  return copy.textContent ?? "";
}

describe("a store whose every read fails", () => {
  it.each(FAILING)("the %s tab says what could not be loaded", async (tab, said, lies) => {
    window.location.hash = `#${tab}`;
    setTransport(new MemoryTransport({}, STORE_FAILURE));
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

function mountTab(tab: string, transport: MemoryTransport) {
  window.location.hash = `#${tab}`;
  setTransport(transport);
  return render(<Main client={new QueryClient({ defaultOptions: { queries: { retry: false } } })} />);
}

/** The active tab's text. */
const tabText = () => document.querySelector("main")?.textContent ?? "";

describe("a store that never answers", () => {
  it.each(UNANSWERED)("the %s tab shows its loading mark and claims nothing", async (tab, lies) => {
    const store = new MemoryTransport({}, { pending: true });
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

describe("a store where part of a tab fails", () => {
  it.each(PARTLY)("the %s tab without %s says that part could not load, and Retry reads every failed part again", async (tab, _, failing, said, lies) => {
    const script = storeScript();
    for (const c of failing) script[c] = STORE_FAILURE;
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
