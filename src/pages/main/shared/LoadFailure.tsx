// A failed load, said as such, with a way to try again (never the empty state). The sentence
// says what could not be loaded; what the learner can do about it follows when the failure's
// kind says (an unreachable server, a session that ended), and the failure's own text (the
// store's words) is kept out of the sentence, under "Details".

import { RefreshCw } from "lucide-react";
import { failureDetail, failureHint } from "../../../lib/errors";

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
      <FailureNote error={error} />
      <button type="button" className="btn btn-secondary" onClick={onRetry} disabled={retrying}>
        <RefreshCw size={14} aria-hidden className={retrying ? "spin" : undefined} /> {retrying ? "Retrying…" : "Retry"}
      </button>
    </div>
  );
}

/** Beside a failure's own sentence: what the learner can do about it, and its text under "Details". */
export function FailureNote({ error }: { error: unknown }) {
  const hint = failureHint(error);
  const detail = failureDetail(error);
  return (
    <>
      {hint !== null && <p className="load-failure-hint">{hint}</p>}
      {detail !== null && detail !== hint && (
        <details className="load-failure-detail">
          <summary>Details</summary>
          <code>{detail}</code>
        </details>
      )}
    </>
  );
}
