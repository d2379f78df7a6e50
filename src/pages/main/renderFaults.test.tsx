// A render fault stays in its tab: the tab says so with a way to reload it, the sidebar and the
// other tabs go on working, and reloading reads the tab's data again.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import type { ComponentType } from "react";
import { setTransport } from "@tessarine/shell/core";
import { MemoryTransport } from "@tessarine/shell/memory-transport";
import { storeScript } from "../../test-support/mainStore";
import { TABS, type TabId } from "./navigation";
import { TAB_COMPONENTS } from "./tabs";
import type { TabProps } from "./shared/types";
import { Main } from "./Main";

vi.mock("@tessarine/shell/updater", () => ({ check: vi.fn(async () => null), relaunch: vi.fn() }));

beforeEach(() => {
  // The mind map measures itself; the test's document has no ResizeObserver of its own.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  // React reports each caught fault on the console; the test looks at the page instead.
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setTransport(null);
  window.location.hash = "";
  vi.restoreAllMocks();
});

function mount(tab: string, store: MemoryTransport) {
  window.location.hash = `#${tab}`;
  setTransport(store);
  render(<Main client={new QueryClient({ defaultOptions: { queries: { retry: false } } })} />);
}

const sidebar = () => screen.getByRole("navigation", { name: "Navigation" });

describe("a tab that throws while rendering", () => {
  it.each(TABS.map((t) => [t.label, t.id] as const))("the %s tab shows its fault with Reload; the sidebar stays", async (label, id: TabId) => {
    const Real = TAB_COMPONENTS[id] as ComponentType<TabProps>;
    const fault = { on: true };
    TAB_COMPONENTS[id] = (props: TabProps) => {
      if (fault.on) throw new TypeError("Cannot read properties of undefined (reading 'map')");
      return <Real {...props} />;
    };
    try {
      mount(id, new MemoryTransport(storeScript()));
      const alert = await screen.findByRole("alert");
      expect(alert.textContent).toContain(`Something went wrong on the ${label} tab.`);
      expect(within(screen.getByRole("list", { name: "Main navigation" })).getAllByRole("button")).toHaveLength(TABS.length);
      fault.on = false;
      fireEvent.click(within(alert).getByRole("button", { name: "Reload this tab" }));
      await waitFor(() => expect(screen.queryByText(/Something went wrong/)).toBeNull());
      await act(() => new Promise((r) => setTimeout(r, 50)));
      expect(screen.queryByText(/Something went wrong/)).toBeNull();
      expect(document.querySelector("main")?.textContent?.length).toBeGreaterThan(0);
    } finally {
      TAB_COMPONENTS[id] = Real;
    }
  });

  it("a reply of the wrong shape (the notes answered as {}) blanks only the Notes tab, and Reload reads them again", async () => {
    const store = new MemoryTransport(storeScript({ db_get_notes: { ok: {} } }));
    mount("notes", store);
    await screen.findByText("Something went wrong on the Notes tab.");
    // The other tabs still work.
    fireEvent.click(within(sidebar()).getByRole("button", { name: /Home/ }));
    await screen.findByText("Waiting for you");
    fireEvent.click(within(sidebar()).getByRole("button", { name: /Notes/ }));
    await screen.findByText("Something went wrong on the Notes tab.");
    const reads = store.callsOf("db_get_notes").length;
    store.reply("db_get_notes", { ok: [] });
    fireEvent.click(screen.getByRole("button", { name: "Reload this tab" }));
    await waitFor(() => expect(screen.queryByText("Something went wrong on the Notes tab.")).toBeNull());
    expect(store.callsOf("db_get_notes").length).toBeGreaterThan(reads);
    await screen.findByRole("button", { name: /New Folder/ });
  });
});
