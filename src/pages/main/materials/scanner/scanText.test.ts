import { describe, expect, it } from "vitest";
import type { ScanFrameStatus } from "../../../../lib/bindings";
import { cutFeedText, formatElapsed, outcomeFlash, readMode } from "./scanText";

const out = (status: ScanFrameStatus, dropped_lines = 0, captured = status === "captured") => ({
  status,
  dropped_lines,
  snapshot: captured ? ({ id: "p1", text: "A page" } as never) : null,
});

describe("outcomeFlash", () => {
  it.each([
    [out("captured"), "auto", { tone: "ok", message: "Page captured" }],
    [out("captured", 3), "snap", { tone: "ok", message: "Page captured — skipped 3 unreadable lines" }],
    [out("captured", 1), "auto", { tone: "ok", message: "Page captured — skipped 1 unreadable line" }],
    [out("illegible"), "auto", { tone: "warn", message: "Text is too unclear to keep — adjust the page or the light" }],
    [out("duplicate"), "auto", null],
    [out("corroborating"), "auto", null],
    [out("no-text"), "auto", null],
    [out("duplicate"), "snap", { tone: "info", message: "Already captured this page — turn to a new one" }],
    [out("illegible"), "snap", { tone: "warn", message: "Text came out garbled. Move closer, or add more light." }],
    [out("too-little-text"), "snap", { tone: "info", message: "Not enough text on this page to keep" }],
    [out("no-text"), "snap", { tone: "info", message: "No text found on this page" }],
    [out("corroborating"), "snap", { tone: "info", message: "No text found on this page" }],
    [out("captured", 0, false), "snap", { tone: "info", message: "No text found on this page" }],
  ] as const)("%o in %s mode", (o, mode, flash) => expect(outcomeFlash(o, mode)).toEqual(flash));
});

describe("small texts", () => {
  it.each([["snap", "snap"], ["auto", "auto"], [null, "auto"], ["SNAP", "auto"]] as const)("a stored mode %s is %s", (stored, mode) =>
    expect(readMode(stored)).toBe(mode),
  );

  it("cuts feed text at 240 characters", () => {
    expect(cutFeedText("a".repeat(240))).toBe("a".repeat(240));
    expect(cutFeedText("a".repeat(241))).toBe(`${"a".repeat(240)}…`);
  });

  it("shows elapsed time as mm:ss", () => {
    expect(formatElapsed(0)).toBe("00:00");
    expect(formatElapsed(65_999)).toBe("01:05");
    expect(formatElapsed(3_600_000)).toBe("60:00");
  });
});
