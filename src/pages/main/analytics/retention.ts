// The learner's forgetting curve and retention heatmap, computed from their own review history:
// the FSRS-6 power-law curve, its fit to the gaps between consecutive reviews, the axis ticks
// of the chart, and the 126 daily buckets of the heatmap. Pure functions only.

import type { Flashcard, Recall } from "../../../lib/bindings";

export const DAY_MS = 86_400_000;
/** The FSRS-6 default decay exponent. */
export const DEFAULT_DECAY = 0.2;

export type RangeId = "7d" | "30d" | "90d" | "all";

export const RANGES: ReadonlyArray<{ id: RangeId; label: string; days: number | null; horizon: number }> = [
  { id: "7d", label: "7 days", days: 7, horizon: 21 },
  { id: "30d", label: "30 days", days: 30, horizon: 60 },
  { id: "90d", label: "90 days", days: 90, horizon: 120 },
  { id: "all", label: "All time", days: null, horizon: 180 },
];

/** Gap bins in days, [from, to), each with the position its point is plotted at. */
export const GAP_BINS: ReadonlyArray<{ from: number; to: number; at: number }> = [
  { from: 0, to: 1, at: 0.5 },
  { from: 1, to: 2, at: 1.5 },
  { from: 2, to: 4, at: 3 },
  { from: 4, to: 7, at: 5.5 },
  { from: 7, to: 14, at: 10.5 },
  { from: 14, to: 30, at: 22 },
  { from: 30, to: 90, at: 60 },
  { from: 90, to: Infinity, at: 105 },
];

/** F(w): the factor that makes the predicted recall at t = S exactly 0.9. */
export function curveFactor(decay: number): number {
  return Math.pow(0.9, -1 / Math.abs(decay)) - 1;
}

/** Predicted recall after `t` days at stability `s`, 0..1. */
export function retrievability(t: number, s: number, decay: number): number {
  const r = Math.pow(1 + (curveFactor(decay) * Math.max(t, 0)) / Math.max(s, 0.001), -Math.abs(decay));
  return Math.min(1, Math.max(0, r));
}

/** The day at which predicted recall falls to one half. */
export function halfLife(s: number, decay: number): number {
  return (Math.max(s, 0.001) / curveFactor(decay)) * (Math.pow(0.5, -1 / Math.abs(decay)) - 1);
}

/** The stability one observed point implies, or null when it implies none. */
export function stabilityFromPoint(t: number, r: number, decay: number): number | null {
  if (!(r > 0 && r < 1 && t > 0)) return null;
  const s = (curveFactor(decay) * t) / (Math.pow(r, -1 / Math.abs(decay)) - 1);
  return Number.isFinite(s) && s > 0 ? s : null;
}

/** The learner's 21 weights, or an empty list when they are missing or not a list of numbers. */
export function weightsOf(params: { weights?: unknown } | null | undefined): number[] {
  const weights = params?.weights;
  return Array.isArray(weights) ? weights.map((w) => (typeof w === "number" ? w : Number.NaN)) : [];
}

/** The decay exponent: the 21st weight when there are exactly 21 and it is a finite number above 0. */
export function decayOf(weights: readonly number[]): number {
  if (weights.length === 21) {
    const w = weights[20];
    if (Number.isFinite(w) && w > 0) return w;
  }
  return DEFAULT_DECAY;
}

/** Whether the curve's shape was fitted to this learner. */
export function isPersonallyFitted(weights: readonly number[], fittedAt: number | null | undefined): boolean {
  return fittedAt !== null && fittedAt !== undefined && weights.length === 21;
}

export type CurvePoint = { t: number; r: number; count: number };

export type CurveFit = {
  points: CurvePoint[];
  stability: number;
  halfLife: number;
  retention: number;
  reviews: number;
  decay: number;
};

/** "all" as the material option means every material; "unsorted" the cards without one. */
export const ALL_MATERIALS = "all";
export const UNSORTED = "unsorted";

function cardMaterial(card: Pick<Flashcard, "material_id">): string {
  return card.material_id && card.material_id.trim() !== "" ? card.material_id : UNSORTED;
}

