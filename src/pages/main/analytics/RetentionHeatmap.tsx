// The retention heatmap: 126 local days of review activity in 18 columns of 7, each day coloured
// by the share of its reviews rated Good or Easy.

import { useMemo, useState } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { Flashcard, Recall } from "../../../lib/bindings";
import { formatDate, formatDateRange, formatMonth } from "../../../lib/format";
import { MaterialPicker, type MaterialOption } from "../shared";
import { ALL_MATERIALS, UNSORTED, dayColour, heatmapBuckets, heatmapFigures, monthLabelColumns, type DayBucket } from "./retention";

const GRID = { width: 342, height: 139, step: 17, cell: 14, left: 36, top: 20 };
const BACKGROUND = "var(--bg-subtle)";
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const LABELLED = new Set(["Mon", "Wed", "Fri"]);

/** The local midnight of a "YYYY-MM-DD" date, for the date formats. */
function localDay(date: string): Date {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(y, m - 1, d);
}

export interface RetentionHeatmapProps {
  recalls: readonly Recall[];
  materials: MaterialOption[];
  cards: readonly Flashcard[];
  loading: boolean;
}

/** The tooltip hangs from its cell's centre; near an edge of the grid it opens inwards, so it never runs past the card. */
export function tipClass(fraction: number): string {
  if (fraction > 0.75) return "hm-tip hm-tip--end";
  if (fraction < 0.25) return "hm-tip hm-tip--start";
  return "hm-tip";
}

export function RetentionHeatmap({ recalls, materials, cards, loading }: RetentionHeatmapProps) {
  const [material, setMaterial] = useState(ALL_MATERIALS);
  const [offset, setOffset] = useState(0);
  const [hover, setHover] = useState<number | null>(null);
  const [now] = useState(() => Date.now());

  const buckets = useMemo(() => {
    let chosen: readonly Recall[] = recalls;
    if (material !== ALL_MATERIALS) {
      const inMaterial = new Set(cards.filter((c) => (c.material_id || UNSORTED) === material).map((c) => c.id));
      chosen = recalls.filter((r) => inMaterial.has(r.flashcard_id));
    }
    return heatmapBuckets(chosen, now, offset);
  }, [recalls, cards, material, offset, now]);
  const figures = heatmapFigures(buckets);
  const months = new Set(monthLabelColumns(buckets));

  const choose = (id: string) => {
    setMaterial(id);
    setOffset(0);
  };
  const cellX = (i: number) => GRID.left + Math.floor(i / 7) * GRID.step;
  const cellY = (i: number) => GRID.top + (i % 7) * GRID.step;
  const colour = (b: DayBucket) => (loading ? BACKGROUND : dayColour(b.share, BACKGROUND));
  const hovered = hover !== null && !loading ? buckets[hover] : null;

  return (
    <div className="hm">
      <div className="hm-controls">
        <MaterialPicker materials={materials} value={material} onChange={choose} className="mpick--inline" />
        <div className="hm-period">
          <button type="button" className="icon-btn" aria-label="Previous period" title="Previous period" onClick={() => setOffset((o) => o - 1)}>
            <ChevronLeft size={16} aria-hidden />
          </button>
          <span className="hm-period__label">{formatDateRange(localDay(buckets[0].date), localDay(buckets[buckets.length - 1].date))}</span>
          <button type="button" className="icon-btn" aria-label="Next period" title="Next period" disabled={offset >= 0} onClick={() => setOffset((o) => Math.min(0, o + 1))}>
            <ChevronRight size={16} aria-hidden />
          </button>
        </div>
      </div>
      <div className="hm-grid">
        <svg viewBox={`0 0 ${GRID.width} ${GRID.height}`} role="img" aria-label="Retention heatmap showing daily review activity" onPointerLeave={() => setHover(null)}>
          {buckets.slice(0, 7).map((b, r) => {
            const day = WEEKDAYS[localDay(b.date).getDay()];
            return LABELLED.has(day) ? (
              <text key={b.date} className="hm-weekday" x={GRID.left - 6} y={GRID.top + r * GRID.step + 11} textAnchor="end">
                {day}
              </text>
            ) : null;
          })}
          {[...months].map((c) => (
            <text key={c} className="hm-month" x={GRID.left + c * GRID.step} y={GRID.top - 7}>
              {formatMonth(localDay(buckets[c * 7].date))}
            </text>
          ))}
          {buckets.map((b, i) => (
            <rect
              key={b.date}
              className="hm-cell"
              data-date={b.date}
              x={cellX(i)}
              y={cellY(i)}
              width={GRID.cell}
              height={GRID.cell}
              rx={3}
              fill={colour(b)}
              onPointerEnter={() => setHover(i)}
            />
          ))}
        </svg>
        {hovered && hover !== null && (
          <div className={tipClass((cellX(hover) + GRID.cell / 2) / GRID.width)} role="tooltip" style={{ left: `${((cellX(hover) + GRID.cell / 2) / GRID.width) * 100}%`, top: `${(cellY(hover) / GRID.height) * 100}%` }}>
            <div className="hm-tip__date">{formatDate(localDay(hovered.date))}</div>
            {hovered.reviews > 0 ? (
              <div>
                {`${hovered.reviews} reviews`} · <span style={{ color: dayColour(hovered.share) }}>{`${Math.round((hovered.share ?? 0) * 100)}% retained`}</span>
              </div>
            ) : (
              <div>No reviews</div>
            )}
          </div>
        )}
      </div>
      <div className="hm-legend">
        <span>Less</span>
        {[undefined, 0.25, 0.5, 0.75, 1].map((s) => (
          <span key={String(s)} className="hm-swatch" style={{ background: dayColour(s, BACKGROUND) }} title={s === undefined ? "No reviews" : `${s * 100}% retained`} />
        ))}
        <span>More</span>
      </div>
      {!loading && figures.totalReviews === 0 && <p className="an-empty">No review history yet. Complete some flashcard reviews to see your retention heatmap.</p>}
      {!loading && (
        <dl className="an-figures">
          <div><dt>Active Days</dt><dd>{figures.activeDays}</dd></div>
          <div><dt>Total Reviews</dt><dd>{figures.totalReviews.toLocaleString()}</dd></div>
          <div>
            <dt>Overall Retention</dt>
            <dd style={figures.retention === null ? undefined : { color: dayColour(figures.retention / 100) }}>{figures.retention === null ? "—" : `${figures.retention}%`}</dd>
          </div>
          <div><dt>Best Week</dt><dd>{figures.bestWeek === 0 ? "—" : `${figures.bestWeek} reviews`}</dd></div>
        </dl>
      )}
    </div>
  );
}
