// Overlay cards measure themselves and ask the shell to size their window to fit.

import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

export interface Size {
  width: number;
  height: number;
}

/** The window size for a card: its bounding box plus the card's 12 px margin on each side. */
export function windowSizeOf(el: Element): Size {
  const box = el.getBoundingClientRect();
  return { width: Math.ceil(box.width + 24), height: Math.ceil(box.height + 24) };
}

/**
 * Calls `report` with the card's window size whenever one of `deps` changes and whenever the card
 * changes size. A size below 40 px either way is never reported, and the same size is reported
 * once until `deps` change.
 */
export function useReportedSize(
  ref: RefObject<Element | null>,
  deps: readonly unknown[],
  enabled: boolean,
  report: (size: Size) => void,
  same: (a: Size, b: Size) => boolean = (a, b) => a.width === b.width && a.height === b.height,
): void {
  const last = useRef<Size | null>(null);
  const reportRef = useRef(report);
  reportRef.current = report;
  const sameRef = useRef(same);
  sameRef.current = same;

  const measure = () => {
    const el = ref.current;
    if (!enabled || !el) return;
    const size = windowSizeOf(el);
    if (size.width < 40 || size.height < 40) return;
    if (last.current && sameRef.current(last.current, size)) return;
    last.current = size;
    reportRef.current(size);
  };

  useLayoutEffect(() => {
    last.current = null;
    measure();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, enabled]);

  useEffect(() => {
    const el = ref.current;
    if (!enabled || !el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(el);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  });
}
