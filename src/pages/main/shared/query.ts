// Command replies as query results, the limits the main window lists with, and their keys.
// Every parameter that changes a result is part of its key.

import { useQuery } from "@tanstack/react-query";
import { commands, type Flashcard, type Material, type Recall } from "../../../lib/bindings";
import { settle } from "../../../lib/reply";
import { formatCompact } from "../../../lib/format";

/** The reply's data, or a thrown `ReplyError` for an error reply (a query fails with the learner-facing sentence). */
export const data = settle;

/** The largest limit each list command accepts; lists fetched at it count up to it, shown "{cap}+". */
export const LIMITS = {
  due: 200,
  allFlashcards: 2000,
  recalls: 5000,
  materials: 1000,
} as const;

export const keys = {
  due: (limit: number) => ["flashcards", "due", { limit }] as const,
  allFlashcards: (limit: number) => ["flashcards", "all", { limit }] as const,
  recalls: (limit: number) => ["recalls", "recent", { limit }] as const,
  materials: (limit: number) => ["materials", { limit }] as const,
  sessionCount: ["sessions", "count"] as const,
  streak: ["streak"] as const,
  backlog: (limit: number) => ["backlog", { limit }] as const,
  auth: ["auth", "status"] as const,
};

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** The cards due now, fetched at the command's largest limit (the badge and Home's counts). */
export function useDueFlashcards() {
  return useQuery({
    queryKey: keys.due(LIMITS.due),
    queryFn: async () => list<Flashcard>(await data(commands.dbGetDueFlashcards(LIMITS.due))),
    staleTime: 30_000,
  });
}

export function useAllFlashcards() {
  return useQuery({
    queryKey: keys.allFlashcards(LIMITS.allFlashcards),
    queryFn: async () => list<Flashcard>(await data(commands.dbGetAllFlashcards(LIMITS.allFlashcards))),
    staleTime: 60_000,
  });
}

export function useRecentRecalls() {
  return useQuery({
    queryKey: keys.recalls(LIMITS.recalls),
    queryFn: async () => list<Recall>(await data(commands.dbGetRecentRecalls(LIMITS.recalls))),
    staleTime: 30_000,
  });
}

export function useMaterials(limit: number = LIMITS.materials) {
  return useQuery({
    queryKey: keys.materials(limit),
    queryFn: async () => list<Material>(await data(commands.dbGetMaterials(limit))),
    staleTime: 60_000,
  });
}

/** The count of a list `q` reads: "…" until it is read, "—" when it could not be, then the number (0 included). */
export function loadedCount(q: { isPending: boolean; isError: boolean }, n: number): string {
  return q.isPending ? "…" : q.isError ? "—" : String(n);
}

/** A failed read's part of its `LoadFailure`: the failure, a Retry that reads again, and whether it is reading. */
export function retryOf(q: { error: unknown; isFetching: boolean; refetch: () => Promise<unknown> }): { error: unknown; onRetry: () => void; retrying: boolean } {
  return { error: q.error, onRetry: () => void q.refetch(), retrying: q.isFetching };
}

type Read = { error: unknown; isError: boolean; isFetching: boolean; refetch: () => Promise<unknown> };

/** The `LoadFailure` of several reads: the first failure, and a Retry that reads again every one that failed. */
export function retryFailed(queries: readonly Read[]): { error: unknown; onRetry: () => void; retrying: boolean } {
  const failed = queries.filter((q) => q.isError);
  return { error: failed[0]?.error, onRetry: () => failed.forEach((q) => void q.refetch()), retrying: failed.some((q) => q.isFetching) };
}

/** A count of a list fetched at `cap`: the number, or "{cap}+" when the list may have been cut. */
export function cappedText(n: number, cap: number, format: (x: number) => string = formatCompact): string {
  return n >= cap ? `${format(cap)}+` : format(n);
}

/** The sidebar badge of due cards: none for 0, "99+" above 99. */
export function badgeText(n: number): string | null {
  if (!(n > 0)) return null;
  return n > 99 ? "99+" : String(n);
}
