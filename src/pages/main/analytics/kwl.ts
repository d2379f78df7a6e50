// The KWL chart as the view reads it: the cached chart's JSON text read tolerantly (text that does
// not parse, or is not a chart, counts as no chart; malformed items are dropped), the mastery
// ring, the age stamp and the default material.

import type { KwlChart, KwlItem } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";

export const KWL_COLUMNS = [
  { key: "know", letter: "K", title: "What I KNOW", caption: "Concepts you've mastered" },
  { key: "want", letter: "W", title: "What I WANT to Know", caption: "Gaps & next goals" },
  { key: "learned", letter: "L", title: "What I LEARNED", caption: "Recent breakthroughs" },
] as const;

function items(value: unknown): KwlItem[] {
  if (!Array.isArray(value)) return [];
  const out: KwlItem[] = [];
  for (const v of value) {
    if (typeof v === "string" && v.trim() !== "") out.push({ text: v });
    else if (isRecord(v) && typeof v.text === "string" && v.text.trim() !== "") {
      out.push({ text: v.text, note: typeof v.note === "string" && v.note.trim() !== "" ? v.note : null });
    }
  }
  return out;
}

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

/** A chart from a decoded value; null unless it is an object naming its material. */
export function toKwlChart(value: unknown): KwlChart | null {
  if (!isRecord(value) || typeof value.material_id !== "string") return null;
  return {
    material_id: value.material_id,
    material_title: text(value.material_title) ?? "",
    mastery: num(value.mastery),
    policy_action: text(value.policy_action)?.trim() || undefined,
    status_sig: text(value.status_sig),
    computed_at: num(value.computed_at),
    summary: text(value.summary),
    know: items(value.know),
    want: items(value.want),
    learned: items(value.learned),
  };
}

/** The chart held in a cached row's `payload_json`; null when the text is not a chart. */
export function parseKwlPayload(payload: unknown): KwlChart | null {
  if (typeof payload !== "string") return null;
  try {
    return toKwlChart(JSON.parse(payload));
  } catch {
    return null;
  }
}

/** The ring's percentage (0..100) and hue (red 0 to green 130). */
export function masteryRing(mastery: number | undefined): { pct: number; hue: number } {
  const m = typeof mastery === "number" && Number.isFinite(mastery) ? mastery : 0;
  const pct = Math.round(Math.min(1, Math.max(0, m)) * 100);
  return { pct, hue: Math.round((pct / 100) * 130) };
}

/** "Updated …" for a chart computed at `computedAt`; null without a time. */
export function ageStamp(computedAt: number | undefined, nowMs: number): string | null {
  if (!computedAt) return null;
  const s = Math.max(0, (nowMs - computedAt) / 1000);
  if (s < 60) return "Updated just now";
  if (s < 3600) return `Updated ${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `Updated ${Math.floor(s / 3600)}h ago`;
  return `Updated ${Math.floor(s / 86_400)}d ago`;
}

/** The material with the most cards, the first of equals; null for an empty list. */
export function defaultMaterial(list: readonly { id: string; count: number }[]): string | null {
  let best: { id: string; count: number } | null = null;
  for (const m of list) if (best === null || m.count > best.count) best = m;
  return best?.id ?? null;
}
