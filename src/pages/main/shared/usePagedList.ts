// Shows a long list a page at a time; more items come as a sentinel after the list scrolls into view.

import { useCallback, useEffect, useRef, useState } from "react";

export interface PagedList<T> {
  visible: T[];
  hasMore: boolean;
  remaining: number;
  sentinelRef: (el: Element | null) => void;
  loadMore: () => void;
}

/** The number of items shown once the list has `length` items, having shown `n`. */
export function nextShown(n: number, length: number, initial: number): number {
  return Math.min(Math.max(initial, n), Math.max(initial, length));
}

export function usePagedList<T>(items: readonly T[], initial = 20, step = 20): PagedList<T> {
  const [n, setN] = useState(initial);
  const length = items.length;
  const [seenLength, setSeenLength] = useState(length);
  let shown = n;
  if (seenLength !== length) {
    shown = nextShown(n, length, initial);
    setSeenLength(length);
    setN(shown);
  }
  const loadMore = useCallback(() => setN((c) => c + step), [step]);
  const hasMore = length > shown;

  const [sentinel, setSentinel] = useState<Element | null>(null);
  const sentinelRef = useCallback((el: Element | null) => setSentinel(el), []);
  const more = useRef(loadMore);
  more.current = loadMore;
  useEffect(() => {
    if (!sentinel || !hasMore || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) more.current();
      },
      { rootMargin: "200px" },
    );
    io.observe(sentinel);
    return () => io.disconnect();
  }, [sentinel, hasMore, shown]);

  return { visible: items.slice(0, shown), hasMore, remaining: Math.max(0, length - shown), sentinelRef, loadMore };
}
