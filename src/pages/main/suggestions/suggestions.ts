// Reading a stored recommendation, and the wording of kinds, priorities and refresh outcomes.

import type { Recommendation, RefreshRecommendationsOutcome } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";

export const DEFAULT_REASON = "Suggested next step from your learning agent.";

export interface Suggestion {
  id: string;
  kind: string;
  target: string | null;
  reason: string;
  /** 1 (most urgent) to 5. */
  priority: number;
}

export function clampPriority(p: unknown): number {
  if (typeof p !== "number" || !Number.isFinite(p)) return 3;
  return Math.min(5, Math.max(1, Math.round(p)));
}

export function readSuggestion(row: Pick<Recommendation, "id" | "kind" | "payload_json">): Suggestion {
  const fallbackKind = typeof row.kind === "string" && row.kind !== "" ? row.kind : "review";
  let payload: unknown = null;
  try {
    payload = JSON.parse(row.payload_json);
  } catch {
    payload = null;
  }
  if (!isRecord(payload)) return { id: row.id, kind: fallbackKind, target: null, reason: DEFAULT_REASON, priority: 3 };
  const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  return {
    id: row.id,
    kind: str(payload.kind) ?? fallbackKind,
    target: str(payload.target_material_id),
    reason: str(payload.reason) ?? DEFAULT_REASON,
    priority: clampPriority(payload.priority ?? 3),
  };
}

export interface KindInfo {
  title: string;
  button: string;
  target: string | null;
  accent: string;
}

export const KIND_INFO: Record<string, KindInfo> = {
  review: { title: "Review due cards", button: "Start review", target: "flashcards", accent: "var(--primary)" },
  drill: { title: "Drill a weak topic", button: "Drill now", target: "flashcards", accent: "#8b5cf6" },
  reread: { title: "Re-read the material", button: "Open material", target: null, accent: "#0ea5e9" },
  rest: { title: "Take a break", button: "Got it", target: null, accent: "#10b981" },
};

export function kindInfo(kind: string): KindInfo {
  return Object.prototype.hasOwnProperty.call(KIND_INFO, kind) ? KIND_INFO[kind] : KIND_INFO.review;
}

export const PRIORITIES: readonly { label: string; tone: string; hint: string }[] = [
  { label: "Urgent", tone: "p1", hint: "Do this first — it has the biggest impact on your retention right now." },
  { label: "High", tone: "p2", hint: "Important — tackle this soon." },
  { label: "Medium", tone: "p3", hint: "Worthwhile when you have time." },
  { label: "Low", tone: "p4", hint: "Nice to do, but not pressing." },
  { label: "Optional", tone: "p5", hint: "Only if you want to go the extra mile." },
];

export function priorityInfo(p: number) {
  return PRIORITIES[clampPriority(p) - 1];
}

export type Tone = "ok" | "warn" | "info";

export function refreshMessage(outcome: RefreshRecommendationsOutcome): { tone: Tone; text: string } {
  switch (outcome.status) {
    case "refreshed":
      return outcome.count > 0
        ? { tone: "ok", text: `Updated — ${outcome.count} fresh suggestion${outcome.count === 1 ? "" : "s"} based on your latest sessions.` }
        : { tone: "ok", text: "All caught up — no new suggestions right now. Keep practicing!" };
    case "offline":
      return { tone: "warn", text: "You appear to be offline. We'll refresh once you're back online." };
    case "rate_limited":
      return { tone: "warn", text: "Daily AI limit reached. Suggestions will refresh again tomorrow." };
    case "signed_out":
      // The server no longer took the session: nothing was refreshed.
      return { tone: "warn", text: "Your session has ended, so suggestions were not refreshed. Sign in again to refresh them." };
    default:
      return { tone: "info", text: "Suggestions updated." };
  }
}
