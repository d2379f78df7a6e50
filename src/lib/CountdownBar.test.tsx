// The countdown bar shrinks linearly over its time, once a second, and stops at nothing.

import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CountdownBar } from "./CountdownBar";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function shareLeft(container: HTMLElement): number {
  const bar = container.querySelector<HTMLElement>(".ov-timer");
  const match = /scaleX\(([\d.]+)\)/.exec(bar?.style.transform ?? "");
  return match ? Number(match[1]) : NaN;
}

describe("CountdownBar", () => {
  it.each([
    [0, 1],
    [999, 1],
    [1000, 5 / 6],
    [3000, 0.5],
    [6000, 0],
    [9000, 0],
  ])("after %i ms of 6000 shows %f of its width", (elapsed, share) => {
    vi.useFakeTimers();
    const { container } = render(<CountdownBar ms={6000} />);
    act(() => void vi.advanceTimersByTime(elapsed));
    expect(shareLeft(container)).toBeCloseTo(share, 3);
  });
});
