// Account: who is signed in, the display name, signing out, and the AI usage of a period.

import { useEffect, useRef, useState } from "react";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { CircleUserRound, LogOut } from "lucide-react";
import { commands, type UsageSummary } from "../../../lib/bindings";
import { formatCompact, formatDate } from "../../../lib/format";
import type { TabProps } from "../shared/types";
import { useAccount } from "../shared/useAccount";
import { SignInDialog } from "../shared/SignInDialog";
import { AnimatedNumber } from "../shared/AnimatedNumber";
import { Shimmer } from "../shared/Loading";
import { LoadFailure } from "../shared/LoadFailure";
import { barHeight, breakdownWidth, defaultCustom, isoDay, kindStyle, parseDay, usageErrorText, usageKey, validPair, type UsageRange } from "./usage";
import "./account.css";

const grouped = new Intl.NumberFormat();

export function AccountTab(_props: TabProps) {
  const account = useAccount();
  const [signIn, setSignIn] = useState(false);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const [signOutError, setSignOutError] = useState<string | null>(null);
  const [signOutNotice, setSignOutNotice] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (editing) nameRef.current?.focus();
  }, [editing]);

  const save = async () => {
    setError(null);
    setSaving(true);
    try {
      await account.updateProfile({ name: name.trim() === "" ? null : name.trim() });
      setEditing(false);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setSaving(false);
    }
  };
  const signOut = async () => {
    setSigningOut(true);
    setSignOutError(null);
    setSignOutNotice(null);
    try {
      setSignOutNotice(await account.signOut());
    } catch (e) {
      setSignOutError(e instanceof Error ? e.message : String(e));
    } finally {
      setSigningOut(false);
    }
  };
  const { status } = account;
  const notice = (text: string | null | undefined) =>
    text ? (
      <p className="account-notice" role="status">
        {text}
      </p>
    ) : null;

  return (
    <div className="account">
      {account.loading ? (
        <section className="card">
          <p className="muted">Loading account…</p>
        </section>
      ) : account.unread ? (
        <section className="card account-card" aria-labelledby="account-title">
          <h1 id="account-title">Account</h1>
          <LoadFailure title="Couldn't check your account just now." error={account.readError} onRetry={account.recheck} retrying={account.checking} />
        </section>
      ) : !status.signed_in ? (
        <section className="card account-card" aria-labelledby="account-title">
          <h1 id="account-title">Account</h1>
          {notice(signOutNotice ?? status.notice)}
          <p className="muted">Sign in to enable AI flashcards, assessments, grading, and cross-device sync.</p>
          <button type="button" className="btn btn-primary" onClick={() => setSignIn(true)}>
            <CircleUserRound size={16} aria-hidden /> Sign in or create account
          </button>
        </section>
      ) : (
        <section className="card account-card" aria-labelledby="account-title">
          <h1 id="account-title">Account</h1>
          {notice(status.notice)}
          <dl className="account-rows">
            <div className="account-row">
              <dt>Name</dt>
              <dd>
                {editing ? (
                  <form
                    className="account-edit"
                    onSubmit={(e) => {
                      e.preventDefault();
                      void save();
                    }}
                  >
                    <input ref={nameRef} type="text" placeholder="Your name" aria-label="Name" maxLength={255} value={name} onChange={(e) => setName(e.target.value)} />
                    <button type="submit" className="btn btn-primary" disabled={saving}>
                      {saving ? "Saving…" : "Save"}
                    </button>
                    <button
                      type="button"
                      className="btn btn-ghost"
                      disabled={saving}
                      onClick={() => {
                        setEditing(false);
                        setError(null);
                      }}
                    >
                      Cancel
                    </button>
                    {error && (
                      <p className="form-error" role="alert">
                        {error}
                      </p>
                    )}
                  </form>
                ) : (
                  <>
                    <span>{status.name || "—"}</span>
                    <button
                      type="button"
                      className="btn btn-secondary"
                      onClick={() => {
                        setName(status.name ?? "");
                        setEditing(true);
                      }}
                    >
                      Edit
                    </button>
                  </>
                )}
              </dd>
            </div>
            <div className="account-row">
              <dt>Email</dt>
              <dd>
                <span>{status.email || "—"}</span>
              </dd>
            </div>
          </dl>
          <button type="button" className="btn btn-secondary" disabled={signingOut} onClick={() => void signOut()}>
            <LogOut size={15} aria-hidden /> Sign out
          </button>
          {signOutError && (
            <p className="form-error" role="alert">
              {signOutError}
            </p>
          )}
        </section>
      )}
      <UsageCard signedIn={status.signed_in} accountLoading={account.loading} accountUnread={account.unread} />
      <SignInDialog open={signIn} onClose={() => setSignIn(false)} />
    </div>
  );
}

