// The end of a review session: how it went, and the answers that could not be saved.

import { RotateCcw } from "lucide-react";
import { plural } from "../../../lib/format";
import { RATINGS, answeredCount, completeHeading, recallPercent, type Tally } from "./review";

export interface SessionCompleteProps {
  tally: Tally;
  onBack: () => void;
  /** Cards whose answer was not recorded; they stay due. */
  unsaved?: number;
  onRetryUnsaved?: () => void;
}

export function SessionComplete({ tally, onBack, unsaved = 0, onRetryUnsaved }: SessionCompleteProps) {
  const n = answeredCount(tally);
  const strong = recallPercent(tally) ?? 0;
  return (
    <section className="session-complete" aria-label="Session complete">
      <h2 className="session-complete__heading">{completeHeading(strong)}</h2>
      <p className="session-complete__text">
        You reviewed {n} card{n === 1 ? "" : "s"} with {strong}% strong recall. We have scheduled your next reviews based on how well you
        recalled each one.
      </p>
      <div className="session-complete__figures">
        {RATINGS.map((r) => (
          <div key={r.rating} className={`session-figure session-figure--${r.key}`}>
            <span className="session-figure__value">{tally[r.rating]}</span>
            <span className="session-figure__label">{r.label}</span>
          </div>
        ))}
      </div>
      {unsaved > 0 && (
        <div className="session-complete__unsaved" role="alert">
          <p>{plural(unsaved, "answer")} could not be saved — {unsaved === 1 ? "that card stays" : "those cards stay"} due.</p>
          {onRetryUnsaved && (
            <button type="button" className="btn btn-ghost" onClick={onRetryUnsaved}>
              <RotateCcw size={14} /> Review {unsaved === 1 ? "it" : "them"} again
            </button>
          )}
        </div>
      )}
      <button type="button" className="btn btn-primary" onClick={onBack}>
        Back to flashcards
      </button>
    </section>
  );
}
