// The 2 px bar along an overlay card's bottom edge that shrinks linearly to nothing over `ms`.
// It is moved once a second, not animated: under a running animation the web engine produces a
// frame of the overlay's window at every display refresh, which in software drawing costs several
// percent of a core for the bar's whole run.

import { useEffect, useState } from "react";

const STEP_MS = 1000;

export function CountdownBar({ ms }: { ms: number }) {
  const [left, setLeft] = useState(1);
  useEffect(() => {
    const start = Date.now();
    setLeft(1);
    const id = window.setInterval(() => {
      const share = Math.max(0, 1 - (Date.now() - start) / ms);
      setLeft(share);
      if (share === 0) window.clearInterval(id);
    }, STEP_MS);
    return () => window.clearInterval(id);
  }, [ms]);
  return <div className="ov-timer" style={{ transform: `scaleX(${left})` }} />;
}