/** Fits the forgetting curve to the recalls of a range and a material option. */
export function fitForgettingCurve(
  recalls: readonly Pick<Recall, "flashcard_id" | "quality" | "reviewed_at">[],
  cards: readonly Pick<Flashcard, "id" | "material_id">[],
  range: RangeId,
  material: string,
  nowMs: number,
  decay: number,
): CurveFit {
  const days = RANGES.find((r) => r.id === range)?.days ?? null;
  const since = days === null ? -Infinity : nowMs - days * DAY_MS;
  const materialOf = new Map(cards.map((c) => [c.id, cardMaterial(c)]));
  const taken = recalls.filter((rc) => {
    if (rc.reviewed_at < since) return false;
    if (material === ALL_MATERIALS) return true;
    return materialOf.get(rc.flashcard_id) === material;
  });
  const reviews = taken.length;
  const retention = reviews === 0 ? 0 : taken.filter((rc) => rc.quality >= 2).length / reviews;

  const perCard = new Map<string, typeof taken>();
  for (const rc of taken) {
    const list = perCard.get(rc.flashcard_id);
    if (list) list.push(rc);
    else perCard.set(rc.flashcard_id, [rc]);
  }
  const bins = GAP_BINS.map(() => ({ gaps: 0, successes: 0 }));
  let gaps = 0;
  let successes = 0;
  for (const list of perCard.values()) {
    list.sort((a, b) => a.reviewed_at - b.reviewed_at);
    for (let i = 1; i < list.length; i++) {
      const gap = (list[i].reviewed_at - list[i - 1].reviewed_at) / DAY_MS;
      if (!(gap > 0)) continue;
      const bin = GAP_BINS.findIndex((b) => gap >= b.from && gap < b.to);
      const success = list[i].quality >= 2;
      bins[bin].gaps += 1;
      gaps += 1;
      if (success) {
        bins[bin].successes += 1;
        successes += 1;
      }
    }
  }
  const points: CurvePoint[] = [];
  let weighted = 0;
  let weight = 0;
  bins.forEach((bin, i) => {
    if (bin.gaps === 0) return;
    const point = { t: GAP_BINS[i].at, r: bin.successes / bin.gaps, count: bin.gaps };
    points.push(point);
    const s = stabilityFromPoint(point.t, point.r, decay);
    if (s !== null) {
      weighted += s * point.count;
      weight += point.count;
    }
  });
  let stability: number;
  if (weight > 0) stability = weighted / weight;
  else if (gaps > 0) stability = 1 + 9 * (successes / gaps);
  else stability = 1 + 9 * retention;
  stability = Math.min(365, Math.max(0.5, stability));
  return { points, stability, halfLife: halfLife(stability, decay), retention, reviews, decay };
}

/** Ticks of an axis ending at `end` days: whole numbers, a step of 1, 2, 5 or 10 times a power of ten. */
export function axisTicks(end: number): number[] {
  if (!(end > 0)) return [];
  const raw = end / 6;
  const magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * magnitude).find((s) => s >= raw) ?? 10 * magnitude;
  const ticks: number[] = [];
  for (let i = 1; i * step <= end + 0.001; i++) ticks.push(Math.round(i * step));
  return ticks;
}

/** The x-axis end: the largest of the horizon, the points' positions and 1. */
export function axisEnd(horizon: number, points: readonly CurvePoint[]): number {
  return Math.max(horizon, 1, ...points.map((p) => p.t));
}

export type Freshness = { label: string; explanation: string };

export function freshness(now: number): Freshness {
  if (now >= 0.85) return { label: "Fresh", explanation: "Barely any forgetting yet — the memory is still strong." };
  if (now >= 0.6) return { label: "Fading", explanation: "Starting to slip. A quick review now locks it back in." };
  if (now >= 0.4) return { label: "Half-life", explanation: "Around 50% recall — the ideal moment to review." };
  if (now >= 0.2) return { label: "Weak", explanation: "Heavy forgetting; recalling this takes real effort." };
  return { label: "Lost", explanation: "Mostly gone — you'd likely need to relearn it." };
}

/** What the chart's hover shows at day `t`. */
export function hoverAt(t: number, s: number, decay: number): { now: number; after: number; gain: number } {
  const now = retrievability(t, s, decay);
  const after = retrievability(t, 1.8 * s, decay);
  return { now, after, gain: Math.max(0, after - now) };
}

// ---- Retention heatmap -------------------------------------------------------------------------

export const HEATMAP_DAYS = 126;
export const HEATMAP_COLUMNS = 18;

export type DayBucket = {
  /** Local calendar date "YYYY-MM-DD". */
  date: string;
  reviews: number;
  retained: number;
  /** retained / reviews, undefined without reviews. */
  share: number | undefined;
};

