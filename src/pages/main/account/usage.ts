// The AI usage card's ranges and figures.

import { isRecord } from "../../../lib/json";

export type UsageRange = { kind: "preset"; days: 7 | 30 | 90 } | { kind: "custom"; start: string; end: string };

export function usageKey(range: UsageRange) {
  return range.kind === "preset" ? (["usage", "summary", "preset", range.days] as const) : (["usage", "summary", "custom", range.start, range.end] as const);
}

/** A local calendar date as "YYYY-MM-DD". */
export function isoDay(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** The inputs first offered for a custom range: 29 days before today, and today. */
export function defaultCustom(today: Date): { start: string; end: string } {
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 29);
  return { start: isoDay(start), end: isoDay(today) };
}

export function validPair(start: string, end: string): boolean {
  return start !== "" && end !== "" && start <= end;
}

/** A "YYYY-MM-DD" text as a local date, or null when it is no valid date. */
export function parseDay(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]) ? d : null;
}

/** Bar height in percent of the largest value (at least 0.0001), never under 2. */
export function barHeight(value: number, largest: number): number {
  return Math.max(2, (value / Math.max(0.0001, largest)) * 100);
}

/** Breakdown bar width in percent, never under 3. */
export function breakdownWidth(value: number, largest: number): number {
  return Math.max(3, (value / Math.max(0.0001, largest)) * 100);
}

export const KINDS: Record<string, { label: string; color: string }> = {
  flashcards: { label: "Flashcards", color: "#6366f1" },
  assessment: { label: "Assessments", color: "#10b981" },
  grade: { label: "Grading", color: "#f59e0b" },
  recommend: { label: "Recommendations", color: "#ec4899" },
  insights: { label: "Insights", color: "#8b5cf6" },
  kwl: { label: "KWL charts", color: "#06b6d4" },
  reflection: { label: "Reflections", color: "#14b8a6" },
  note: { label: "Notes", color: "#f97316" },
  structure_document: { label: "Documents", color: "#475569" },
};

export function kindStyle(kind: string): { label: string; color: string } {
  return Object.prototype.hasOwnProperty.call(KINDS, kind) ? KINDS[kind] : { label: kind, color: "#94a3b8" };
}

/** The text of a failed usage query: the error's message, else its kind, else "usage fetch failed". */
export function usageErrorText(error: unknown): string {
  if (isRecord(error)) {
    if (typeof error.message === "string" && error.message !== "") return error.message;
    if (typeof error.kind === "string" && error.kind !== "") return error.kind;
  }
  return "usage fetch failed";
}
