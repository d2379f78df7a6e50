// The scanner's local legibility gate: one luma reading of a camera frame, its verdict and score,
// and the sizes frames are analysed and uploaded at.

export type FrameVerdict = "good" | "blurry" | "moving" | "dark" | "bright" | "flat" | "empty";

export interface FrameQuality {
  verdict: FrameVerdict;
  score: number;
  focus: number;
  luma: number;
  contrast: number;
  motion: number;
}

export const EMPTY_QUALITY: FrameQuality = { verdict: "empty", score: 0, focus: 0, luma: 0, contrast: 0, motion: 0 };

export const DARK_BELOW = 0.18;
export const BRIGHT_ABOVE = 0.92;
export const FLAT_BELOW = 0.16;
export const MOVING_ABOVE = 0.28;
export const BLURRY_BELOW = 0.34;

/** The coaching line of each verdict; none for "good", whose frame may be sent. */
export const VERDICT_TEXT: Record<FrameVerdict, string | null> = {
  good: null,
  blurry: "Hold the page still and let the camera focus",
  moving: "Hold steady — the page is moving",
  dark: "Not enough light on the page",
  bright: "Too much glare — tilt the page away from the light",
  flat: "Point the camera at a page of text",
  empty: "Waiting for the camera…",
};

const clamp01 = (x: number) => (x < 0 ? 0 : x > 1 ? 1 : Number.isFinite(x) ? x : 0);

/** One luma byte per pixel of top-down RGBA bytes: (77 R + 150 G + 29 B) >> 8. */
export function toLuma(rgba: Uint8ClampedArray | Uint8Array, out?: Uint8Array): Uint8Array {
  const n = Math.floor(rgba.length / 4);
  const luma = out && out.length === n ? out : new Uint8Array(n);
  for (let i = 0, j = 0; i < n; i++, j += 4) luma[i] = (77 * rgba[j] + 150 * rgba[j + 1] + 29 * rgba[j + 2]) >> 8;
  return luma;
}

/** Sharpness from the variance of a 4-neighbour Laplacian, mapped to 0..1. */
export function focusOf(luma: Uint8Array, w: number, h: number): number {
  if (w < 3 || h < 3) return 0;
  let sum = 0;
  let sq = 0;
  let n = 0;
  for (let y = 1; y < h - 1; y++) {
    const row = y * w;
    for (let x = 1; x < w - 1; x++) {
      const i = row + x;
      const l = 4 * luma[i] - luma[i - 1] - luma[i + 1] - luma[i - w] - luma[i + w];
      sum += l;
      sq += l * l;
      n++;
    }
  }
  const mean = sum / n;
  const v = sq / n - mean * mean;
  return v / (v + 220);
}

/** (p90 − p10) / 255 of the luma histogram. */
export function contrastOf(luma: Uint8Array): number {
  const hist = new Uint32Array(256);
  for (let i = 0; i < luma.length; i++) hist[luma[i]]++;
  const lo = 0.1 * luma.length;
  const hi = 0.9 * luma.length;
  let run = 0;
  let p10 = -1;
  let p90 = -1;
  for (let level = 0; level < 256; level++) {
    run += hist[level];
    if (p10 < 0 && run >= lo) p10 = level;
    if (p90 < 0 && run >= hi) {
      p90 = level;
      break;
    }
  }
  return (p90 - p10) / 255;
}

/** Mean absolute difference of every fourth byte against the previous buffer; 0 without one. */
export function motionOf(luma: Uint8Array, previous: Uint8Array | null): number {
  if (!previous || previous.length !== luma.length || luma.length === 0) return 0;
  let sum = 0;
  let n = 0;
  for (let i = 0; i < luma.length; i += 4) {
    sum += Math.abs(luma[i] - previous[i]);
    n++;
  }
  return sum / n / 255;
}

/** The reading of one luma buffer, with the previous one (same size) for motion. */
export function assessFrame(luma: Uint8Array, w: number, h: number, previous: Uint8Array | null = null): FrameQuality {
  if (luma.length === 0 || w < 3 || h < 3 || luma.length < w * h) return EMPTY_QUALITY;
  const focus = focusOf(luma, w, h);
  let total = 0;
  for (let i = 0; i < luma.length; i++) total += luma[i];
  const luma01 = total / luma.length / 255;
  const contrast = contrastOf(luma);
  const motion = motionOf(luma, previous);
  const verdict: FrameVerdict =
    luma01 < DARK_BELOW ? "dark"
    : luma01 > BRIGHT_ABOVE ? "bright"
    : contrast < FLAT_BELOW ? "flat"
    : motion > MOVING_ABOVE ? "moving"
    : focus < BLURRY_BELOW ? "blurry"
    : "good";
  const exposure = luma01 < DARK_BELOW || luma01 > BRIGHT_ABOVE ? 0 : 1 - Math.abs(luma01 - 0.55) / 0.45;
  const score = clamp01(
    0.5 * clamp01(focus / 0.7) + 0.2 * clamp01(exposure) + 0.15 * clamp01(contrast / 0.45) + 0.15 * (1 - clamp01(motion / MOVING_ABOVE)),
  );
  return { verdict, score, focus, luma: luma01, contrast, motion };
}

/** The legibility meter's class. */
export function meterClass(q: FrameQuality): "good" | "fair" | "poor" {
  if (q.verdict === "good") return "good";
  return q.score > 0.45 ? "fair" : "poor";
}

/** The meter's value, 0..100. */
export const meterValue = (q: FrameQuality) => Math.round(q.score * 100);

export interface Size {
  width: number;
  height: number;
}

/** The analysis size: longer side at most 480 px, never enlarged, each side at least 3 px. */
export function analysisSize(width: number, height: number): Size {
  const f = Math.min(1, 480 / Math.max(width, height, 1));
  return { width: Math.max(3, Math.round(width * f)), height: Math.max(3, Math.round(height * f)) };
}

/** The upload size: longer side at most 1600 px, never enlarged. */
export function uploadSize(width: number, height: number): Size {
  const f = Math.min(1, 1600 / Math.max(width, height, 1));
  return { width: Math.round(width * f), height: Math.round(height * f) };
}