// Making a date format is far slower than using one: the heatmap reads thousands of dates.
const formats = new Map<string, Intl.DateTimeFormat>();
function dateFormat(timeZone: string | undefined): Intl.DateTimeFormat {
  const key = timeZone ?? "";
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" });
    formats.set(key, format);
  }
  return format;
}

/** The local calendar date of an instant in a time zone (IANA name; undefined = the system's). */
export function localDate(ms: number, timeZone?: string): string {
  if (timeZone === undefined) {
    // The system's zone: the Date's own fields, much faster than a format over thousands of dates.
    const d = new Date(ms);
    return `${String(d.getFullYear()).padStart(4, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  }
  const parts = dateFormat(timeZone).formatToParts(new Date(ms));
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return `${get("year")}-${get("month")}-${get("day")}`;
}

/** The date `days` calendar days after `date` ("YYYY-MM-DD"), by the civil calendar. */
export function addDays(date: string, days: number): string {
  const [y, m, d] = date.split("-").map(Number);
  const t = Date.UTC(y, m - 1, d + days);
  return new Date(t).toISOString().slice(0, 10);
}

/**
 * The 126 local days ending with the end day, oldest first, with each day's reviews and how many
 * of them were rated 3 or 4. The end day is today moved back by `offset` periods of 126 calendar
 * days (0 the current one, -1 the one before ...). Days are calendar days of `timeZone`, counted
 * on the calendar, never as 24-hour steps: a day with a daylight-saving change still holds
 * exactly the reviews of its date, and each period begins the day after the one before ends.
 */
export function heatmapBuckets(
  recalls: readonly Pick<Recall, "quality" | "reviewed_at">[],
  nowMs: number,
  offset: number,
  timeZone?: string,
): DayBucket[] {
  const last = addDays(localDate(nowMs, timeZone), Math.min(0, offset) * HEATMAP_DAYS);
  const first = addDays(last, -(HEATMAP_DAYS - 1));
  const buckets: DayBucket[] = [];
  const index = new Map<string, DayBucket>();
  for (let i = 0; i < HEATMAP_DAYS; i++) {
    const date = addDays(first, i);
    const bucket: DayBucket = { date, reviews: 0, retained: 0, share: undefined };
    buckets.push(bucket);
    index.set(date, bucket);
  }
  for (const rc of recalls) {
    const bucket = index.get(localDate(rc.reviewed_at, timeZone));
    if (!bucket) continue;
    bucket.reviews += 1;
    if (rc.quality >= 3) bucket.retained += 1;
  }
  for (const bucket of buckets) {
    if (bucket.reviews > 0) bucket.share = bucket.retained / bucket.reviews;
  }
  return buckets;
}

/** The colour of a day: the background without reviews, else red (0 %) to green (100 %). */
export function dayColour(share: number | undefined, background = "var(--bg-subtle)"): string {
  if (share === undefined) return background;
  return `hsl(${Math.round(share * 120)}, 65%, 42%)`;
}

export type HeatmapFigures = {
  activeDays: number;
  totalReviews: number;
  /** Whole percent, or null without reviews. */
  retention: number | null;
  /** The largest review count of one column of 7 days. */
  bestWeek: number;
};

export function heatmapFigures(buckets: readonly DayBucket[]): HeatmapFigures {
  let activeDays = 0;
  let totalReviews = 0;
  let retained = 0;
  let bestWeek = 0;
  for (let c = 0; c * 7 < buckets.length; c++) {
    const week = buckets.slice(c * 7, c * 7 + 7).reduce((n, b) => n + b.reviews, 0);
    bestWeek = Math.max(bestWeek, week);
  }
  for (const b of buckets) {
    if (b.reviews > 0) activeDays += 1;
    totalReviews += b.reviews;
    retained += b.retained;
  }
  return {
    activeDays,
    totalReviews,
    retention: totalReviews === 0 ? null : Math.round((100 * retained) / totalReviews),
    bestWeek,
  };
}

/** Columns whose first day lies within the first 7 days of a month carry the month's label. */
export function monthLabelColumns(buckets: readonly DayBucket[]): number[] {
  const columns: number[] = [];
  for (let c = 0; c * 7 < buckets.length; c++) {
    const day = Number(buckets[c * 7].date.slice(8, 10));
    if (day <= 7) columns.push(c);
  }
  return columns;
}
