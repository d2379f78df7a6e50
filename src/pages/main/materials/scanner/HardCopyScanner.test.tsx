// The scanner's start against a scripted shell and a stand-in camera: one session per start,
// however often the button is pressed while the start is in flight.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import type { MemoryTransport } from "@tessarine/shell/memory-transport";
import { installShell } from "../../../../test-support/shell";
import { HardCopyScanner } from "./HardCopyScanner";

const BOOK = { id: "m1", kind: "document", title: "Walden", source_uri: null, content_hash: null, source: "hardcopy", created_at: 1, updated_at: 2, deleted: false, dirty: false };
let shell: MemoryTransport;

beforeEach(() => {
  const track = { stop: vi.fn(), applyConstraints: vi.fn(async () => {}), getSettings: () => ({ deviceId: "cam-1" }) };
  const stream = { getTracks: () => [track], getVideoTracks: () => [track] };
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getUserMedia: vi.fn(async () => stream), enumerateDevices: vi.fn(async () => []) },
  });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  shell = installShell({ scan_start: { pending: true }, scan_stop: { ok: null } });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
  window.localStorage.clear();
});

async function opened() {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <HardCopyScanner material={BOOK} onClose={() => {}} />
    </QueryClientProvider>,
  );
  const start = await screen.findByRole("button", { name: "Start tracking" });
  await waitFor(() => expect(start).toHaveProperty("disabled", false));
  return start;
}

describe("HardCopyScanner start", () => {
  it("opens one session for a double click", async () => {
    const start = await opened();
    fireEvent.click(start);
    fireEvent.click(start);
    fireEvent.dblClick(start);
    expect(shell.callsOf("scan_start")).toHaveLength(1);
    expect(start).toHaveProperty("disabled", true);
    await act(async () => void shell.release("scan_start", { ok: "s1" }));
    await screen.findByRole("button", { name: /Stop/ });
    expect(shell.callsOf("scan_start")).toHaveLength(1);
    expect(shell.callsOf("scan_stop")).toHaveLength(0);
  });

  it("stops the session a start brings after the learner pressed Escape meanwhile", async () => {
    const start = await opened();
    fireEvent.click(start);
    fireEvent.keyDown(window, { key: "Escape" });
    await act(async () => void shell.release("scan_start", { ok: "s1" }));
    await waitFor(() => expect(shell.callsOf("scan_stop").map((c) => c.args)).toEqual([{ sessionId: "s1" }]));
  });
});
