// A past attempt reviewed: its score, topics and every question with the stored answers.

import { useRef } from "react";
import { X } from "lucide-react";
import type { Assessment, AssessmentMetric } from "../../../lib/bindings";
import { parseAnswers, parsePayload, parseReport } from "./assessment";
import { QuestionReviewList } from "./QuestionViews";
import { ScoreHero, TopicBreakdown } from "./Results";
import { useModalFocus } from "../shared/useModalFocus";

export interface ReviewedAttempt {
  assessment: Assessment;
  metric: AssessmentMetric;
}

export function ReviewDialog({ attempt, onClose }: { attempt: ReviewedAttempt | null; onClose: () => void }) {
  return attempt ? <Review attempt={attempt} onClose={onClose} /> : null;
}

/** The open dialog: it takes the focus (its own box, for its long content), and gives it back. */
function Review({ attempt, onClose }: { attempt: ReviewedAttempt; onClose: () => void }) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalFocus(dialogRef, { onEscape: onClose, initial: dialogRef });
  const payload = parsePayload(attempt.assessment.payload_json);
  const report = parseReport(attempt.metric.report_json);
  const answers = parseAnswers(attempt.metric.answers_json);
  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="dialog review-dialog" role="dialog" aria-modal="true" aria-label="Review answers" ref={dialogRef} tabIndex={-1}>
        <div className="dialog-head">
          <div>
            {payload ? (
              <>
                <p className="eyebrow">Reviewing</p>
                <h2>{payload.title}</h2>
              </>
            ) : (
              <h2>Assessment review</h2>
            )}
          </div>
          <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {!payload ? (
          <p className="muted">Could not load this assessment.</p>
        ) : (
          <>
            {report && (
              <>
                <ScoreHero report={report} questions={payload.questions} compact />
                <TopicBreakdown report={report} questions={payload.questions} />
              </>
            )}
            <QuestionReviewList assessment={payload} report={report} answers={answers} />
          </>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn btn-primary" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
