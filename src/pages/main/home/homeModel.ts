// What Home derives from the learner's cards, recalls and account: all times local, a day
// starting at local midnight.

import type { AuthStatus, Recall } from "../../../lib/bindings";

export const DAY_MS = 86_400_000;

export function startOfDay(now: Date): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}

export function greeting(hour: number): string {
  if (hour < 5) return "Good night";
  if (hour < 12) return "Good morning";
  if (hour < 17) return "Good afternoon";
  return "Good evening";
}

/** The first word of the trimmed name; else the e-mail's part before "@" with its first letter capitalised. */
export function displayName(status: Pick<AuthStatus, "name" | "email">): string | null {
  const name = status.name?.trim() ?? "";
  if (name !== "") return name.split(/\s+/)[0];
  const email = status.email?.trim() ?? "";
  const local = email.split("@")[0] ?? "";
  if (local === "") return null;
  return local.charAt(0).toUpperCase() + local.slice(1);
}

export function title(hour: number, status: Pick<AuthStatus, "name" | "email">): string {
  const name = displayName(status);
  return `${greeting(hour)}${name ? `, ${name}` : ""} 👋`;
}

export interface HeroInput {
  /** Number of cards of any state; null when it could not be read. */
  cards: number | null;
  /** Number of due cards, and its text ("200+" at the list's cap); null when it could not be read. */
  due: number | null;
  dueText: string;
  /** Null when there is none, or when it could not be read (then nothing is said about it). */
  streak: { current: number; today_active: boolean } | null;
  /** Whether a learner is signed in: the first flashcards need the account. */
  signedIn: boolean;
}

/** Said instead of the day's message when the cards could not be read. */
export const CARDS_UNREAD = "Your cards couldn't be loaded, so today's reviews aren't shown here.";

export function heroMessage({ cards, due, dueText, streak, signedIn }: HeroInput): string {
  // Due cards say there are cards; without the due list, or with none due and no card count,
  // nothing true can be said about today.
  if (due === null || (cards === null && due === 0)) return CARDS_UNREAD;
  const s = due === 1 ? "" : "s";
  if (cards !== null && cards <= 0) {
    return signedIn
      ? "Start reading anything — Tessarine will quietly craft your first flashcards."
      : "Start reading anything — sign in, and Tessarine will quietly craft your first flashcards.";
  }
  if (due > 0 && streak && streak.current > 0 && !streak.today_active)
    return `${dueText} card${s} are ready — a quick review keeps your ${streak.current}-day streak alive. 🔥`;
  if (due > 0) return `${dueText} card${s} due today. A few minutes now, lasting memory later.`;
  if (streak?.today_active) return "You're all caught up for today. Beautiful work — your mind is in sync. ✨";
  return "Nothing due right now. Keep reading and your next recalls will appear here.";
}

export interface Quote {
  text: string;
  author: string;
}

export const QUOTES: readonly Quote[] = [
  { text: "Every page you read is a brick in your second brain.", author: "Tessarine" },
  { text: "Small reviews, compounded daily, become mastery.", author: "Tessarine" },
  { text: "The mind grows by what it revisits, not by what it skims.", author: "Tessarine" },
  { text: "The more that you read, the more things you will know.", author: "Dr. Seuss" },
  { text: "Live as if you were to die tomorrow. Learn as if you were to live forever.", author: "Mahatma Gandhi" },
  { text: "Knowledge fades; spaced recall makes it permanent.", author: "Tessarine" },
  { text: "An investment in knowledge pays the best interest.", author: "Benjamin Franklin" },
  { text: "Tell me and I forget. Teach me and I remember. Involve me and I learn.", author: "Anonymous" },
  { text: "The beautiful thing about learning is that nobody can take it away from you.", author: "B.B. King" },
  { text: "Curiosity is the engine of every breakthrough.", author: "Tessarine" },
];

/** Whole days since the start of the last day of the previous year (1 January is day 1). */
export function dayOfYear(now: Date): number {
  const anchor = new Date(now.getFullYear() - 1, 11, 31).getTime();
  return Math.floor((startOfDay(now) - anchor) / DAY_MS + 0.5);
}

export function quoteOfTheDay(now: Date): Quote {
  return QUOTES[dayOfYear(now) % QUOTES.length];
}

export function reviewedToday(recalls: readonly Recall[], now: Date): number {
  const midnight = startOfDay(now);
  let n = 0;
  for (const r of recalls) if (r.reviewed_at >= midnight) n++;
  return n;
}

/** The share of recalls of the last 30 days with quality 3 or more, as a whole percentage; null without any. */
export function averageRecall(recalls: readonly Recall[], now: Date): number | null {
  const from = now.getTime() - 30 * DAY_MS;
  let all = 0;
  let good = 0;
  for (const r of recalls) {
    if (r.reviewed_at < from) continue;
    all++;
    if (r.quality >= 3) good++;
  }
  return all === 0 ? null : Math.round((good / all) * 100);
}

/** The ring's share: reviewed of total, 1 when nothing is in total but something was reviewed. */
export function ringShare(reviewed: number, total: number): number {
  if (total <= 0) return reviewed > 0 ? 1 : 0;
  return Math.min(1, reviewed / total);
}

export interface MomentumDay {
  start: number;
  count: number;
  /** Bar height in percent. */
  height: number;
  today: boolean;
}

/** Seven days, oldest first and today last, each counting the recalls reviewed in it. */
export function momentum(recalls: readonly Recall[], now: Date): MomentumDay[] {
  const today = startOfDay(now);
  const starts: number[] = [];
  for (let i = 6; i >= 0; i--) {
    const d = new Date(today);
    d.setDate(d.getDate() - i);
    starts.push(d.getTime());
  }
  const counts = starts.map(() => 0);
  for (const r of recalls) {
    for (let i = 0; i < 7; i++) {
      if (r.reviewed_at >= starts[i] && r.reviewed_at < starts[i] + DAY_MS) {
        counts[i]++;
        break;
      }
    }
  }
  const largest = Math.max(1, ...counts);
  return starts.map((start, i) => ({
    start,
    count: counts[i],
    height: counts[i] === 0 ? 6 : Math.max(10, Math.round((counts[i] / largest) * 100)),
    today: i === 6,
  }));
}

export const MILESTONES = [10, 25, 50, 100, 250, 500, 1000, 2500, 5000] as const;

export type Milestone = { kind: "next"; next: number; previous: number; share: number; left: number } | { kind: "legend"; total: number };

export function milestone(total: number): Milestone {
  const next = MILESTONES.find((m) => m > total);
  if (next === undefined) return { kind: "legend", total };
  const previous = [...MILESTONES].reverse().find((m) => m <= total) ?? 0;
  const share = Math.min(1, Math.max(0, (total - previous) / (next - previous)));
  return { kind: "next", next, previous, share, left: next - total };
}