async function fetchUsage(range: UsageRange): Promise<UsageSummary> {
  const reply = range.kind === "preset" ? await commands.cloudGetUsage(range.days, null, null) : await commands.cloudGetUsage(0, range.start, range.end);
  if (reply.status === "ok") return reply.data;
  throw new Error(usageErrorText(reply.error));
}

export function UsageCard({
  signedIn,
  accountLoading = false,
  accountUnread = false,
}: {
  signedIn: boolean;
  accountLoading?: boolean;
  /** The session could not be read: whether there is usage to show is not known. */
  accountUnread?: boolean;
}) {
  const [range, setRange] = useState<UsageRange>({ kind: "preset", days: 30 });
  const [customOpen, setCustomOpen] = useState(false);
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const usage = useQuery({
    queryKey: usageKey(range),
    queryFn: () => fetchUsage(range),
    staleTime: 60_000,
    enabled: signedIn,
    placeholderData: keepPreviousData,
  });
  const today = isoDay(new Date());

  const pickCustom = () => {
    if (customOpen) {
      setCustomOpen(false);
      return;
    }
    let s = from;
    let e = to;
    if (s === "" || e === "") {
      ({ start: s, end: e } = defaultCustom(new Date()));
      setFrom(s);
      setTo(e);
    }
    setCustomOpen(true);
    if (validPair(s, e)) setRange({ kind: "custom", start: s, end: e });
  };
  const change = (s: string, e: string) => {
    setFrom(s);
    setTo(e);
    if (validPair(s, e)) setRange({ kind: "custom", start: s, end: e });
  };

  const presets = [7, 30, 90] as const;
  return (
    <section className="card usage" aria-labelledby="usage-title">
      <header className="usage-head">
        <h2 id="usage-title">AI Usage</h2>
        <div className="usage-ranges" role="group" aria-label="Usage time range">
          {presets.map((d) => (
            <button
              key={d}
              type="button"
              className={`chip ${range.kind === "preset" && range.days === d ? "chip--on" : ""}`}
              aria-pressed={range.kind === "preset" && range.days === d}
              onClick={() => {
                setCustomOpen(false);
                setRange({ kind: "preset", days: d });
              }}
            >
              {d}D
            </button>
          ))}
          <button type="button" className={`chip ${range.kind === "custom" ? "chip--on" : ""}`} aria-pressed={range.kind === "custom"} onClick={pickCustom}>
            Custom
          </button>
        </div>
      </header>
      {customOpen && (
        <div className="usage-custom" role="group" aria-label="Custom date range">
          <label className="field">
            <span>From</span>
            <input type="date" value={from} max={to || today} onChange={(e) => change(e.target.value, to)} />
          </label>
          <label className="field">
            <span>To</span>
            <input type="date" value={to} min={from || undefined} max={today} onChange={(e) => change(from, e.target.value)} />
          </label>
        </div>
      )}
      {accountLoading ? (
        <UsageBody summary={undefined} loading finished={false} />
      ) : accountUnread ? (
        <p className="muted">Your AI usage shows here once your account can be checked.</p>
      ) : !signedIn ? (
        <p className="muted">Sign in to see your AI usage.</p>
      ) : usage.isError && !usage.isFetching ? (
        <div className="usage-failed" role="alert">
          <p>Couldn’t load usage right now.</p>
          <button type="button" className="btn btn-secondary" onClick={() => void usage.refetch()}>
            Retry
          </button>
        </div>
      ) : (
        <UsageBody summary={usage.data} loading={usage.isFetching} finished={!usage.isPending && !usage.isFetching} />
      )}
    </section>
  );
}

