// The statistics over the attempts in scope: average, best and recent form.

import { ArrowDown, ArrowRight, ArrowUp } from "lucide-react";
import type { ScoreStats } from "./assessment";

export function ScoreStatsRow({ stats }: { stats: ScoreStats }) {
  return (
    <div className="as-stats">
      <div className="stat-card">
        <span className="stat-card__label">Average score</span>
        <span className="stat-card__value">{Math.round(stats.average * 100)}%</span>
        <span className="stat-card__hint">across {stats.taken} assessments</span>
      </div>
      <div className="stat-card">
        <span className="stat-card__label">Best score</span>
        <span className="stat-card__value">{Math.round(stats.best * 100)}%</span>
        <span className="stat-card__hint">personal best</span>
      </div>
      <div className="stat-card">
        <span className="stat-card__label">Recent form</span>
        <span className={`stat-card__trend is-${stats.trend}`}>
          {stats.trend === "first" && "first attempts"}
          {stats.trend === "up" && (
            <>
              <ArrowUp size={15} aria-hidden="true" /> trending up
            </>
          )}
          {stats.trend === "down" && (
            <>
              <ArrowDown size={15} aria-hidden="true" /> keep practising
            </>
          )}
          {stats.trend === "steady" && (
            <>
              <ArrowRight size={15} aria-hidden="true" /> holding steady
            </>
          )}
        </span>
      </div>
    </div>
  );
}
