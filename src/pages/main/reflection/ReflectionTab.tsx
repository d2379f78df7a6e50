// The Reflection tab: for a day, a week or a month, the learner's figures, the reflection the
// backend wrote for that window, the materials read in it and a journal of earlier reflections,
// with exports as a Markdown file and as a printable page.

import { useMemo, useState, type ReactNode } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  BookOpen,
  Brain,
  CalendarDays,
  ChevronLeft,
  ChevronRight,
  Clock,
  ExternalLink,
  FileDown,
  Layers,
  Printer,
  RefreshCw,
  Sparkles,
  Target,
  TrendingDown,
  TrendingUp,
} from "lucide-react";
import {
  commands,
  type LearnerReflection,
  type LearnerReflectionRow,
  type ReflectionMetrics,
  type ReflectionReading,
} from "../../../lib/bindings";
import { formatDate, formatDateTime } from "../../../lib/format";
import { AnimatedNumber } from "../shared/AnimatedNumber";
import { Shimmer } from "../shared/Loading";
import { LoadFailure } from "../shared/LoadFailure";
import { data, retryOf } from "../shared/query";
import { useActions } from "../shared/useActions";
import { settle } from "../../../lib/reply";
import type { TabProps } from "../shared/types";
import {
  PERIODS,
  SECTIONS,
  bullets,
  exportError,
  exportFileName,
  exportNotice,
  figureTiles,
  generationError,
  isWebAddress,
  liveEstimate,
  offsetOf,
  parseObject,
  periodLabel,
  readings,
  reflectionHtml,
  reflectionMarkdown,
  reflectionWindow,
  statusLabel,
  textOf,
  unreadFigures,
  type Period,
} from "./reflection";
import "./reflection.css";

const ICONS: Record<string, ReactNode> = {
  clock: <Clock size={16} />,
  brain: <Brain size={16} />,
  "trending-up": <TrendingUp size={16} />,
  target: <Target size={16} />,
  "calendar-days": <CalendarDays size={16} />,
  "book-open": <BookOpen size={16} />,
  layers: <Layers size={16} />,
  "trending-down": <TrendingDown size={16} />,
};
const SECTION_ICONS: Record<string, ReactNode> = {
  learned: <TrendingUp size={15} aria-hidden="true" />,
  slipping: <TrendingDown size={15} aria-hidden="true" />,
  focus_next: <Target size={15} aria-hidden="true" />,
};

