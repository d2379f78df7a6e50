import { describe, expect, it } from "vitest";
import {
  DAY_MS,
  axisEnd,
  axisTicks,
  dayColour,
  decayOf,
  fitForgettingCurve,
  freshness,
  halfLife,
  addDays,
  heatmapBuckets,
  heatmapFigures,
  hoverAt,
  isPersonallyFitted,
  localDate,
  monthLabelColumns,
  retrievability,
  stabilityFromPoint,
} from "./retention";

const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);
const recall = (flashcard_id: string, quality: number, daysAgo: number) => ({
  flashcard_id,
  quality,
  reviewed_at: NOW - daysAgo * DAY_MS,
});

describe("retention model", () => {
  it("predicts 0.9 at t = S and a half-life of about 44.7 S with the default decay", () => {
    for (const s of [0.5, 3, 40]) {
      expect(retrievability(s, s, 0.2)).toBeCloseTo(0.9, 12);
      expect(halfLife(s, 0.2) / s).toBeCloseTo(44.7002, 3);
      expect(retrievability(halfLife(s, 0.2), s, 0.2)).toBeCloseTo(0.5, 12);
    }
    expect(retrievability(-5, 3, 0.2)).toBe(1);
  });

  it("derives the stability of one point", () => {
    expect(stabilityFromPoint(10.5, 0.8, 0.2)).toBeCloseTo(3.549, 3);
    expect(stabilityFromPoint(10.5, 1, 0.2)).toBeNull();
    expect(stabilityFromPoint(10.5, 0, 0.2)).toBeNull();
    expect(stabilityFromPoint(0, 0.5, 0.2)).toBeNull();
  });

  it.each([
    ["no weights", [], 0.2, null, false],
    ["20 weights", new Array(20).fill(1), 0.2, 1, false],
    ["21 weights", [...new Array(20).fill(1), 0.35], 0.35, 1, true],
    ["last weight 0", [...new Array(20).fill(1), 0], 0.2, 1, true],
    ["last weight NaN", [...new Array(20).fill(1), Number.NaN], 0.2, 1, true],
    ["21 weights, never fitted", [...new Array(20).fill(1), 0.35], 0.35, null, false],
  ])("%s", (_name, weights, decay, fittedAt, fitted) => {
    expect(decayOf(weights)).toBe(decay);
    expect(isPersonallyFitted(weights, fittedAt)).toBe(fitted);
  });
});

describe("fitForgettingCurve", () => {
  it("falls back to 1 + 9 × the success share when no bin gives a stability", () => {
    const fit = fitForgettingCurve([recall("c", 3, 3), recall("c", 3, 0)], [], "30d", "all", NOW, 0.2);
    expect(fit.points).toEqual([{ t: 3, r: 1, count: 1 }]);
    expect(fit.stability).toBe(10);
    expect(fit.reviews).toBe(2);
    expect(fit.retention).toBe(1);
  });

  it.each([
    ["one Good review, no gap", [recall("c", 3, 1)], 10],
    ["one Again and one Good review of two cards", [recall("a", 1, 1), recall("b", 3, 2)], 5.5],
    ["no review", [], 1],
  ])("without any gap falls back to 1 + 9 × the overall retention: %s", (_name, recalls, stability) => {
    expect(fitForgettingCurve(recalls, [], "30d", "all", NOW, 0.2).stability).toBe(stability);
  });

  it("weights the bins' stabilities by their gaps", () => {
    // Five gaps of about 10 days with 4 successes: the [7, 14) bin at 10.5 with a share of 0.8.
    const recalls = ["a", "b", "c", "d", "e"].flatMap((id, i) => [recall(id, 3, 20), recall(id, i === 0 ? 1 : 2, 10)]);
    const fit = fitForgettingCurve(recalls, [], "30d", "all", NOW, 0.2);
    expect(fit.points).toEqual([{ t: 10.5, r: 0.8, count: 5 }]);
    expect(fit.stability).toBeCloseTo(3.549, 3);
    expect(fit.retention).toBeCloseTo(0.9, 12); // "Hard" counts as a success here
  });

  it("takes only the window and the chosen material", () => {
    const cards = [
      { id: "m1card", material_id: "m1" },
      { id: "loose", material_id: null },
    ];
    const recalls = [recall("m1card", 3, 40), recall("m1card", 3, 5), recall("loose", 1, 2), recall("gone", 3, 1)];
    expect(fitForgettingCurve(recalls, cards, "7d", "all", NOW, 0.2).reviews).toBe(3);
    expect(fitForgettingCurve(recalls, cards, "7d", "m1", NOW, 0.2).reviews).toBe(1);
    expect(fitForgettingCurve(recalls, cards, "7d", "unsorted", NOW, 0.2).reviews).toBe(1);
    expect(fitForgettingCurve(recalls, cards, "all", "m1", NOW, 0.2).reviews).toBe(2);
    const old = fitForgettingCurve([recall("x", 3, 100)], [], "90d", "all", NOW, 0.2);
    expect(old.reviews).toBe(0);
    expect(old.stability).toBe(1); // 1 + 9 × 0, nothing analysed
  });

  it("clamps the stability to 0.5..365 days and skips gaps of zero", () => {
    const same = [recall("c", 1, 1), recall("c", 1, 1)];
    expect(fitForgettingCurve(same, [], "all", "all", NOW, 0.2).points).toEqual([]);
    const strong = Array.from({ length: 40 }, (_, i) => [recall(`c${i}`, 3, 300), recall(`c${i}`, i === 0 ? 1 : 4, 100)]).flat();
    expect(fitForgettingCurve(strong, [], "all", "all", NOW, 0.2).stability).toBe(365);
  });
});

