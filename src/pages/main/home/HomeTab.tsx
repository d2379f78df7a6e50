// Home: the permissions, today's reviews, the way into the other tabs, and what is waiting.

import { useMemo } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { LucideIcon } from "lucide-react";
import { BookOpen, Brain, ChartColumn, Compass, Flame, Layers, PencilLine, Sparkles, Target, Trophy, Zap } from "lucide-react";
import { commands, type StreakInfo } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { formatCompact, formatWeekdayDate, plural } from "../../../lib/format";
import type { TabProps } from "../shared/types";
import { cappedText, data, keys, LIMITS, retryFailed, useAllFlashcards, useDueFlashcards, useMaterials, useRecentRecalls } from "../shared/query";
import { useAccount } from "../shared/useAccount";
import { AnimatedNumber } from "../shared/AnimatedNumber";
import { Shimmer, StatCardSkeleton } from "../shared/Loading";
import { LoadFailure } from "../shared/LoadFailure";
import { PermissionCards } from "./PermissionCards";
import { BacklogCard } from "./BacklogCard";
import { averageRecall, heroMessage, milestone, momentum, quoteOfTheDay, reviewedToday, ringShare, title } from "./homeModel";
import "./home.css";

const grouped = new Intl.NumberFormat();

function useSessionCount() {
  return useQuery({ queryKey: keys.sessionCount, queryFn: () => data(commands.dbCountSessions()), staleTime: 30_000 });
}
function useStreak() {
  return useQuery({ queryKey: keys.streak, queryFn: () => data(commands.dbGetStreak()), staleTime: 60_000 });
}

export function HomeTab({ navigate }: TabProps) {
  const client = useQueryClient();
  const { status, loading: accountLoading } = useAccount();
  const due = useDueFlashcards();
  const all = useAllFlashcards();
  const recalls = useRecentRecalls();
  const materials = useMaterials();
  const sessions = useSessionCount();
  const streak = useStreak();

  useAppEvent("reading:session-ended", () => {
    void client.invalidateQueries({ queryKey: ["sessions"] });
    void client.invalidateQueries({ queryKey: ["materials"] });
  });

  const now = new Date();
  const dueN = due.data?.length ?? 0;
  const dueText = cappedText(dueN, LIMITS.due, String);
  const recallList = recalls.data ?? [];
  const derived = useMemo(() => {
    const t = new Date();
    return { reviewed: reviewedToday(recallList, t), avg: averageRecall(recallList, t), week: momentum(recallList, t) };
  }, [recallList]);
  const total = dueN + derived.reviewed;
  const failed = [due, all, materials, sessions, recalls, streak].filter((q) => q.isError);
  // Today's ring needs the due cards and the recalls; without either it says it could not be read.
  const todayUnread = due.isError || recalls.isError;

  return (
    <div className="home">
      <PermissionCards />
      <Hero
        now={now}
        heading={title(now.getHours(), status)}
        message={
          due.isPending || all.isPending || accountLoading
            ? null
            : heroMessage({
                cards: all.isError ? null : (all.data?.length ?? 0),
                due: due.isError ? null : dueN,
                dueText,
                streak: streak.data ?? null,
                signedIn: status.signed_in,
              })
        }
        due={dueN}
        dueText={dueText}
        reviewed={derived.reviewed}
        total={total}
        loading={!todayUnread && (due.isPending || recalls.isPending)}
        unread={todayUnread}
        navigate={navigate}
      />
      <QuickActions navigate={navigate} />
      {failed.length > 0 && (
        <LoadFailure title="Some of your numbers couldn't be loaded." {...retryFailed(failed)} />
      )}
      {due.isPending || all.isPending || materials.isPending || sessions.isPending ? (
        <div className="stat-row">
          {[0, 1, 2, 3, 4].map((i) => (
            <StatCardSkeleton key={i} />
          ))}
        </div>
      ) : (
        <div className="stat-row">
          <Stat label="Sessions" icon={BookOpen} value={sessions.data} sub="reading sessions" onClick={() => navigate("materials")} />
          <Stat label="Materials" icon={Layers} value={materials.data?.length} cap={LIMITS.materials} sub="documents tracked" onClick={() => navigate("materials")} />
          <Stat label="Flashcards" icon={Brain} value={all.data?.length} cap={LIMITS.allFlashcards} sub="cards created" onClick={() => navigate("flashcards/all-cards")} />
          <Stat label="Due Now" icon={Zap} value={due.data?.length} cap={LIMITS.due} sub="recalls pending" onClick={() => navigate("flashcards")} />
          <Stat
            label="Avg Recall"
            icon={Target}
            value={recalls.isError ? undefined : (derived.avg ?? undefined)}
            loading={recalls.isPending}
            format={(x) => `${x}%`}
            sub="past 30 days"
            onClick={() => navigate("analytics/retention")}
          />
        </div>
      )}
      <BacklogCard />
      <div className="home-grid">
        <Momentum loading={recalls.isPending} unread={recalls.isError} week={derived.week} />
        <StreakCard streak={streak.data ?? null} loading={streak.isPending} unread={streak.isError} />
        <MilestoneCard loading={recalls.isPending} unread={recalls.isError} total={recalls.data?.length ?? 0} capped={(recalls.data?.length ?? 0) >= LIMITS.recalls} />
      </div>
    </div>
  );
}

