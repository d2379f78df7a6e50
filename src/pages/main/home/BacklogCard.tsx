// "Waiting for you": what was read but never turned into flashcards.

import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { BellOff, Bell, Check, LoaderCircle, Sparkles } from "lucide-react";
import { deferBacklogMaterial, generateCardsForMaterial, listBacklog, outcomeText, readCardsPerSession, setBacklogMuted, type GenerationOutcome } from "../../../lib/backlog";
import { errorKind } from "../../../lib/errors";
import type { BacklogItem } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { keys, retryOf } from "../shared/query";
import { useAccount } from "../shared/useAccount";
import { SignInDialog } from "../shared/SignInDialog";
import { Shimmer } from "../shared/Loading";
import { LoadFailure } from "../shared/LoadFailure";
import { useActions } from "../shared/useActions";

export const BACKLOG_LIMIT = 20;

/** The head over `n` listed items; a list that came back full may have been cut, so it counts "{n}+". */
export function backlogHead(n: number, full = false): string {
  if (full) return `${n}+ things you read haven't made it into review yet.`;
  return n === 1 ? "One thing you read hasn't made it into review yet." : `${n} things you read haven't made it into review yet.`;
}

export function BacklogCard() {
  const client = useQueryClient();
  const account = useAccount();
  const backlog = useQuery({ queryKey: keys.backlog(BACKLOG_LIMIT), queryFn: () => listBacklog(BACKLOG_LIMIT), staleTime: 60_000 });
  const [all, setAll] = useState(false);
  const [signIn, setSignIn] = useState(false);
  const [result, setResult] = useState<{ id: string; outcome: GenerationOutcome } | null>(null);
  const [working, setWorking] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useAppEvent("reading:session-ended", () => {
    void client.invalidateQueries({ queryKey: ["backlog"] });
  });

  const refresh = () => client.invalidateQueries({ queryKey: ["backlog"] });
  // A failed action leaves the list as it was and says so under the item.
  const actions = useActions();
  const act = async (item: BacklogItem, what: string, action: () => Promise<void>) => {
    const r = await actions.run(item.material_id, what, action);
    if (r.ok) await refresh();
  };

  const recall = async (item: BacklogItem) => {
    if (!account.status.signed_in) {
      setSignIn(true);
      return;
    }
    setResult(null);
    setError(null);
    actions.dismiss();
    setWorking(item.material_id);
    try {
      const count = await readCardsPerSession();
      const outcome = await generateCardsForMaterial(item.material_id, count);
      setResult({ id: item.material_id, outcome });
      void refresh();
      void client.invalidateQueries({ queryKey: ["flashcards"] });
    } catch (e) {
      // The session ran out while the page still thought it signed in: ask as for a signed-out learner.
      if (errorKind(e) === "Unauthorized") setSignIn(true);
      else setError(e instanceof Error && e.message ? e.message : "Something went wrong.");
    } finally {
      setWorking(null);
    }
  };

  if (backlog.isPending)
    return (
      <section className="card backlog" aria-busy="true" aria-label="Waiting for you">
        <Shimmer width="40%" />
        <Shimmer width="90%" style={{ marginTop: 12 }} />
        <Shimmer width="75%" style={{ marginTop: 8 }} />
      </section>
    );
  if (backlog.isError)
    return <LoadFailure className="backlog" title="Couldn't load what is waiting for you." {...retryOf(backlog)} />;
  const items = backlog.data;
  if (items.length === 0) return null;
  const shown = all ? items : items.slice(0, 3);

  return (
    <section className="card backlog" aria-labelledby="backlog-title">
      <header className="backlog-head">
        <h2 id="backlog-title">Waiting for you</h2>
        <p className="muted">{backlogHead(items.length, items.length >= BACKLOG_LIMIT)}</p>
      </header>
      <ul className="backlog-list">
        {shown.map((item) => {
          const name = item.title?.trim() ?? "";
          const done = result?.id === item.material_id ? result : null;
          const busy = working === item.material_id || actions.busy(item.material_id);
          const failed = actions.failureOf(item.material_id);
          return (
            <li key={item.material_id} className={`backlog-item ${item.muted ? "backlog-item--muted" : ""}`}>
              <div className="backlog-text">
                <span className="backlog-title" title={item.title ?? undefined}>
                  {name || "Untitled reading"}
                </span>
                <span className="backlog-reason">
                  {done ? outcomeText(done.outcome, "material") : item.reason}
                </span>
                {failed && (
                  <span className="form-error" role="alert">
                    {failed}
                  </span>
                )}
              </div>
              <div className="backlog-actions">
                {done ? (
                  <span className="backlog-done">
                    <Check size={14} aria-hidden /> Done
                  </span>
                ) : item.muted ? (
                  <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => void act(item, "turn the reminders back on", () => setBacklogMuted(item.material_id, false))}>
                    <Bell size={14} aria-hidden /> Remind me
                  </button>
                ) : (
                  <>
                    <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void recall(item)}>
                      {busy ? <LoaderCircle size={14} className="spin" aria-hidden /> : <Sparkles size={14} aria-hidden />} {busy ? "Creating…" : "Recall this"}
                    </button>
                    <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => void act(item, "put this off until later", () => deferBacklogMaterial(item.material_id))}>
                      Later
                    </button>
                    <button
                      type="button"
                      className="icon-btn"
                      disabled={busy}
                      title="Stop reminding me about this"
                      aria-label={`Stop reminding me about ${name || "this reading"}`}
                      onClick={() => void act(item, "stop the reminders", () => setBacklogMuted(item.material_id, true))}
                    >
                      <BellOff size={15} aria-hidden />
                    </button>
                  </>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      {items.length > 3 && (
        <button type="button" className="link-btn" onClick={() => setAll((a) => !a)}>
          {all ? "Show less" : `Show all ${items.length}`}
        </button>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <SignInDialog open={signIn} onClose={() => setSignIn(false)} />
    </section>
  );
}
