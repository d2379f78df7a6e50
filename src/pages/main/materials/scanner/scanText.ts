// What the scanner says about each frame outcome, and its small text helpers.

import type { CaptureMode, ScanFrameOutcome } from "../../../../lib/bindings";

export interface ScanFlash {
  tone: "ok" | "warn" | "info";
  message: string;
}

export const MODE_KEY = "tessarine-scan-mode";
export const CAMERA_KEY = "tessarine-scan-camera";
export const FRAME_FAILED = "Couldn't read that frame. Trying again.";

/** The stored capture mode: "snap" selects snap, anything else (or nothing) auto. */
export function readMode(stored: string | null): CaptureMode {
  return stored === "snap" ? "snap" : "auto";
}

/** The flash of a frame's outcome; null when an automatic frame has nothing to say. */
export function outcomeFlash(outcome: Pick<ScanFrameOutcome, "status" | "snapshot" | "dropped_lines">, mode: CaptureMode): ScanFlash | null {
  if (outcome.status === "captured" && outcome.snapshot) {
    const n = outcome.dropped_lines;
    return { tone: "ok", message: n > 0 ? `Page captured — skipped ${n} unreadable line${n === 1 ? "" : "s"}` : "Page captured" };
  }
  if (mode === "auto") {
    return outcome.status === "illegible" ? { tone: "warn", message: "Text is too unclear to keep — adjust the page or the light" } : null;
  }
  switch (outcome.status) {
    case "duplicate":
      return { tone: "info", message: "Already captured this page — turn to a new one" };
    case "illegible":
      return { tone: "warn", message: "Text came out garbled. Move closer, or add more light." };
    case "too-little-text":
      return { tone: "info", message: "Not enough text on this page to keep" };
    default:
      return { tone: "info", message: "No text found on this page" };
  }
}

/** A feed entry's text, cut at 240 characters. */
export function cutFeedText(text: string): string {
  return text.length > 240 ? `${text.slice(0, 240)}…` : text;
}

/** Minutes and seconds as two-digit mm:ss. */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}
