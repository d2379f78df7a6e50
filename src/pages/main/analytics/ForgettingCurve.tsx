// The learner's forgetting curve: the power-law curve fitted to the gaps between their reviews,
// drawn as plain SVG, with a hover that reads the predicted recall at any day.

import { useMemo, useRef, useState, type PointerEvent } from "react";
import type { Flashcard, Recall } from "../../../lib/bindings";
import { useReducedMotion } from "../../../lib/motion";
import { MaterialPicker, type MaterialOption } from "../shared";
import { useFsrsParams } from "./data";
import {
  ALL_MATERIALS,
  RANGES,
  axisEnd,
  axisTicks,
  decayOf,
  fitForgettingCurve,
  freshness,
  hoverAt,
  isPersonallyFitted,
  retrievability,
  weightsOf,
  type RangeId,
} from "./retention";

export const CHART = { width: 720, height: 320, left: 46, right: 16, top: 16, bottom: 44 };
const PLOT_W = CHART.width - CHART.left - CHART.right;
const PLOT_H = CHART.height - CHART.top - CHART.bottom;

const pct = (r: number) => Math.round(r * 100);

export interface ForgettingCurveProps {
  recalls: readonly Recall[];
  cards: readonly Flashcard[];
  materials: MaterialOption[];
}

export function ForgettingCurve({ recalls, cards, materials }: ForgettingCurveProps) {
  const reduced = useReducedMotion();
  const [range, setRange] = useState<RangeId>("30d");
  const [material, setMaterial] = useState(ALL_MATERIALS);
  const [hover, setHover] = useState<number | null>(null);
  const params = useFsrsParams();
  const weights = weightsOf(params);
  const decay = decayOf(weights);
  const fitted = isPersonallyFitted(weights, params?.fitted_at);
  const [now] = useState(() => Date.now());
  const fit = useMemo(() => fitForgettingCurve(recalls, cards, range, material, now, decay), [recalls, cards, range, material, now, decay]);
  const horizon = RANGES.find((r) => r.id === range)!.horizon;
  const end = axisEnd(horizon, fit.points);
  const svgRef = useRef<SVGSVGElement>(null);

  const x = (t: number) => CHART.left + (Math.min(Math.max(t, 0), end) / end) * PLOT_W;
  const y = (r: number) => CHART.top + (1 - Math.min(Math.max(r, 0), 1)) * PLOT_H;
  const curve = (s: number) =>
    Array.from({ length: 81 }, (_, i) => {
      const t = (i / 80) * end;
      return `${i === 0 ? "M" : "L"}${x(t).toFixed(2)},${y(retrievability(t, s, decay)).toFixed(2)}`;
    }).join(" ");
  const now80 = curve(fit.stability);
  const after = curve(1.8 * fit.stability);
  const area = `${now80} L${x(end).toFixed(2)},${y(0)} L${x(0)},${y(0)} Z`;
  const replay = `${range}|${material}|${fit.stability.toFixed(2)}`;

  const onMove = (e: PointerEvent<SVGSVGElement>) => {
    const rect = svgRef.current?.getBoundingClientRect();
    if (!rect || rect.width === 0) return;
    const vx = ((e.clientX - rect.left) / rect.width) * CHART.width;
    setHover(Math.min(end, Math.max(0, ((vx - CHART.left) / PLOT_W) * end)));
  };

  const controls = (
    <div className="fc-controls">
      <div className="seg" role="tablist" aria-label="Time range">
        {RANGES.map((r) => (
          <button key={r.id} type="button" role="tab" aria-selected={range === r.id} className={`seg__btn${range === r.id ? " seg__btn--on" : ""}`} onClick={() => setRange(r.id)}>
            {r.label}
          </button>
        ))}
      </div>
      <MaterialPicker materials={materials} value={material} onChange={setMaterial} className="mpick--inline" />
    </div>
  );

  if (fit.reviews === 0) {
    return (
      <div className="fc">
        {controls}
        <p className="an-empty">
          Not enough recall history in this window yet. Review some flashcards (and come back after a few sessions) to see how your memory decays over time.
        </p>
      </div>
    );
  }

  const h = fit.halfLife;
  const hv = hover === null ? null : hoverAt(hover, fit.stability, decay);
  const fresh = hv ? freshness(hv.now) : null;
  const tipLeft = hover === null ? 0 : (x(hover) / CHART.width) * 100;
  const tipTop = hv ? (y(hv.now) / CHART.height) * 100 : 0;

  return (
    <div className="fc">
      {controls}
      <div className="fc-chart">
        <svg
          ref={svgRef}
          className={`fc-svg${reduced ? "" : " fc-svg--anim"}`}
          key={reduced ? "still" : replay}
          viewBox={`0 0 ${CHART.width} ${CHART.height}`}
          role="img"
          aria-label={`Forgetting curve. Estimated memory half-life ${h.toFixed(1)} days, overall retention ${pct(fit.retention)} percent.`}
          onPointerMove={onMove}
          onPointerLeave={() => setHover(null)}
        >
          <g className="fc-grid">
            {[0, 0.25, 0.5, 0.75, 1].map((r) => (
              <g key={r}>
                <line x1={CHART.left} x2={CHART.width - CHART.right} y1={y(r)} y2={y(r)} />
                <text x={CHART.left - 8} y={y(r) + 4} textAnchor="end">{`${r * 100}%`}</text>
              </g>
            ))}
            {axisTicks(end).map((t) => (
              <g key={t}>
                <line className="fc-tick" x1={x(t)} x2={x(t)} y1={y(0)} y2={y(0) + 5} />
                <text x={x(t)} y={y(0) + 18} textAnchor="middle">{`${t}d`}</text>
              </g>
            ))}
            <text className="fc-axis-title" x={CHART.left + PLOT_W / 2} y={CHART.height - 6} textAnchor="middle">
              Days since last review
            </text>
          </g>
          <g className="fc-plot">
            <path className="fc-area" d={area} />
            <path className="fc-line fc-line--now" d={now80} />
            <path className="fc-line fc-line--after" d={after} />
            {h <= end && (
              <g className="fc-half">
                <line x1={x(h)} x2={x(h)} y1={y(0.5)} y2={y(0)} />
                <text x={x(h) + 4} y={y(0.5) - 6}>{`½ at ${h.toFixed(1)}d`}</text>
              </g>
            )}
            {fit.points.map((p, i) => (
              <circle
                key={p.t}
                className="fc-dot"
                cx={x(p.t)}
                cy={y(p.r)}
                r={Math.min(8, 3 + Math.sqrt(p.count))}
                style={reduced ? undefined : { animationDelay: `${0.5 + 0.08 * i}s` }}
              >
                <title>{`~${p.t}d after review: ${pct(p.r)}% recalled (${p.count} reviews)`}</title>
              </circle>
            ))}
          </g>
          {hover !== null && hv && (
            <g className="fc-cursor">
              <line x1={x(hover)} x2={x(hover)} y1={CHART.top} y2={y(0)} />
              <circle className="fc-cursor__now" cx={x(hover)} cy={y(hv.now)} r={4.5} />
              <circle className="fc-cursor__after" cx={x(hover)} cy={y(hv.after)} r={4.5} />
            </g>
          )}
        </svg>
        {hover !== null && hv && fresh && (
          <div className="fc-tip" role="tooltip" style={{ left: `${tipLeft}%`, top: `${tipTop}%` }}>
            <div className="fc-tip__head">
              <strong>{`Day ${hover.toFixed(1)}`}</strong> <span className="fc-tip__label">{fresh.label}</span>
            </div>
            <div className="fc-tip__row fc-tip__row--now">
              <span className="fc-swatch fc-swatch--now" /> Now <b>{pct(hv.now)}%</b>
            </div>
            <div className="fc-tip__row fc-tip__row--after">
              <span className="fc-swatch fc-swatch--after" /> After review <b>{pct(hv.after)}%</b>
            </div>
            {hv.gain > 0.02 && <div className="fc-tip__gain">{`+${pct(hv.gain)}% recall if you review here`}</div>}
            <div className="fc-tip__why">{fresh.explanation}</div>
          </div>
        )}
      </div>
      <p className="an-hint">Hover anywhere on the chart to see your predicted recall at that point — and how much a review would recover.</p>
      <ul className="fc-legend">
        <li><span className="fc-swatch fc-swatch--now" />Current memory</li>
        <li><span className="fc-swatch fc-swatch--after" />After next review</li>
        <li><span className="fc-swatch fc-swatch--dot" />Observed recall</li>
      </ul>
      <dl className="an-figures">
        <div><dt>Half-life</dt><dd>{`${h.toFixed(1)} days`}</dd></div>
        <div><dt>Stability (S)</dt><dd>{`${fit.stability.toFixed(1)} days`}</dd></div>
        <div title="The exponent of your forgetting curve. Lower means a flatter curve — memories fade more slowly."><dt>Decay</dt><dd>{decay.toFixed(3)}</dd></div>
        <div><dt>Overall retention</dt><dd>{`${pct(fit.retention)}%`}</dd></div>
        <div><dt>Reviews analysed</dt><dd>{fit.reviews}</dd></div>
      </dl>
      <p className="fc-provenance">
        {fitted ? (
          `Curve shape fitted to your own ${params?.review_count ?? 0} reviews (FSRS-6).`
        ) : (
          <>
            Using the standard FSRS-6 curve shape (decay 0.20). Keep reviewing — once you have enough history, the curve is refitted to how <em>you</em> forget.
          </>
        )}
      </p>
    </div>
  );
}
