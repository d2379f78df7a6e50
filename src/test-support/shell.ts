// Helpers of the pages' unit tests: a scripted shell, fake time and element sizes.

import { act } from "@testing-library/react";
import { vi } from "vitest";
import { setTransport } from "@tessarine/shell/core";
import { MemoryTransport, type CommandScript } from "@tessarine/shell/memory-transport";

/** Installs a memory transport answering `script` (every command not in it answers null). */
export function installShell(script: CommandScript = {}, defaults: string[] = []): MemoryTransport {
  const base: CommandScript = {};
  for (const c of defaults) base[c] = { ok: null };
  const shell = new MemoryTransport({ ...base, ...script });
  setTransport(shell);
  return shell;
}

export function useFakeTime(): void {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame", "Date"] });
}

/** Lets pending promises settle and advances fake time by `ms`, inside act. */
export async function advance(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Fires an application event inside act and lets its effects settle. */
export async function fire(shell: MemoryTransport, event: string, payload: unknown): Promise<void> {
  await act(async () => {
    shell.fire(event, payload);
    await vi.advanceTimersByTimeAsync(0);
  });
}

/** Makes every element report `size` as its bounding box; returns a setter for later sizes. */
export function stubSize(size: { width: number; height: number }): (next: { width: number; height: number }) => void {
  let current = size;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ x: 0, y: 0, left: 0, top: 0, width: current.width, height: current.height, right: current.width, bottom: current.height, toJSON: () => ({}) }) as DOMRect,
  );
  return (next) => {
    current = next;
  };
}
