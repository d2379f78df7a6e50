// A failed load, said as such, with a way to try again (never the empty state).

import { RefreshCw } from "lucide-react";
import { formatError } from "../../../lib/errors";

export interface LoadFailureProps {
  /** What could not be loaded, as a sentence: "Couldn't load your suggestions." */
  title?: string;
  error?: unknown;
  onRetry: () => void;
  retrying?: boolean;
  className?: string;
}

export function LoadFailure({ title = "Couldn't load this right now.", error, onRetry, retrying = false, className }: LoadFailureProps) {
  return (
    <div className={`load-failure ${className ?? ""}`} role="alert">
      <p className="load-failure-title">{title}</p>
      {error !== undefined && error !== null && <p className="load-failure-detail">{formatError(error)}</p>}
      <button type="button" className="btn btn-secondary" onClick={onRetry} disabled={retrying}>
        <RefreshCw size={14} aria-hidden className={retrying ? "spin" : undefined} /> {retrying ? "Retrying…" : "Retry"}
      </button>
    </div>
  );
}
