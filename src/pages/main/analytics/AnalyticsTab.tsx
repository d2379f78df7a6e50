// The Analytics tab: five views of the learner's progress under one card.

import { useState } from "react";
import { LoadFailure, Shimmer, type TabProps } from "../shared";
import { useAnalyticsData } from "./data";
import { ForgettingCurve } from "./ForgettingCurve";
import { KnowledgeMapView } from "./KnowledgeMapView";
import { KwlChartView } from "./KwlChartView";
import { MindMapView } from "./MindMapView";
import { RetentionHeatmap } from "./RetentionHeatmap";
import "@xyflow/react/dist/style.css";
import "./analytics.css";

export type ViewId = "mindmap" | "knowledge" | "retention" | "forgetting" | "kwl";

const VIEWS: ReadonlyArray<{ id: ViewId; label: string }> = [
  { id: "mindmap", label: "Mind Map" },
  { id: "knowledge", label: "Knowledge Map" },
  { id: "retention", label: "Retention" },
  { id: "forgetting", label: "Forgetting Curve" },
  { id: "kwl", label: "KWL Chart" },
];

export function AnalyticsTab({ subRoute }: TabProps) {
  const [view, setView] = useState<ViewId>(subRoute === "retention" ? "retention" : "mindmap");
  const data = useAnalyticsData();
  const failure = view !== "knowledge" && data.error ? <LoadFailure title="Couldn't load your cards, reviews and materials." error={data.error} onRetry={data.retry} /> : null;

  return (
    <section className="an card">
      <header className="an-head">
        <h2>Visual Analytics</h2>
        <div className="seg" role="tablist" aria-label="View">
          {VIEWS.map((v) => (
            <button key={v.id} type="button" role="tab" aria-selected={view === v.id} className={`seg__btn${view === v.id ? " seg__btn--on" : ""}`} onClick={() => setView(v.id)}>
              {v.label}
            </button>
          ))}
        </div>
      </header>
      {view === "forgetting" && (
        <div className="an-view">
          <p className="an-hint">Your empirical memory-decay curve fitted to your recall history. Reviewing flashcards flattens the curve so memories last longer.</p>
          {failure ??
            (data.loading ? (
              <>
                <Shimmer height={32} />
                <Shimmer height={260} />
              </>
            ) : (
              <ForgettingCurve recalls={data.recalls} cards={data.cards} materials={data.materialList} />
            ))}
        </div>
      )}
      {view === "retention" && (
        <div className="an-view">
          <p className="an-hint">Your daily review activity over the past 4 months. Color shows retention rate — green means you remembered more.</p>
          {failure ??
            (data.loading ? (
              <>
                <Shimmer height={28} />
                <Shimmer height={140} />
                <div className="an-figures an-figures--loading">
                  {[0, 1, 2, 3].map((i) => (
                    <Shimmer key={i} height={48} />
                  ))}
                </div>
              </>
            ) : (
              <RetentionHeatmap recalls={data.recalls} materials={data.materialList} cards={data.cards} loading={data.loading} />
            ))}
        </div>
      )}
      {view === "kwl" && (
        <div className="an-view">
          <p className="an-hint">
            Track your learning journey per material — what you <strong>Know</strong>, what you <strong>Want</strong> to know, and what you've <strong>Learned</strong>.
          </p>
          {failure ??
            (data.loading ? (
              <>
                <Shimmer height={40} />
                <Shimmer height={300} />
              </>
            ) : (
              <KwlChartView materials={data.materialList} />
            ))}
        </div>
      )}
      {view === "knowledge" && (
        <div className="an-view">
          <KnowledgeMapView />
        </div>
      )}
      {view === "mindmap" && (
        <div className="an-view">
          {failure ??
            (data.loading ? (
              <>
                <Shimmer width="60%" height={20} />
                <Shimmer height={380} />
              </>
            ) : (
              <MindMapView graph={data.mindMap} empty={data.empty} />
            ))}
        </div>
      )}
    </section>
  );
}
