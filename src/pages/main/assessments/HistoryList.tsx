// The history cards of the past assessments in scope, paged.

import { BookOpen, Eye, Play, RotateCcw } from "lucide-react";
import { commands, type Assessment, type AssessmentMetric, type Material } from "../../../lib/bindings";
import { formatDate } from "../../../lib/format";
import { usePagedList } from "../shared/usePagedList";
import { materialDisplayName, parseReport, payloadQuestionCount, scoreBand } from "./assessment";

export function HistoryList({
  rows,
  latest,
  materialsById,
  onContinue,
  onReview,
}: {
  rows: Assessment[];
  latest: Map<string, AssessmentMetric>;
  materialsById: Map<string, Material>;
  onContinue: (row: Assessment) => void;
  onReview: (row: Assessment, metric: AssessmentMetric) => void;
}) {
  const paged = usePagedList(rows, 12, 12);
  return (
    <>
      <ul className="as-cards">
        {paged.visible.map((row) => {
          const attempt = latest.get(row.id);
          const material = row.material_id ? materialsById.get(row.material_id) : undefined;
          const n = payloadQuestionCount(row.payload_json);
          const hasReport = attempt ? parseReport(attempt.report_json) !== null : false;
          return (
            <li key={row.id} className="as-card">
              <div className="as-card__top">
                <span className="as-card__title">{materialDisplayName(material)}</span>
                {attempt && <span className={`as-card__score is-${scoreBand(attempt.score)}`}>{Math.round(attempt.score * 100)}%</span>}
              </div>
              <p className="as-card__meta muted">
                {n} question{n === 1 ? "" : "s"} · {formatDate(row.created_at)}
                {!attempt && " · Not attempted"}
              </p>
              <div className="as-card__actions">
                {!attempt && (
                  <button type="button" className="btn btn-secondary" onClick={() => onContinue(row)}>
                    <Play size={14} /> Continue assessment
                  </button>
                )}
                {attempt && hasReport && (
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
                  <button type="button" className="btn btn-ghost" onClick={() => void commands.dbOpenMaterialSource(material.id).catch(() => {})}>
                    <BookOpen size={14} /> Reference
                  </button>
                )}
              </div>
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