describe("chart geometry", () => {
  it.each([
    [21, [5, 10, 15, 20]],
    [60, [10, 20, 30, 40, 50, 60]],
    [120, [20, 40, 60, 80, 100, 120]],
    [180, [50, 100, 150]],
    [0, []],
  ])("ticks of an axis ending at %d", (end, ticks) => {
    expect(axisTicks(end)).toEqual(ticks);
  });

  it("ends the axis at the largest of horizon, points and 1", () => {
    expect(axisEnd(21, [{ t: 105, r: 0.5, count: 1 }])).toBe(105);
    expect(axisEnd(0, [])).toBe(1);
  });

  it.each([
    [0.9, "Fresh"],
    [0.85, "Fresh"],
    [0.6, "Fading"],
    [0.4, "Half-life"],
    [0.2, "Weak"],
    [0.19, "Lost"],
  ])("freshness at %d", (now, label) => {
    expect(freshness(now).label).toBe(label);
  });

  it("gains by reviewing later on the curve", () => {
    const early = hoverAt(0, 10, 0.2);
    expect(early.gain).toBe(0);
    const late = hoverAt(30, 10, 0.2);
    expect(late.after).toBeGreaterThan(late.now);
    expect(late.gain).toBeCloseTo(late.after - late.now, 12);
  });
});

