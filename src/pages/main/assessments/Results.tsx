// The marked attempt: the score hero and how each topic went.

import type { GradingReport, Question } from "../../../lib/bindings";
import { Markdown } from "../../../lib/markdown/Markdown";
import { useReducedMotion } from "../../../lib/motion";
import { scoreBand, scoreHeadline, topicBreakdown, verdictTally } from "./assessment";

const RADIUS = 52;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function ScoreHero({ report, questions, compact = false }: { report: GradingReport; questions: readonly Question[]; compact?: boolean }) {
  const reduced = useReducedMotion();
  const score = Number.isFinite(report.score) ? Math.min(1, Math.max(0, report.score)) : 0;
  const percent = Math.round(score * 100);
  const band = scoreBand(score);
  const tally = verdictTally(questions, report);
  const summary = report.comprehension_summary.trim();
  return (
    <section className={`score-hero score-hero--${band}${compact ? " score-hero--compact" : ""}${reduced ? " is-still" : ""}`} aria-label="Score">
      <div className="score-ring" role="img" aria-label={`${percent}%`}>
        <svg viewBox="0 0 120 120" aria-hidden="true">
          <circle className="score-ring__track" cx="60" cy="60" r={RADIUS} />
          <circle
            className="score-ring__band"
            cx="60"
            cy="60"
            r={RADIUS}
            strokeDasharray={CIRCUMFERENCE}
            strokeDashoffset={CIRCUMFERENCE * (1 - score)}
            transform="rotate(-90 60 60)"
          />
        </svg>
        <span className="score-ring__value">{percent}%</span>
      </div>
      <div className="score-hero__text">
        <h3 className="score-hero__headline">{scoreHeadline(score)}</h3>
        <p className="score-hero__tally">
          <span className="is-correct">{tally.correct} correct</span>
          {tally.partial > 0 && <span className="is-partial">{tally.partial} partly</span>}
          <span className="is-incorrect">{tally.incorrect} to revisit</span>
        </p>
        {summary !== "" && <Markdown text={summary} className="score-hero__summary" />}
      </div>
    </section>
  );
}

export function TopicBreakdown({ report, questions }: { report: GradingReport | null; questions: readonly Question[] }) {
  const rows = topicBreakdown(questions, report);
  if (rows.length === 0) return null;
  return (
    <section className="topics" aria-label="How each topic went">
      <h3 className="topics__heading">How each topic went</h3>
      <ul className="topics__list">
        {rows.map((row) => {
          const pct = Math.round(row.share * 100);
          return (
            <li key={row.topic} className={`topics__row is-${scoreBand(row.share)}`}>
              <span className="topics__name" title={row.topic}>
                {row.topic}
              </span>
              <span className="topics__bar">
                <span style={{ width: `${Math.max(2, row.share * 100)}%` }} />
              </span>
              <span className="topics__pct">{pct}%</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
