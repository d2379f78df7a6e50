import { describe, expect, it } from "vitest";
import { analysisSize, assessFrame, contrastOf, EMPTY_QUALITY, focusOf, meterClass, motionOf, toLuma, uploadSize } from "./frameQuality";

const W = 64;
const H = 48;
/** A page of "text": dark strokes on light paper, in lines. */
function page(paper = 220, ink = 30, shift = 0): Uint8Array {
  const l = new Uint8Array(W * H);
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) l[y * W + x] = y % 6 < 2 && (x + shift) % 5 < 2 ? ink : paper;
  return l;
}
const flat = (v: number) => new Uint8Array(W * H).fill(v);

describe("the luma reading", () => {
  it("weights RGB as 77, 150 and 29 over 256", () => {
    expect([...toLuma(new Uint8Array([255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 0, 10, 200, 30, 9]))]).toEqual([255, 76, 28, 123]);
  });

  it("measures focus from the Laplacian's variance, 0 below 3 px", () => {
    expect(focusOf(flat(128), W, H)).toBe(0);
    expect(focusOf(page(), W, H)).toBeGreaterThan(0.9);
    expect(focusOf(new Uint8Array([0, 255, 0, 255]), 2, 2)).toBe(0);
    // One bright interior pixel among 3 x 3: L = 4·255 at the only interior point, variance 0.
    expect(focusOf(new Uint8Array([0, 0, 0, 0, 255, 0, 0, 0, 0]), 3, 3)).toBe(0);
  });

  it("takes contrast between the 10th and 90th percentile levels", () => {
    const l = new Uint8Array(100);
    for (let i = 0; i < 100; i++) l[i] = i; // levels 0..99: 10 % reached at 9, 90 % at 89
    expect(contrastOf(l)).toBeCloseTo(80 / 255, 10);
  });

  it("measures motion over every fourth byte, only against a buffer of the same size", () => {
    const a = new Uint8Array([0, 255, 255, 255, 0, 255, 255, 255]);
    const b = new Uint8Array([51, 0, 0, 0, 51, 0, 0, 0]);
    expect(motionOf(a, b)).toBeCloseTo(0.2, 10);
    expect(motionOf(a, null)).toBe(0);
    expect(motionOf(a, new Uint8Array(4))).toBe(0);
  });
});

describe("the verdict", () => {
  it.each([
    ["dark", page(40, 0)],
    ["bright", page(250, 200)],
    ["flat", flat(140)],
    ["blurry", (() => { const l = new Uint8Array(W * H); for (let i = 0; i < l.length; i++) l[i] = 80 + ((i % W) * 100) / W; return l; })()],
    ["good", page()],
  ] as const)("%s", (verdict, luma) => expect(assessFrame(luma, W, H).verdict).toBe(verdict));

  it("a page that just swung into view is moving, with a lower score than the steady one", () => {
    const steady = assessFrame(page(), W, H, page());
    const moved = assessFrame(page(), W, H, flat(100));
    expect(moved.motion).toBeGreaterThan(0.28);
    expect(moved.verdict).toBe("moving");
    expect(steady.verdict).toBe("good");
    expect(moved.score).toBeLessThan(steady.score);
  });

  it("dark comes before flat: a black frame is dark, not flat", () => {
    expect(assessFrame(flat(0), W, H).verdict).toBe("dark");
  });

  it("scores a sharp, well lit, steady page by the weights", () => {
    const q = assessFrame(page(), W, H);
    const exposure = 1 - Math.abs(q.luma - 0.55) / 0.45;
    const expected = 0.5 * Math.min(1, q.focus / 0.7) + 0.2 * exposure + 0.15 * Math.min(1, q.contrast / 0.45) + 0.15;
    expect(q.score).toBeCloseTo(expected, 10);
    expect(q.score).toBeGreaterThan(0.8);
  });

  it("an empty buffer or a side below 3 is the empty reading", () => {
    expect(assessFrame(new Uint8Array(0), 0, 0)).toEqual(EMPTY_QUALITY);
    expect(assessFrame(new Uint8Array(2 * 9), 2, 9)).toEqual(EMPTY_QUALITY);
  });

  it.each([
    ["good", 0.2, "good"],
    ["blurry", 0.46, "fair"],
    ["blurry", 0.45, "poor"],
  ] as const)("a %s frame scoring %s meters %s", (verdict, score, cls) => expect(meterClass({ ...EMPTY_QUALITY, verdict, score })).toBe(cls));
});

describe("sizes", () => {
  it.each([
    [4032, 3024, 1600, 1200],
    [1280, 720, 1280, 720],
    [1920, 1080, 1600, 900],
    [900, 1600, 900, 1600],
  ])("an upload of %d x %d is %d x %d", (w, h, uw, uh) => expect(uploadSize(w, h)).toEqual({ width: uw, height: uh }));

  it.each([
    [1920, 1080, 480, 270],
    [320, 240, 320, 240],
    [4000, 2, 480, 3],
  ])("an analysis of %d x %d is %d x %d", (w, h, aw, ah) => expect(analysisSize(w, h)).toEqual({ width: aw, height: ah }));
});
