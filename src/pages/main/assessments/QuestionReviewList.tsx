// Question by question after marking: one card per question with its verdict, the learner's answer
// and the feedback, those that need work first.

import { useState } from "react";
import { Ban, Check, ChevronDown, CircleCheck, Lightbulb, X } from "lucide-react";
import type { GeneratedAssessment, GradingReport, Question, QuestionFeedback } from "../../../lib/bindings";
import { Markdown } from "../../../lib/markdown/Markdown";
import {
  VERDICT_LABELS,
  creditOf,
  questionPreview,
  verdictOf,
  type AnswerValue,
  type Verdict,
} from "./questions";
import { QuestionBadges, QuestionPrompt } from "./QuestionInputs";
import { AnswerReview } from "./AnswerReviews";

const VERDICT_ICONS: Record<Verdict, typeof Check> = { correct: Check, partial: Ban, incorrect: X };

export function QuestionReviewCard({
  question,
  position,
  feedback,
  value,
  startOpen,
}: {
  question: Question;
  position: number;
  feedback: QuestionFeedback | undefined;
  value: AnswerValue | undefined;
  startOpen: boolean;
}) {
  const [open, setOpen] = useState(startOpen);
  const verdict = verdictOf(feedback);
  const credit = creditOf(feedback);
  const Icon = VERDICT_ICONS[verdict];
  const rationale = (question.rationale ?? "").trim();
  return (
    <article className={`rvcard is-${verdict}${open ? " is-open" : ""}`}>
      <button type="button" className="rvcard__head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="rvcard__badge" aria-hidden="true">
          <Icon size={14} />
        </span>
        <span className="rvcard__num">{position}</span>
        <span className="rvcard__preview">{questionPreview(question.prompt)}</span>
        <span className="sr-only">{VERDICT_LABELS[verdict]}</span>
        {credit > 0 && credit < 1 && <span className="rvcard__credit">{Math.round(credit * 100)}%</span>}
        <ChevronDown size={16} className="rvcard__chevron" aria-hidden="true" />
      </button>
      {open && (
        <div className="rvcard__body">
          <QuestionBadges question={question} />
          <QuestionPrompt question={question} />
          <AnswerReview question={question} value={value} />
          {feedback ? (
            <div className={`rvfeedback is-${verdict}`}>
              <p className="rvfeedback__verdict">{VERDICT_LABELS[verdict]}</p>
              <Markdown text={feedback.explanation} className="rvfeedback__text" />
              {typeof feedback.suggested_review === "string" && feedback.suggested_review.trim() !== "" && (
                <p className="rvfeedback__review">
                  <Lightbulb size={14} aria-hidden="true" /> Revisit: {feedback.suggested_review}
                </p>
              )}
            </div>
          ) : (
            rationale !== "" && (
              <div className="rvfeedback is-correct">
                <p className="rvfeedback__verdict">Why</p>
                <Markdown text={rationale} className="rvfeedback__text" />
              </div>
            )
          )}
        </div>
      )}
    </article>
  );
}

/** Cards that start open, at most: a long attempt does not start as a wall of open cards. */
const MAX_OPEN_CARDS = 12;

export function QuestionReviewList({
  assessment,
  report,
  answers,
}: {
  assessment: GeneratedAssessment;
  report: GradingReport | null | undefined;
  answers: Record<string, AnswerValue>;
}) {
  const rows = assessment.questions.map((question, i) => {
    const feedback = report?.feedback.find((f) => f.question_id === question.id);
    return { question, position: i + 1, feedback, verdict: verdictOf(feedback) };
  });
  const needsWork = rows.filter((r) => r.verdict !== "correct");
  const chips = needsWork.length > 0 && needsWork.length < rows.length;
  const [filter, setFilter] = useState<"work" | "all">("work");
  // Every question stays reachable; only the first cards that need work start open.
  const shown = chips && filter === "work" ? needsWork : rows;
  const opening = new Set(shown.filter((r) => r.verdict !== "correct").slice(0, MAX_OPEN_CARDS).map((r) => r.position));
  return (
    <section className="rvlist" aria-label="Question by question">
      <h3 className="rvlist__heading">Question by question</h3>
      {chips && (
        <div className="rvlist__chips" role="group" aria-label="Show questions">
          <button type="button" className={`chip${filter === "work" ? " is-selected" : ""}`} aria-pressed={filter === "work"} onClick={() => setFilter("work")}>
            Needs work ({needsWork.length})
          </button>
          <button type="button" className={`chip${filter === "all" ? " is-selected" : ""}`} aria-pressed={filter === "all"} onClick={() => setFilter("all")}>
            All ({rows.length})
          </button>
        </div>
      )}
      {needsWork.length === 0 && report && (
        <p className="rvlist__perfect">
          <CircleCheck size={16} aria-hidden="true" /> Every question correct — nothing to revisit.
        </p>
      )}
      {shown.map((r) => (
        <QuestionReviewCard
          key={`${r.position}:${r.question.id}`}
          question={r.question}
          position={r.position}
          feedback={r.feedback}
          value={answers[r.question.id]}
          startOpen={opening.has(r.position)}
        />
      ))}
    </section>
  );
}
