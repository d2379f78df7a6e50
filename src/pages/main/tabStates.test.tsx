// Every tab of the main window over a store whose every read fails: each says what could not be
// loaded, offers Retry, and claims nothing it could not read (no zero, no "none", no "all clear",
// no "signed out"); the store's own text stays under "Details", out of the sentences.

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { setTransport, type InvokeArgs } from "@tessarine/shell/core";
import { MemoryTransport } from "@tessarine/shell/memory-transport";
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
  ["assessment", /Couldn't load your past assessments\./, [/No assessments yet/]],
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
