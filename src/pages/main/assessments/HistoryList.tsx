// The history cards of the past assessments in scope, paged. Whatever the attempts or the
// materials could not tell (still being read, or failed) is not claimed: no "Not attempted", no
// "Untitled material", no action that depends on it.

import { BookOpen, Eye, Play, RotateCcw } from "lucide-react";
import { commands, type Assessment, type AssessmentMetric, type Material } from "../../../lib/bindings";
import { formatDate } from "../../../lib/format";
import { settle } from "../../../lib/reply";
import { Shimmer } from "../shared/Loading";
import { useActions } from "../shared/useActions";
import { usePagedList } from "../shared/usePagedList";
import { materialDisplayName, parseReport, payloadQuestionCount, scoreBand } from "./assessment";

/** Where a read stands: its answer is in, it is still being read, or it failed. */
export type ReadState = "read" | "reading" | "failed";
export const readState = (q: { isPending: boolean; isError: boolean }): ReadState => (q.isError ? "failed" : q.isPending ? "reading" : "read");

export function HistoryList({
  rows,
  latest,
  materialsById,
  attempts,
  materials,
  onContinue,
  onReview,
}: {
  rows: Assessment[];
  latest: Map<string, AssessmentMetric>;
  materialsById: Map<string, Material>;
  attempts: ReadState;
  materials: ReadState;
  onContinue: (row: Assessment) => void;
  onReview: (row: Assessment, metric: AssessmentMetric) => void;
}) {
  const paged = usePagedList(rows, 12, 12);
  const actions = useActions();
  return (
    <>
      <ul className="as-cards">
        {paged.visible.map((row) => {
          const attempt = latest.get(row.id);
          const material = row.material_id ? materialsById.get(row.material_id) : undefined;
          const n = payloadQuestionCount(row.payload_json);
          const hasReport = attempt ? parseReport(attempt.report_json) !== null : false;
          const known = attempts === "read";
          const reference = `reference:${row.id}`;
          return (
            <li key={row.id} className="as-card">
              <div className="as-card__top">
                <span className="as-card__title">
                  {materials === "read" || !row.material_id ? (
                    materialDisplayName(material)
                  ) : materials === "reading" ? (
                    <Shimmer width="60%" height={14} />
                  ) : (
                    <span className="muted">Material not loaded</span>
                  )}
                </span>
                {attempts === "reading" && <Shimmer width={38} height={18} />}
                {known && attempt && <span className={`as-card__score is-${scoreBand(attempt.score)}`}>{Math.round(attempt.score * 100)}%</span>}
              </div>
              <p className="as-card__meta muted">
                {n} question{n === 1 ? "" : "s"} · {formatDate(row.created_at)}
                {known && !attempt && " · Not attempted"}
              </p>
              <div className="as-card__actions">
                {known && !attempt && (
                  <button type="button" className="btn btn-secondary" onClick={() => onContinue(row)}>
                    <Play size={14} /> Continue assessment
                  </button>
                )}
                {known && attempt && hasReport && (
                  <>
                    <button type="button" className="btn btn-ghost" onClick={() => onReview(row, attempt)}>
                      <Eye size={14} /> Review
                    </button>
                    <button type="button" className="btn btn-ghost" onClick={() => onContinue(row)}>
                      <RotateCcw size={14} /> Retake
                    </button>
                  </>
                )}
                {material?.source_uri && (
                  <button
                    type="button"
                    className="btn btn-ghost"
                    disabled={actions.busy(reference)}
                    onClick={() => void actions.run(reference, "open the reference", () => settle(commands.dbOpenMaterialSource(material.id)))}
                  >
                    <BookOpen size={14} /> Reference
                  </button>
                )}
              </div>
              {actions.failureOf(reference) && (
                <p className="form-error" role="alert">
                  {actions.failureOf(reference)}
                </p>
              )}
            </li>
          );
        })}
      </ul>
      {paged.hasMore && (
        <p ref={paged.sentinelRef} className="muted as-more">
          Loading {paged.remaining} more…
        </p>
      )}
    </>
  );
}
