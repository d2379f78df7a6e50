// A past attempt reviewed: its score, topics and every question with the stored answers.

import { X } from "lucide-react";
import type { Assessment, AssessmentMetric } from "../../../lib/bindings";
import { parseAnswers, parsePayload, parseReport } from "./assessment";
import { QuestionReviewList } from "./QuestionReviewList";
import { ScoreHero, TopicBreakdown } from "./Results";
import { ModalDialog } from "../shared/ModalDialog";

export interface ReviewedAttempt {
  assessment: Assessment;
  metric: AssessmentMetric;
}

/** The dialog takes the focus on its own box, for its long content, and gives it back when it goes. */
export function ReviewDialog({ attempt, onClose }: { attempt: ReviewedAttempt | null; onClose: () => void }) {
  if (!attempt) return null;
  const payload = parsePayload(attempt.assessment.payload_json);
  const report = parseReport(attempt.metric.report_json);
  const answers = parseAnswers(attempt.metric.answers_json);
  return (
    <ModalDialog className="review-dialog" label="Review answers" onDismiss={onClose}>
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
    </ModalDialog>
  );
}