function UsageBody({ summary, loading, finished }: { summary: UsageSummary | undefined; loading: boolean; finished: boolean }) {
  const [hover, setHover] = useState<number | null>(null);
  const series = summary?.series ?? [];
  const largest = Math.max(0, ...series.map((p) => p.calls));
  const breakdown = summary?.breakdown ?? [];
  const largestKind = Math.max(0, ...breakdown.map((b) => b.calls));
  const point = hover !== null ? series[hover] : undefined;
  const n = series.length;
  const dayText = (t: string) => {
    const d = parseDay(t);
    return d ? formatDate(d) : t;
  };

  return (
    <>
      <div className="usage-metrics">
        {/* Until the first answer (retries included) no figure is shown: a 0 there would be a claim. */}
        <div className="usage-metric">
          <span className="usage-metric-label">AI calls</span>
          {summary ? (
            <AnimatedNumber value={summary.total_calls} format={(x) => grouped.format(x)} className="usage-metric-value" />
          ) : (
            <Shimmer width={64} height={28} />
          )}
        </div>
        <div className="usage-metric">
          <span className="usage-metric-label">Tokens</span>
          {summary ? <AnimatedNumber value={summary.total_tokens} className="usage-metric-value" /> : <Shimmer width={64} height={28} />}
        </div>
      </div>
      <div className={`usage-graph ${loading ? "usage-graph--loading" : ""}`} aria-busy={loading} onMouseLeave={() => setHover(null)}>
        <svg className="usage-svg" viewBox={`0 0 ${Math.max(1, n) * 10} 100`} preserveAspectRatio="none" role="img" aria-label="AI calls per day">
          {series.map((p, i) => {
            const h = barHeight(p.calls, largest);
            return (
              <rect
                key={p.date}
                className={`usage-bar ${hover === i ? "usage-bar--on" : ""}`}
                x={i * 10 + 1.5}
                y={100 - h}
                width={7}
                height={h}
                rx={1.5}
                style={{ animationDelay: `${Math.min(600, i * 12)}ms` }}
                onMouseEnter={() => setHover(i)}
              />
            );
          })}
        </svg>
        {point && hover !== null && (
          <div className="usage-tip" role="status" style={{ left: `${((hover + 0.5) / n) * 100}%` }}>
            <strong>{dayText(point.date)}</strong>
            <span>
              AI calls <b>{grouped.format(point.calls)}</b>
            </span>
            <span>
              Tokens <b>{formatCompact(point.tokens)}</b>
            </span>
          </div>
        )}
        {finished && (summary?.total_calls ?? 0) === 0 && <p className="usage-empty muted">No AI usage in this period yet.</p>}
      </div>
      <div className="usage-ends muted">
        <span>{summary?.start ?? ""}</span>
        <span>{summary?.end ?? ""}</span>
      </div>
      <h3 className="usage-sub">Breakdown</h3>
      {summary === undefined ? (
        <div className="usage-breakdown" aria-busy="true">
          <Shimmer width="70%" height={12} radius={4} />
          <Shimmer width="50%" height={12} radius={4} style={{ marginTop: 8 }} />
        </div>
      ) : breakdown.length === 0 ? (
        <p className="muted">Nothing to break down yet.</p>
      ) : (
        <ul className="usage-breakdown">
          {breakdown.map((b, i) => {
            const k = kindStyle(b.kind);
            return (
              <li key={b.kind} style={{ animationDelay: `${i * 70}ms` }}>
                <span className="usage-kind">
                  <span className="usage-dot" style={{ background: k.color }} aria-hidden="true" />
                  {k.label}
                </span>
                <span className="usage-kind-track">
                  <span style={{ width: `${breakdownWidth(b.calls, largestKind)}%`, background: k.color }} />
                </span>
                <span className="usage-kind-calls">{`${grouped.format(b.calls)} calls`}</span>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}
