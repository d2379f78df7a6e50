// The KWL chart of one material: what the learner knows, wants to know and has learned, with the
// mastery ring, the summary and the suggested next step. The cached chart shows at once; the
// KWL agent builds or refreshes it on request. A cached chart that could not be read is said to
// be so, with Retry; it is never shown as no chart (which would invite rebuilding one that exists).

import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { commands, type KwlChart } from "../../../lib/bindings";
import { agentFailure } from "../../../lib/errors";
import { useReducedMotion } from "../../../lib/motion";
import { LoadFailure, MaterialPicker, Shimmer, data as unwrap, retryOf, useAccount, type MaterialOption } from "../shared";
import { KWL_COLUMNS, ageStamp, defaultMaterial, masteryRing, parseKwlPayload, toKwlChart } from "./kwl";

interface CachedKwl {
  /** A row is stored for the material. */
  stored: boolean;
  /** Its chart; null without a row, or when the row's chart cannot be read. */
  chart: KwlChart | null;
}

export function KwlChartView({ materials }: { materials: MaterialOption[] }) {
  const reduced = useReducedMotion();
  const client = useQueryClient();
  const account = useAccount();
  const signedIn = account.status.signed_in === true;
  // The material with the most cards is chosen once; it stays chosen when the counts change (a new
  // card elsewhere must not switch the chart under the learner) until another is picked, or it
  // leaves the list.
  const [picked, setPicked] = useState<string | null>(null);
  const known = picked !== null && materials.some((m) => m.id === picked);
  const selected = known ? picked : defaultMaterial(materials);
  if (!known && selected !== null && selected !== picked) setPicked(selected);

  // The cached chart, and whether a row was stored at all: a stored row whose chart cannot be
  // read is not "no chart yet".
  const cached = useQuery({
    queryKey: ["kwl", "cached", selected],
    queryFn: async (): Promise<CachedKwl> => {
      const row = await unwrap(commands.dbGetKwl(selected!));
      return { stored: !!row, chart: row ? parseKwlPayload(row.payload_json) : null };
    },
    enabled: selected !== null,
  });
  const build = useMutation({
    mutationFn: async (req: { material_id: string; force: boolean }) => {
      const res = await unwrap(commands.aiGenerateKwl(req));
      const chart = toKwlChart(res?.chart);
      if (!chart) throw new Error("the KWL agent answered without a chart");
      return { materialId: req.material_id, chart };
    },
    onSuccess: ({ materialId, chart }) => client.setQueryData<CachedKwl>(["kwl", "cached", materialId], { stored: true, chart }),
  });

  if (materials.length === 0) return <p className="an-empty">No materials yet. Generate flashcards from the Assessment tab to build your KWL chart.</p>;

  const built = build.data && build.data.chart.material_id === selected ? build.data.chart : null;
  const chart: KwlChart | null = built ?? (cached.isError ? null : (cached.data?.chart ?? null));
  const unread = cached.isError && chart === null;
  // A row is stored but its chart cannot be read: building again replaces it.
  const unreadable = chart === null && cached.data?.stored === true;
  const label = materials.find((m) => m.id === selected)?.label ?? "this material";
  const stamp = chart ? ageStamp(chart.computed_at, Date.now()) : null;

  const choose = (id: string) => {
    build.reset();
    setPicked(id);
  };

  return (
    <div className="kwl">
      <div className="kwl-toolbar">
        <MaterialPicker materials={materials} value={selected ?? ""} onChange={choose} allowAll={false} className="mpick--inline" />
        <div className="kwl-toolbar__end">
          {stamp && <span className="kwl-stamp">{stamp}</span>}
          {signedIn && (
            <button
              type="button"
              className="btn btn-primary"
              disabled={build.isPending || selected === null || unread}
              onClick={() => selected !== null && build.mutate({ material_id: selected, force: chart !== null || unreadable })}
            >
              {build.isPending ? "Analyzing…" : chart ? "Refresh" : unreadable ? "Rebuild KWL chart" : "Build KWL chart"}
            </button>
          )}
        </div>
      </div>
      {build.isError && (
        <p className="kwl-error" role="alert">
          {agentFailure(build.error, { agent: "KWL agent", what: "build the KWL chart", instead: chart !== null ? "Showing your last saved chart." : null })}
        </p>
      )}
      {cached.isPending && selected !== null && !built ? (
        <div className="kwl-grid">
          {KWL_COLUMNS.map((c) => (
            <div key={c.key} className="kwl-col">
              <Shimmer height={48} />
              <Shimmer height={64} />
              <Shimmer height={64} />
            </div>
          ))}
        </div>
      ) : chart ? (
        <ChartBody chart={chart} reduced={reduced} />
      ) : unread ? (
        <LoadFailure title={`Couldn't load the KWL chart for ${label}.`} {...retryOf(cached)} />
      ) : unreadable ? (
        <div className="kwl-none" role="alert">
          <p className="kwl-none__title">{`The saved KWL chart for ${label} couldn't be read.`}</p>
          {signedIn && <p className="kwl-none__hint">Rebuild it to see what you know, what to focus on next, and how far you've come.</p>}
        </div>
      ) : (
        <div className="kwl-none">
          <div className="kwl-none__art" aria-hidden>
            <span>K</span>
            <span>W</span>
            <span>L</span>
          </div>
          <p className="kwl-none__title">{`No KWL chart for ${label} yet`}</p>
          {signedIn && <p className="kwl-none__hint">Build one to see what you know, what to focus on next, and how far you've come.</p>}
        </div>
      )}
    </div>
  );
}

function ChartBody({ chart, reduced }: { chart: KwlChart; reduced: boolean }) {
  const { pct, hue } = masteryRing(chart.mastery);
  const ring = { "--kwl-ring-pct": String(pct), "--kwl-ring-hue": String(hue) } as React.CSSProperties;
  return (
    <>
      <div className="kwl-summary">
        <div className="kwl-ring" role="img" aria-label={`${pct}% material mastery`} style={ring}>
          <span className="kwl-ring__pct">{`${pct}%`}</span>
          <span className="kwl-ring__word">mastery</span>
        </div>
        <div className="kwl-summary__text">
          <h3>{chart.material_title}</h3>
          {chart.summary && <p>{chart.summary}</p>}
          {chart.policy_action && (
            <p className={`kwl-policy kwl-policy--${chart.policy_action}`}>
              Suggested next step: <b>{chart.policy_action}</b>
            </p>
          )}
        </div>
      </div>
      <div className="kwl-grid" key={chart.status_sig || chart.material_id}>
        {KWL_COLUMNS.map((c) => {
          const items = chart[c.key] ?? [];
          return (
            <section key={c.key} className={`kwl-col kwl-col--${c.key}`} aria-label={c.title}>
              <header className="kwl-col__head">
                <span className="kwl-badge">{c.letter}</span>
                <span className="kwl-col__titles">
                  <span className="kwl-col__title">{c.title}</span>
                  <span className="kwl-col__caption">{c.caption}</span>
                </span>
                <span className="kwl-count">{items.length}</span>
              </header>
              {items.length === 0 ? (
                <p className="kwl-nothing">Nothing here yet.</p>
              ) : (
                <ul>
                  {items.map((it, i) => (
                    <li key={i} className="kwl-item" style={reduced ? undefined : { animationDelay: `${i * 70}ms` }}>
                      <span>{it.text}</span>
                      {it.note && <span className="kwl-item__note">{it.note}</span>}
                    </li>
                  ))}
                </ul>
              )}
            </section>
          );
        })}
      </div>
    </>
  );
}