export function ReflectionTab(_props: TabProps) {
  const client = useQueryClient();
  const [period, setPeriod] = useState<Period>("weekly");
  const [offset, setOffset] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const actions = useActions();
  const openSource = (uri: string) => void actions.run(`open:${uri}`, "open the source", () => settle(commands.openExternalUrl(uri)));

  const now = Date.now();
  const win = reflectionWindow(period, offset, now);

  const sessions = useQuery({
    queryKey: ["reflection", "sessions"],
    queryFn: () => data(commands.dbGetRecentSessions(2000)),
    staleTime: 30_000,
  });
  const recalls = useQuery({
    queryKey: ["reflection", "recalls"],
    queryFn: () => data(commands.dbGetRecentRecalls(5000)),
    staleTime: 30_000,
  });
  const assessments = useQuery({
    queryKey: ["reflection", "assessments"],
    queryFn: () => data(commands.dbGetAssessmentMetrics(500)),
    staleTime: 30_000,
  });
  const row = useQuery({
    queryKey: ["reflection", "row", period, win.start],
    queryFn: () => data(commands.dbGetReflection(period, win.start)),
    staleTime: 10_000,
  });
  const history = useQuery({
    queryKey: ["reflection", "history", period],
    queryFn: () => data(commands.dbGetRecentReflections(period, 24)),
    staleTime: 10_000,
  });

  const stored: LearnerReflectionRow | null = row.data ?? null;
  const reflection = useMemo(() => parseObject<LearnerReflection>(stored?.payload_json), [stored]);
  const metrics = useMemo(() => (stored ? parseObject<ReflectionMetrics>(stored.metrics_json) : null), [stored]);
  const sourcesLoading = sessions.isPending || recalls.isPending || assessments.isPending;
  const failedSources = [sessions, recalls, assessments].filter((q) => q.isError);
  const live = useMemo(
    () => liveEstimate(win, sessions.data ?? [], recalls.data ?? [], assessments.data ?? []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [win.start, win.end, sessions.data, recalls.data, assessments.data],
  );
  const figures = metrics ?? live;
  // A live estimate over a read that failed says "—" for what that read would have counted.
  const unread = stored ? new Set<keyof ReflectionMetrics>() : unreadFigures({ sessions: sessions.isError, recalls: recalls.isError, assessments: assessments.isError });
  const loading = row.isPending || (!stored && sourcesLoading);

  const generate = useMutation({
    mutationFn: () =>
      commands.aiGenerateReflection({ period, range_start: win.start, range_end: win.end, force: stored !== null }),
    onMutate: () => setError(null),
    onSuccess: (reply) => {
      if (reply.status === "error") setError(generationError(reply.error));
      else void client.invalidateQueries({ queryKey: ["reflection"] });
    },
    onError: (e) => setError(e instanceof Error ? e.message : String(e)),
  });

  const exportAs = async (kind: "md" | "html") => {
    setError(null);
    setNotice(null);
    actions.dismiss();
    const name = exportFileName(period, win.start, kind);
    const input = { period, label: win.label, reflection, metrics };
    const contents = kind === "md" ? reflectionMarkdown(input) : reflectionHtml(input);
    setExporting(true);
    try {
      const reply = await commands.reflectionExport(name, contents, kind === "html");
      if (reply.status === "ok") setNotice(exportNotice(kind, reply.data));
      else setError(exportError(reply.error));
    } catch (e) {
      setError(exportError(e));
    } finally {
      setExporting(false);
    }
  };

  const choosePeriod = (p: Period) => {
    setPeriod(p);
    setOffset(0);
    setError(null);
  };

  const readList = readings(metrics?.readings);
  const readIds = new Set(readList.map((r) => r.material_id).filter(Boolean));
  const focusList = readings(metrics?.focus_materials).filter((r) => !r.material_id || !readIds.has(r.material_id));

  return (
    <div className="reflection-tab" id="reflection-printable">
      <header className="reflection-header">
        <h1>Reflection</h1>
        <p className="reflection-subtitle">What you learned, and what to focus on next.</p>
      </header>

      <div className="reflection-controls no-print">
        <div role="tablist" aria-label="Reflection period" className="reflection-periods">
          {PERIODS.map((p) => (
            <button
              key={p.id}
              type="button"
              role="tab"
              aria-selected={p.id === period}
              className={`reflection-period${p.id === period ? " reflection-period--active" : ""}`}
              onClick={() => choosePeriod(p.id)}
            >
              {p.label}
            </button>
          ))}
        </div>
        <div role="group" aria-label="Window" className="reflection-window">
          <button type="button" className="reflection-icon-btn" aria-label="Previous period" title="Previous period" onClick={() => setOffset((k) => k + 1)}>
            <ChevronLeft size={16} />
          </button>
          <span className="reflection-window-label">{win.label}</span>
          <button
            type="button"
            className="reflection-icon-btn"
            aria-label="Next period"
            title="Next period"
            disabled={offset === 0}
            onClick={() => setOffset((k) => Math.max(0, k - 1))}
          >
            <ChevronRight size={16} />
          </button>
        </div>
        <div className="reflection-actions">
          {/* Whether the window has a reflection decides between making one and remaking it: not before the row is read. */}
          <button type="button" className="btn btn-primary" disabled={generate.isPending || !row.isSuccess} onClick={() => generate.mutate()}>
            <RefreshCw size={15} aria-hidden="true" className={generate.isPending ? "spin" : undefined} />
            {generate.isPending ? "Reflecting…" : stored ? "Refresh" : "Reflect now"}
          </button>
          <button type="button" className="btn btn-secondary" disabled={!stored || exporting} onClick={() => void exportAs("md")}>
            <FileDown size={15} aria-hidden="true" /> Markdown
          </button>
          <button type="button" className="btn btn-secondary" disabled={!stored || exporting} onClick={() => void exportAs("html")}>
            <Printer size={15} aria-hidden="true" /> PDF
          </button>
        </div>
      </div>

      {error || notice || actions.failure ? (
        <div className="reflection-messages no-print">
          {error ? (
            <p role="alert" className="reflection-error">
              {error}
            </p>
          ) : null}
          {actions.failure ? (
            <p role="alert" className="reflection-error">
              {actions.failure.text}
            </p>
          ) : null}
          {notice ? (
            <p role="status" className="reflection-notice">
              {notice}
            </p>
          ) : null}
        </div>
      ) : null}

      <section className="reflection-figures" aria-label="Figures">
        {(stored ? false : sourcesLoading) || row.isPending
          ? Array.from({ length: 8 }, (_, i) => (
              <div key={i} className="reflection-tile reflection-tile--loading">
                <Shimmer width="55%" height={11} radius={4} />
                <Shimmer width="42%" height={26} />
              </div>
            ))
          : figureTiles(figures, unread).map((t) => (
              <div key={t.label} className="reflection-tile">
                <span className="reflection-tile-label">
                  {ICONS[t.icon]} {t.label}
                </span>
                {t.amount === null ? (
                  <span className="reflection-tile-value">{t.value}</span>
                ) : (
                  <AnimatedNumber className="reflection-tile-value" value={t.amount} format={t.show} />
                )}
              </div>
            ))}
      </section>
      {!stored && !loading && !row.isError ? <p className="reflection-live">Live estimate — reflect to finalize.</p> : null}
      {!stored && failedSources.length > 0 ? (
        <LoadFailure
          error={failedSources[0].error}
          title="Couldn't load your activity: the figures may be incomplete."
          onRetry={() => failedSources.forEach((q) => void q.refetch())}
        />
      ) : null}

      {row.isError ? (
        <LoadFailure title="Couldn't load the reflection for this window." {...retryOf(row)} />
      ) : loading && !stored ? (
        <div className="reflection-card reflection-card--loading">
          <Shimmer width="60%" height={22} />
          <Shimmer width="90%" />
          <Shimmer width="80%" />
        </div>
      ) : stored ? (
        <ReflectionCard reflection={reflection} computedAt={stored.computed_at} />
      ) : (
        <div className="reflection-card reflection-card--empty">
          <Sparkles size={22} aria-hidden="true" />
          <p className="reflection-empty-title">No reflection yet for {win.label}</p>
          <p className="reflection-empty-text">
            Generate a {periodLabel(period).toLowerCase()} reflection to see a summary of what you learned, what's slipping, and what to
            focus on next.
          </p>
        </div>
      )}

      {readList.length > 0 || focusList.length > 0 ? (
        <section className="reflection-materials">
          {readList.length > 0 ? (
            <>
              <h2>Materials this period</h2>
              <ul>
                {readList.map((r, i) => (
                  <MaterialEntry key={`${r.material_id ?? "r"}-${i}`} reading={r} onOpen={openSource} />
                ))}
              </ul>
            </>
          ) : null}
          {focusList.length > 0 ? (
            <>
              <h2>Also worth revisiting</h2>
              <ul>
                {focusList.map((r, i) => (
                  <MaterialEntry key={`${r.material_id ?? "f"}-${i}`} reading={r} onOpen={openSource} />
                ))}
              </ul>
            </>
          ) : null}
        </section>
      ) : null}

      {history.isError ? (
        <div className="no-print">
          <LoadFailure title="Couldn't load the journal." {...retryOf(history)} />
        </div>
      ) : (history.data ?? []).length > 0 ? (
        <section className="reflection-journal no-print" aria-label="Journal">
          <h2>Journal</h2>
          <ul>
            {(history.data ?? []).slice(0, 24).map((entry) => {
              const headline = textOf(parseObject<LearnerReflection>(entry.payload_json).headline) ?? "Reflection";
              const active = entry.range_start === win.start;
              return (
                <li key={entry.id}>
                  <button
                    type="button"
                    className={`reflection-entry${active ? " reflection-entry--active" : ""}`}
                    aria-current={active ? "true" : undefined}
                    onClick={() => setOffset(offsetOf(period, entry.range_start, now))}
                  >
                    <span className="reflection-entry-headline">{headline}</span>
                    <span className="reflection-entry-date">{formatDate(entry.range_start, { utc: true })}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </div>
  );
}

function ReflectionCard({ reflection, computedAt }: { reflection: Partial<LearnerReflection>; computedAt: number }) {
  const headline = textOf(reflection.headline);
  const summary = textOf(reflection.summary);
  return (
    <article className="reflection-card">
      {headline ? <h2 className="reflection-headline">{headline}</h2> : null}
      {summary ? <p className="reflection-summary">{summary}</p> : null}
      {SECTIONS.map(([key, title]) => {
        const list = bullets(reflection[key]);
        if (list.length === 0) return null;
        return (
          <section key={key} className="reflection-section">
            <h3>
              {SECTION_ICONS[key]} {title}
            </h3>
            <ul>
              {list.map((b, i) => (
                <li key={i}>
                  {b.text}
                  {b.note ? <span className="reflection-note"> — {b.note}</span> : null}
                </li>
              ))}
            </ul>
          </section>
        );
      })}
      {computedAt > 0 ? <p className="reflection-generated">Generated {formatDateTime(computedAt)}</p> : null}
    </article>
  );
}

function MaterialEntry({ reading, onOpen }: { reading: ReflectionReading; onOpen: (uri: string) => void }) {
  const mastery = typeof reading.mastery === "number" && Number.isFinite(reading.mastery) ? reading.mastery : null;
  const passages = typeof reading.passages === "number" ? reading.passages : 0;
  const uri = reading.source_uri;
  return (
    <li className="reflection-material">
      <span className="reflection-material-title">{reading.material_title}</span>
      <span className="reflection-material-meta">
        {statusLabel(reading.status)}
        {mastery !== null ? ` · ${Math.round(mastery * 100)}%` : ""}
        {passages > 0 ? ` · ${passages} passage${passages === 1 ? "" : "s"}` : ""}
      </span>
      {isWebAddress(uri) ? (
        <button type="button" className="btn btn-secondary reflection-btn--small" title={uri} onClick={() => onOpen(uri)}>
          <ExternalLink size={14} aria-hidden="true" /> Open source
        </button>
      ) : reading.source === "hardcopy" ? (
        <span className="reflection-hardcopy">Hard copy</span>
      ) : null}
    </li>
  );
}