/**
 * The day's greeting and reviews; `message` null while the cards load, `loading` while today's
 * counts are still being read, `unread` when they could not be.
 */
function Hero(props: {
  now: Date;
  heading: string;
  message: string | null;
  due: number;
  dueText: string;
  reviewed: number;
  total: number;
  loading: boolean;
  unread: boolean;
  navigate: (to: string) => void;
}) {
  const { now, heading, message, due, dueText, reviewed, total, loading, unread, navigate } = props;
  const quote = quoteOfTheDay(now);
  const share = ringShare(reviewed, total);
  const r = 34;
  const c = 2 * Math.PI * r;
  const known = !unread && !loading;
  const done = known && total > 0 && reviewed >= total;
  return (
    <section className="hero" aria-labelledby="hero-title">
      <div className="hero-main">
        <p className="hero-date">{formatWeekdayDate(now, { long: true })}</p>
        <h1 id="hero-title">{heading}</h1>
        {message === null ? <Shimmer width="70%" height={16} /> : <p className="hero-message">{message}</p>}
        <div className="hero-actions">
          <button type="button" className="btn btn-hero" onClick={() => navigate("flashcards")}>
            {due > 0 ? (
              <>
                Start review <span className="hero-badge">{dueText}</span>
              </>
            ) : (
              "Review cards"
            )}
          </button>
          <button type="button" className="btn btn-hero-ghost" onClick={() => navigate("assessment")}>
            Test yourself
          </button>
        </div>
        <blockquote className="hero-quote">
          <p>“{quote.text}”</p>
          <footer>— {quote.author}</footer>
        </blockquote>
      </div>
      <figure
        className={`ring ${done ? "ring--done" : ""}`}
        role="img"
        aria-busy={loading || undefined}
        aria-label={
          unread ? "Today's reviews couldn't be loaded" : loading ? "Loading today's reviews" : total > 0 ? `${reviewed} of ${total} cards reviewed today` : "No cards due today"
        }
      >
        <svg width="92" height="92" viewBox="0 0 92 92" aria-hidden="true">
          <circle cx="46" cy="46" r={r} fill="none" strokeWidth="7" className="ring-track" />
          <circle
            cx="46"
            cy="46"
            r={r}
            fill="none"
            strokeWidth="7"
            className="ring-fill"
            strokeLinecap="round"
            strokeDasharray={c}
            strokeDashoffset={c * (1 - (known ? share : 0))}
            transform="rotate(-90 46 46)"
          />
        </svg>
        {loading ? (
          <>
            <span className="ring-pct">
              <Shimmer width={34} height={16} />
            </span>
            <figcaption>
              <Shimmer width={64} height={11} radius={4} />
            </figcaption>
          </>
        ) : (
          <>
            <span className="ring-pct">{unread ? "—" : `${Math.round(share * 100)}%`}</span>
            <figcaption>{unread ? "Not loaded" : total === 0 ? "All clear" : `${reviewed} / ${total} today`}</figcaption>
          </>
        )}
      </figure>
    </section>
  );
}

const ACTIONS: { label: string; sub: string; to: string; icon: LucideIcon }[] = [
  { label: "Review", sub: "Spaced recall", to: "flashcards", icon: Layers },
  { label: "Assess", sub: "Test recall", to: "assessment", icon: PencilLine },
  { label: "Analytics", sub: "See growth", to: "analytics", icon: ChartColumn },
  { label: "Suggestions", sub: "Next best step", to: "recommendations", icon: Sparkles },
];

