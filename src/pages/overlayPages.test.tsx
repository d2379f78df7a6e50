// Each overlay page as its entry mounts it: a render fault shows the fault card (a sentence,
// Reload, Close) instead of an empty window; Reload mounts the page again, Close hides the window
// and says so when it could not.

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { setTransport } from "@tessarine/shell/core";
import { installShell } from "../test-support/shell";

const page = vi.hoisted(() => ({ mounted: null as ReactNode, throwing: true }));
vi.mock("../lib/connect", () => ({
  mountPage: async (app: ReactNode) => {
    page.mounted = app;
  },
}));
const Faulty = () => {
  if (page.throwing) throw new TypeError("Cannot read properties of null (reading 'prompt')");
  return <p>the page</p>;
};
vi.mock("./hud/Hud", () => ({ Hud: Faulty }));
vi.mock("./assess/Assess", () => ({ Assess: Faulty }));
vi.mock("./tracker/Tracker", () => ({ Tracker: Faulty }));
vi.mock("./region/Picker", () => ({ Picker: Faulty }));

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
  page.mounted = null;
  page.throwing = true;
});

const ENTRIES: [string, () => Promise<unknown>, string][] = [
  ["hud", () => import("./hud/entry"), "hud_dismiss"],
  ["assess", () => import("./assess/entry"), "assess_dismiss"],
  ["tracker", () => import("./tracker/entry"), "tracker_dismiss"],
  ["region", () => import("./region/entry"), "capture_region_cancel"],
];

describe("an overlay page that throws while rendering", () => {
  it.each(ENTRIES)("the %s page shows the fault card; Reload mounts it again, a failed Close says why", async (_, load, dismiss) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = installShell({ [dismiss]: { error: { kind: "Internal", message: "the window is gone" } } }, ["hud_present", "assess_present", "tracker_present"]);
    await load();
    await waitFor(() => expect(page.mounted).not.toBeNull());
    render(<>{page.mounted}</>);
    const card = await screen.findByRole("alert");
    expect(card.textContent).toContain("Something went wrong in this card.");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await screen.findByText("Couldn't close this card: the window is gone.");
    expect(shell.callsOf(dismiss)).toHaveLength(1);
    page.throwing = false;
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    await screen.findByText("the page");
  });
});
