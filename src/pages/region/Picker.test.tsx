// The region picker: fetching the pending pick, the clamps of a drag, and the refusals.

import { cleanup, fireEvent, getDefaultNormalizer, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { advance, installShell, stubSize, useFakeTime } from "../../test-support/shell";
import { Picker, TOO_SMALL } from "./Picker";

let shell: MemoryTransport;

beforeEach(() => {
  useFakeTime();
  stubSize({ width: 1000, height: 500 });
  shell = installShell({ capture_region_pending: { ok: { source: "https://a.example/doc", label: "The doc" } }, capture_region_set: { ok: {} } }, ["capture_region_cancel"]);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  setTransport(null);
});

async function mount() {
  render(<Picker />);
  await advance();
  return screen.getByRole("application", { name: "Draw the area to capture" });
}
async function drag(surface: Element, from: [number, number], to: [number, number]) {
  fireEvent.pointerDown(surface, { clientX: from[0], clientY: from[1], pointerId: 1 });
  fireEvent.pointerMove(surface, { clientX: to[0], clientY: to[1], pointerId: 1 });
  fireEvent.pointerUp(surface, { clientX: to[0], clientY: to[1], pointerId: 1 });
  await advance();
}
const regions = () => shell.callsOf("capture_region_set").map((c) => c.args);

describe("region picker", () => {
  it("sends the box as fractions, the same whichever way it was dragged, clamped to the window", async () => {
    const surface = await mount();
    expect(screen.getByText("The doc · only what is inside the box will be captured")).toBeTruthy();
    shell.reply("capture_region_set", { error: { kind: "InvalidInput", message: "keep drawing" } });
    await drag(surface, [100, 50], [600, 300]);
    await drag(surface, [600, 300], [100, 50]);
    await drag(surface, [-200, -50], [1500, 900]);
    expect(regions()).toEqual([
      { sourceUri: "https://a.example/doc", region: [0.1, 0.1, 0.5, 0.5] },
      { sourceUri: "https://a.example/doc", region: [0.1, 0.1, 0.5, 0.5] },
      { sourceUri: "https://a.example/doc", region: [0, 0, 1, 1] },
    ]);
  });

  it("refuses a box under 1 % itself, and passes one of exactly 1 % to the capture's own check", async () => {
    shell.reply("capture_region_set", { error: { kind: "InvalidInput", message: "region must be larger than 1% of the window" } });
    const surface = await mount();
    await drag(surface, [100, 100], [109, 300]);
    expect(screen.getByRole("alert").textContent).toBe(TOO_SMALL);
    expect(regions()).toEqual([]);
    await drag(surface, [100, 100], [110, 300]);
    expect(regions()).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe("region must be larger than 1% of the window");
    expect(screen.getByRole("application")).toBeTruthy();
  });

  it("clears the request once the box is stored", async () => {
    const surface = await mount();
    await drag(surface, [0, 0], [500, 250]);
    expect(screen.getByRole("status").textContent).toContain("Getting the page ready…");
  });

  it.each<[string, unknown]>([["a pending pick", { ok: { source: null, label: null } }], ["nothing pending", { ok: null }], ["an error", { error: "refused" }]])(
    "cancels on Esc with %s",
    async (_, reply) => {
      shell.reply("capture_region_pending", reply as never);
      render(<Picker />);
      await advance();
      fireEvent.keyDown(window, { key: "Escape" });
      await advance();
      expect(shell.callsOf("capture_region_cancel")).toHaveLength(1);
      expect(screen.getByRole("status")).toBeTruthy();
    },
  );

  it("shows a pick without label or source as a line starting with ' · ', and fetches again on focus", async () => {
    shell.reply("capture_region_pending", { ok: null });
    render(<Picker />);
    await advance();
    expect(screen.getByRole("status")).toBeTruthy();
    shell.reply("capture_region_pending", { ok: { source: null, label: null } });
    fireEvent.focus(window);
    await advance();
    expect(screen.getByText(" · only what is inside the box will be captured", { normalizer: getDefaultNormalizer({ trim: false }) })).toBeTruthy();
    expect(shell.callsOf("capture_region_pending")).toHaveLength(2);
  });
});
