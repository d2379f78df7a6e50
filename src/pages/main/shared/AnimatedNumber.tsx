// A number that counts up (or down) to its new value, easing out.

import { useEffect, useRef, useState } from "react";
import { formatCompact } from "../../../lib/format";
import { prefersReducedMotion } from "../../../lib/motion";

let reduced: boolean | null = null;
/** The reduced-motion preference, read once for the page's life. */
function reducedMotion(): boolean {
  if (reduced === null) reduced = prefersReducedMotion();
  return reduced;
}

/** The eased value at fraction `f` (0..1) of the way from `start` to `target`. */
export function easeOutCubic(start: number, target: number, f: number): number {
  const t = Math.min(1, Math.max(0, f));
  return start + (target - start) * (1 - (1 - t) ** 3);
}

export interface AnimatedNumberProps {
  value: number;
  format?: (x: number) => string;
  duration?: number;
  className?: string;
}

export function AnimatedNumber({ value, format = formatCompact, duration = 900, className }: AnimatedNumberProps) {
  const instant = reducedMotion() || !(duration > 0) || !Number.isFinite(value);
  const [shown, setShown] = useState(instant ? value : 0);
  const reached = useRef(instant ? value : 0);

  useEffect(() => {
    if (instant) {
      reached.current = value;
      setShown(value);
      return;
    }
    const start = reached.current;
    let began: number | null = null;
    let frame = requestAnimationFrame(function step(now) {
      if (began === null) began = now;
      const f = Math.min(1, (now - began) / duration);
      const v = easeOutCubic(start, value, f);
      setShown(v);
      if (f < 1) frame = requestAnimationFrame(step);
      else reached.current = value;
    });
    return () => {
      cancelAnimationFrame(frame);
      // A new value starts from the last finished one.
    };
  }, [value, duration, instant]);

  return (
    <span className={className} title={Number.isFinite(value) ? String(value) : undefined}>
      {format(Math.round(shown))}
    </span>
  );
}