function QuickActions({ navigate }: { navigate: (to: string) => void }) {
  return (
    <ul className="quick-actions" aria-label="Quick actions">
      {ACTIONS.map((a, i) => (
        <li key={a.to} style={{ animationDelay: `${i * 60}ms` }}>
          <button type="button" className="quick-action" onClick={() => navigate(a.to)}>
            <a.icon size={18} aria-hidden />
            <span>
              <strong>{a.label}</strong>
              <span className="muted">{a.sub}</span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

/** One stat card; `loading` holds a placeholder where the value goes until its answer is in. */
function Stat(props: { label: string; icon: LucideIcon; value: number | undefined; loading?: boolean; cap?: number; format?: (x: number) => string; sub: string; onClick: () => void }) {
  const { label, icon: Icon, value, cap, sub, onClick } = props;
  const format = props.format ?? ((x: number) => (cap !== undefined ? cappedText(x, cap) : formatCompact(x)));
  return (
    <button type="button" className="stat-card" onClick={onClick}>
      <span className="stat-head">
        <span className="stat-label">{label}</span>
        <Icon size={16} aria-hidden />
      </span>
      <span className="stat-value">
        {props.loading ? <Shimmer width="42%" height={34} /> : value === undefined || value === null ? "—" : <AnimatedNumber value={value} format={format} />}
      </span>
      <span className="stat-sub">{sub}</span>
    </button>
  );
}

function Momentum({ loading, unread, week }: { loading: boolean; unread: boolean; week: ReturnType<typeof momentum> }) {
  const weekday = new Intl.DateTimeFormat(undefined, { weekday: "narrow" });
  const total = week.reduce((s, d) => s + d.count, 0);
  const active = week.filter((d) => d.count > 0).length;
  return (
    <section className="card momentum" aria-labelledby="momentum-title">
      <header className="card-head">
        <h2 id="momentum-title">This Week's Momentum</h2>
        {loading ? (
          <Shimmer width="30%" height={12} radius={4} />
        ) : unread ? null : (
          <span className="muted">{`${plural(total, "review")} · ${active}/7 days`}</span>
        )}
      </header>
      {unread ? (
        <p className="muted">Your reviews couldn't be loaded.</p>
      ) : (
        <div className="momentum-bars">
          {week.map((d) => (
            <div key={d.start} className={`momentum-col ${d.today ? "momentum-col--today" : ""}`} title={plural(d.count, "review")}>
              <div className="momentum-track">
                {loading ? (
                  <Shimmer height="60%" radius={6} />
                ) : (
                  <div className={`momentum-bar ${d.count > 0 ? "momentum-bar--active" : ""}`} style={{ height: `${d.height}%` }}>
                    {d.count > 0 && <span>{d.count}</span>}
                  </div>
                )}
              </div>
              <span className="momentum-day">{weekday.format(new Date(d.start))}</span>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function StreakCard({ streak, loading, unread }: { streak: StreakInfo | null; loading: boolean; unread: boolean }) {
  const current = streak?.current ?? 0;
  const best = streak?.best ?? 0;
  const kept = streak?.today_active ?? false;
  if (loading)
    return (
      <section className="card streak" aria-label="Streak" aria-busy="true">
        <div className="streak-main">
          <Shimmer width={40} height={30} />
          <span className="streak-label">day streak</span>
        </div>
        <Shimmer width="80%" height={12} radius={4} />
      </section>
    );
  if (unread)
    return (
      <section className="card streak" aria-label="Streak">
        <div className="streak-main">
          <span className="streak-num">—</span>
          <span className="streak-label">day streak</span>
        </div>
        <p className="muted">Your streak couldn't be loaded.</p>
      </section>
    );
  return (
    <section className={`card streak ${current > 0 && kept ? "streak--kept" : ""}`} aria-label="Streak">
      <div className="streak-main">
        {current > 0 && <Flame size={26} aria-hidden className="streak-flame" />}
        <span className="streak-num">{current}</span>
        <span className="streak-label">day streak</span>
        {best > 1 && <span className="streak-best">Best: {best}d</span>}
      </div>
      <p className={kept && current > 0 ? "streak-ok" : "muted"}>
        {current === 0 ? "Review cards today to start your streak!" : kept ? " Streak active today!" : "Review today to keep your streak alive!"}
      </p>
    </section>
  );
}

function MilestoneCard({ loading, unread, total, capped }: { loading: boolean; unread: boolean; total: number; capped: boolean }) {
  const m = milestone(total);
  return (
    <section className="card milestone" aria-label="Milestone" aria-busy={loading || undefined}>
      {unread ? (
        <p className="muted">Your recalls couldn't be loaded, so the next milestone isn't shown.</p>
      ) : loading ? (
        <>
          <Shimmer width="50%" height={16} />
          <Shimmer height={8} style={{ marginTop: 12 }} />
          <Shimmer width="70%" height={12} style={{ marginTop: 10 }} />
        </>
      ) : m.kind === "next" ? (
        <>
          <header className="card-head">
            <h2>
              <Trophy size={16} aria-hidden /> Next milestone
            </h2>
            <span className="milestone-target">{grouped.format(m.next)}</span>
          </header>
          <div className="milestone-bar" aria-hidden="true">
            <span style={{ width: `${m.share * 100}%` }} />
          </div>
          <p className="muted">{`${grouped.format(m.left)} more recall${m.left === 1 ? "" : "s"} to reach ${grouped.format(m.next)}.`}</p>
        </>
      ) : (
        <>
          <header className="card-head">
            <h2>
              <Compass size={16} aria-hidden /> Legend status
            </h2>
          </header>
          <p className="muted">{`${grouped.format(m.total)}${capped ? "+" : ""} recalls and counting. Unstoppable.`}</p>
        </>
      )}
    </section>
  );
}
