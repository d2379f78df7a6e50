// The review session's rules, apart from its view: ratings, swipe thresholds, keys, figures and
// the due badge of a card row.

import { formatDate } from "../../../lib/format";

export type Rating = 1 | 2 | 3 | 4;

export interface RatingInfo {
  rating: Rating;
  label: string;
  key: "again" | "hard" | "good" | "easy";
  hint: string;
}

export const RATINGS: readonly RatingInfo[] = [
  { rating: 1, label: "Again", key: "again", hint: "Forgot — repeat soon" },
  { rating: 2, label: "Hard", key: "hard", hint: "Recalled with difficulty" },
  { rating: 3, label: "Good", key: "good", hint: "Recalled correctly" },
  { rating: 4, label: "Easy", key: "easy", hint: "Recalled effortlessly" },
];

export type Tally = Record<Rating, number>;
export const emptyTally = (): Tally => ({ 1: 0, 2: 0, 3: 0, 4: 0 });

/** A swipe shorter than this either way rates nothing. */
export const SWIPE_RATE_PX = 48;
/** A swipe this long rates Easy (right) or Again (left). */
export const SWIPE_STRONG_PX = 132;
/** How far a rated card flies off. */
export const FLY_OFF_PX = 640;
export const SETTLE_MS = 320;

/** The rating a horizontal drag offset maps to, or null. */
export function swipeRating(offset: number): Rating | null {
  if (!Number.isFinite(offset)) return null;
  if (offset >= SWIPE_STRONG_PX) return 4;
  if (offset >= SWIPE_RATE_PX) return 3;
  if (offset <= -SWIPE_STRONG_PX) return 1;
  if (offset <= -SWIPE_RATE_PX) return 2;
  return null;
}

export type KeyAction = { kind: "flip" } | { kind: "rate"; rating: Rating } | null;

/**
 * What a key press does in a session: Space or Enter (by physical code) flips a card not yet
 * flipped; the keys 1 to 4 rate a flipped card; everything else, and any key typed into a text
 * field, does nothing.
 */
export function reviewKeyAction(
  e: { code: string; key: string; target?: EventTarget | null },
  flipped: boolean,
): KeyAction {
  if (isTextEntry(e.target ?? null)) return null;
  if (e.code === "Space" || e.code === "Enter" || e.code === "NumpadEnter") return flipped ? null : { kind: "flip" };
  if (flipped && (e.key === "1" || e.key === "2" || e.key === "3" || e.key === "4")) {
    return { kind: "rate", rating: Number(e.key) as Rating };
  }
  return null;
}

function isTextEntry(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image"].includes(target.type);
  }
  return target instanceof HTMLElement && target.isContentEditable;
}

/** (Good + Easy) ÷ all answers as a rounded percentage; null before the first answer. */
export function recallPercent(tally: Tally): number | null {
  const all = tally[1] + tally[2] + tally[3] + tally[4];
  return all === 0 ? null : Math.round(((tally[3] + tally[4]) / all) * 100);
}

export function answeredCount(tally: Tally): number {
  return tally[1] + tally[2] + tally[3] + tally[4];
}

const CHEERS = ["Nice streak!", "On a roll!", "Great recall!", "Keep it up!", "Unstoppable!"];

/** The cheer shown from a streak of 3 on. */
export function cheerFor(streak: number): string | null {
  return streak >= 3 ? CHEERS[streak % CHEERS.length] : null;
}

export function completeHeading(strongRecall: number): string {
  if (strongRecall >= 90) return "Outstanding recall! 🌟";
  if (strongRecall >= 70) return "Great work! 🎯";
  return "Session complete!";
}

const DAY_MS = 86_400_000;

export interface DueBadge {
  text: string;
  tone: "overdue" | "soon" | "later";
  title: string;
}

/** The due badge of a card row at time `now`. */
export function dueBadge(dueAt: number, now: number): DueBadge {
  const title = `Next review: ${formatDate(dueAt)}`;
  if (!Number.isFinite(dueAt) || dueAt <= now) return { text: "Due now", tone: "overdue", title };
  const ahead = dueAt - now;
  if (ahead < 7 * DAY_MS) return { text: `In ${Math.ceil(ahead / DAY_MS)}d`, tone: "soon", title };
  return { text: formatDate(dueAt), tone: "later", title };
}

/** Whether a card passes the search of the all-cards view. */
export function matchesSearch(card: { prompt: string; answer: string }, search: string): boolean {
  if (search.trim() === "") return true;
  const needle = search.toLowerCase();
  return (card.prompt ?? "").toLowerCase().includes(needle) || (card.answer ?? "").toLowerCase().includes(needle);
}