describe("retention heatmap", () => {
  it("counts reviews by the local day of a time zone far from UTC with daylight saving", () => {
    // 2026-04-05 03:00 in Auckland is when daylight saving ends (NZDT, +13 -> NZST, +12).
    const now = Date.UTC(2026, 3, 10, 0, 0); // 12:00 on 10 April in Auckland
    const recalls = [
      { quality: 4, reviewed_at: Date.UTC(2026, 3, 4, 11, 30) }, // 5 April 00:30 NZDT
      { quality: 1, reviewed_at: Date.UTC(2026, 3, 5, 11, 30) }, // 5 April 23:30 NZST
      { quality: 3, reviewed_at: Date.UTC(2026, 3, 5, 12, 30) }, // 6 April 00:30 NZST
    ];
    const nz = heatmapBuckets(recalls, now, 0, "Pacific/Auckland");
    expect(nz).toHaveLength(126);
    expect(nz[125].date).toBe("2026-04-10");
    expect(nz[0].date).toBe("2025-12-06");
    const byDate = Object.fromEntries(nz.filter((b) => b.reviews > 0).map((b) => [b.date, [b.reviews, b.retained]]));
    expect(byDate).toEqual({ "2026-04-05": [2, 1], "2026-04-06": [1, 1] });

    const utc = heatmapBuckets(recalls, now, 0, "UTC");
    const utcDates = Object.fromEntries(utc.filter((b) => b.reviews > 0).map((b) => [b.date, b.reviews]));
    expect(utcDates).toEqual({ "2026-04-04": 1, "2026-04-05": 2 });
  });

  it.each([
    // 8 March 2026 02:00 in New York is when daylight saving starts (EST −5 -> EDT −4).
    ["America/New_York", Date.UTC(2026, 2, 12, 16), [Date.UTC(2026, 2, 8, 4, 30), Date.UTC(2026, 2, 9, 3, 30), Date.UTC(2026, 2, 9, 4, 30)], { "2026-03-07": 1, "2026-03-08": 1, "2026-03-09": 1 }],
    // The same instants in Auckland (+13 in March) fall a day later.
    ["Pacific/Auckland", Date.UTC(2026, 2, 12, 16), [Date.UTC(2026, 2, 8, 4, 30), Date.UTC(2026, 2, 9, 3, 30), Date.UTC(2026, 2, 9, 4, 30)], { "2026-03-08": 1, "2026-03-09": 2 }],
  ])("buckets by the local calendar day in %s", (zone, now, times, expected) => {
    const buckets = heatmapBuckets(times.map((t) => ({ quality: 3, reviewed_at: t })), now, 0, zone);
    expect(buckets).toHaveLength(126);
    expect(new Set(buckets.map((b) => b.date)).size).toBe(126);
    expect(Object.fromEntries(buckets.filter((b) => b.reviews > 0).map((b) => [b.date, b.reviews]))).toEqual(expected);
  });

  it("reads the system's zone like the same zone named", () => {
    const times = Array.from({ length: 50 }, (_, i) => Date.UTC(2026, 2, 1) + i * 7_777_777);
    for (const t of times) expect(localDate(t)).toBe(localDate(t, Intl.DateTimeFormat().resolvedOptions().timeZone));
  });

  it.each<[string, number]>([
    // 00:30 on 10 March in New York, two days after the clocks went forward: 126 × 24 h back
    // lands at 23:30 on 3 November, a calendar day short.
    ["America/New_York", Date.UTC(2026, 2, 10, 4, 30)],
    // 23:30 on 4 November, just after the clocks went back.
    ["America/New_York", Date.UTC(2025, 10, 5, 4, 30)],
    ["Pacific/Auckland", Date.UTC(2026, 3, 6, 11, 30)],
    ["UTC", Date.UTC(2026, 3, 10, 12)],
  ])("in %s, the periods before follow each other day by day", (zone, now) => {
    const periods = [0, -1, -2].map((o) => heatmapBuckets([], now, o, zone));
    expect(periods[0][125].date).toBe(localDate(now, zone));
    for (const p of periods) expect(new Set(p.map((b) => b.date)).size).toBe(126);
    expect(periods[1][125].date).toBe(addDays(periods[0][0].date, -1));
    expect(periods[2][125].date).toBe(addDays(periods[1][0].date, -1));
  });

  it("moves back a whole period and never forward", () => {
    const now = Date.UTC(2026, 3, 10, 12);
    expect(heatmapBuckets([], now, -1, "UTC")[125].date).toBe("2025-12-05");
    expect(heatmapBuckets([], now, 1, "UTC")[125].date).toBe("2026-04-10");
  });

  it("counts only ratings 3 and 4 as retained and gives the figures", () => {
    const now = Date.UTC(2026, 3, 10, 12);
    const recalls = [
      { quality: 2, reviewed_at: now },
      { quality: 3, reviewed_at: now },
      { quality: 4, reviewed_at: now - DAY_MS },
      { quality: 1, reviewed_at: now - 30 * DAY_MS },
    ];
    const buckets = heatmapBuckets(recalls, now, 0, "UTC");
    expect(buckets[125].share).toBe(0.5);
    expect(buckets[0].share).toBeUndefined();
    expect(heatmapFigures(buckets)).toEqual({ activeDays: 3, totalReviews: 4, retention: 50, bestWeek: 3 });
    expect(heatmapFigures(heatmapBuckets([], now, 0, "UTC"))).toEqual({
      activeDays: 0,
      totalReviews: 0,
      retention: null,
      bestWeek: 0,
    });
  });

  it("colours from red to green and labels month starts", () => {
    expect(dayColour(undefined, "bg")).toBe("bg");
    expect(dayColour(0)).toBe("hsl(0, 65%, 42%)");
    expect(dayColour(1)).toBe("hsl(120, 65%, 42%)");
    const buckets = heatmapBuckets([], Date.UTC(2026, 3, 10, 12), 0, "UTC");
    const starts = monthLabelColumns(buckets).map((c) => buckets[c * 7].date);
    expect(starts.every((d) => Number(d.slice(8)) <= 7)).toBe(true);
    expect(starts.map((d) => d.slice(5, 7))).toEqual(["12", "01", "02", "03", "04"]);
  });
});
