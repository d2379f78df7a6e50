// Suggestions: the learning agent's recommendations as cards to act on or dismiss.

import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { BookOpen, Coffee, ExternalLink, Layers, RefreshCw, Target } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { commands, type Recommendation } from "../../../lib/bindings";
import { actionFailure } from "../../../lib/errors";
import { settle } from "../../../lib/reply";
import type { TabProps } from "../shared/types";
import { data, retryOf, useMaterials } from "../shared/query";
import { useAccount } from "../shared/useAccount";
import { LoadFailure } from "../shared/LoadFailure";
import { SignInDialog } from "../shared/SignInDialog";
import { kindInfo, PRIORITIES, priorityInfo, readSuggestion, refreshMessage, type Suggestion, type Tone } from "./suggestions";
import "./suggestions.css";

export const LIST_LIMIT = 20;
export const MATERIALS_LIMIT = 200;
export const activeKey = ["recommendations", "active", { limit: LIST_LIMIT }] as const;
const FEEDBACK_MS = 6000;
const REST_MS = 360;

const ICONS: Record<string, LucideIcon> = { review: Layers, drill: Target, reread: BookOpen, rest: Coffee };

export function SuggestionsTab({ navigate }: TabProps) {
  const client = useQueryClient();
  const account = useAccount();
  const { status } = account;
  const [signInOpen, setSignInOpen] = useState(false);
  const list = useQuery({
    queryKey: activeKey,
    queryFn: async () => {
      const rows = await data(commands.dbGetRecommendations(LIST_LIMIT));
      return Array.isArray(rows) ? rows : [];
    },
    staleTime: 30_000,
  });
  const materials = useMaterials(MATERIALS_LIMIT);
  const byId = useMemo(() => new Map((materials.data ?? []).map((m) => [m.id, m])), [materials.data]);
  const [feedback, setFeedback] = useState<{ tone: Tone; text: string } | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [leaving, setLeaving] = useState<Set<string>>(() => new Set());
  const [dismissing, setDismissing] = useState<Set<string>>(() => new Set());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const restTimers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      restTimers.current.forEach(clearTimeout);
    },
    [],
  );

  const say = (tone: Tone, text: string) => {
    if (timer.current) clearTimeout(timer.current);
    setFeedback({ tone, text });
    timer.current = setTimeout(() => setFeedback(null), FEEDBACK_MS);
  };

  const refresh = async () => {
    setRefreshing(true);
    try {
      const outcome = await settle(commands.aiRefreshRecommendations());
      const msg = refreshMessage(outcome);
      say(msg.tone, msg.text);
      if (outcome.status === "refreshed") void client.invalidateQueries({ queryKey: ["recommendations"] });
    } catch (e) {
      say("warn", actionFailure("refresh suggestions", e));
    } finally {
      setRefreshing(false);
    }
  };

  const dismiss = async (id: string) => {
    setDismissing((s) => new Set(s).add(id));
    await client.cancelQueries({ queryKey: activeKey });
    const previous = client.getQueryData<Recommendation[]>(activeKey);
    client.setQueryData<Recommendation[]>(activeKey, (rows) => rows?.filter((r) => r.id !== id));
    try {
      await settle(commands.dbDismissRecommendation(id));
    } catch (e) {
      // The card comes back, and the learner is told why.
      say("warn", actionFailure("dismiss this suggestion", e));
      client.setQueryData(activeKey, previous);
      setLeaving((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    } finally {
      setDismissing((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
      void client.invalidateQueries({ queryKey: activeKey });
    }
  };

  const openSource = async (materialId: string) => {
    try {
      await settle(commands.dbOpenMaterialSource(materialId));
    } catch (e) {
      say("warn", actionFailure("open the source document", e));
    }
  };

  const act = (s: Suggestion) => {
    const info = kindInfo(s.kind);
    if (s.kind === "rest") {
      setLeaving((l) => new Set(l).add(s.id));
      restTimers.current.push(setTimeout(() => void dismiss(s.id), REST_MS));
      return;
    }
    if (s.kind === "reread") {
      if (s.target) void openSource(s.target);
      return;
    }
    if (info.target) navigate(info.target);
  };

  const suggestions = (list.data ?? []).map(readSuggestion);

  return (
    <div className="suggestions">
      <header className="suggestions-head">
        <div>
          <h1>Suggestions - AI Personalized Recommendations</h1>
          <p className="muted">Tailored next steps from your reinforcement learning agent and learning activities.</p>
        </div>
        {status.signed_in && (
          <button type="button" className="btn btn-primary" aria-label="Refresh recommendations" disabled={refreshing} onClick={() => void refresh()}>
            <RefreshCw size={15} aria-hidden className={refreshing ? "spin" : undefined} /> {refreshing ? "Thinking…" : "Refresh"}
          </button>
        )}
      </header>
      {feedback && (
        <p className={`suggestions-feedback suggestions-feedback--${feedback.tone}`} role="status">
          {feedback.text}
        </p>
      )}
      {suggestions.length > 0 && (
        <div className="suggestions-legend">
          <span>Priority:</span>
          {PRIORITIES.map((p) => (
            <span key={p.tone} className="legend-item" title={p.hint}>
              <span className={`prio-dot prio-dot--${p.tone}`} aria-hidden="true" />
              {p.label}
            </span>
          ))}
        </div>
      )}
      {list.isPending ? (
        <p className="muted">Loading suggestions…</p>
      ) : list.isError ? (
        <LoadFailure title="Couldn't load your suggestions." {...retryOf(list)} />
      ) : suggestions.length === 0 ? (
        status.signed_in ? (
          <p className="suggestions-empty">
            No suggestions yet. They appear automatically as you read and review — or tap <strong>Refresh</strong> to generate them now from your latest
            flashcard and assessment activity.
          </p>
        ) : account.loading || account.unread ? null : (
          // Suggestions come from the learning agent on the Tessarine server, which only a
          // signed-in learner reaches: without that the tab would show nothing but its heading.
          <div className="suggestions-empty">
            <p>Suggestions come from your learning agent on the Tessarine server. Sign in and they arrive as you read and review.</p>
            <button type="button" className="btn btn-primary" onClick={() => setSignInOpen(true)}>
              Sign in
            </button>
          </div>
        )
      ) : (
        <ul className="suggestions-list">
          {suggestions.map((s, i) => {
            const info = kindInfo(s.kind);
            const prio = priorityInfo(s.priority);
            const Icon = ICONS[s.kind] ?? Layers;
            const material = s.target ? byId.get(s.target) : undefined;
            const hasSource = !!material?.source_uri;
            return (
              <li
                key={s.id}
                className={`suggestion suggestion--${s.kind} ${leaving.has(s.id) ? "suggestion--leaving" : ""}`}
                style={{ animationDelay: `${Math.min(i, 8) * 55}ms`, borderTopColor: info.accent }}
              >
                <div className="suggestion-head">
                  <span className="suggestion-icon" style={{ color: info.accent }}>
                    <Icon size={18} aria-hidden />
                  </span>
                  <h2>{info.title}</h2>
                  <span className={`prio prio--${prio.tone}`} title={prio.hint} aria-label={`Priority: ${prio.label}. ${prio.hint}`}>
                    {prio.label}
                  </span>
                </div>
                <p className="suggestion-reason">{s.reason}</p>
                {s.target && (
                  <button
                    type="button"
                    className="suggestion-material"
                    disabled={!hasSource}
                    title={hasSource ? "Open the source document" : "Source document unavailable"}
                    onClick={() => void openSource(s.target!)}
                  >
                    <ExternalLink size={13} aria-hidden /> {material?.title?.trim() || `Material ${s.target.slice(0, 8)}`}
                  </button>
                )}
                <div className="suggestion-actions">
                  <button type="button" className="btn btn-primary" onClick={() => act(s)}>
                    {info.button}
                  </button>
                  <button type="button" className="btn btn-ghost" disabled={dismissing.has(s.id)} onClick={() => void dismiss(s.id)}>
                    Dismiss
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <SignInDialog open={signInOpen} onClose={() => setSignInOpen(false)} />
    </div>
  );
}
