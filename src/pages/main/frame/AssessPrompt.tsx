// After a reading session ends, offers to turn what was read into flashcards.

import { useEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { LoaderCircle, X } from "lucide-react";
import { deferBacklogSession, generateCardsForSession, outcomeText, readCardsPerSession, type GenerationOutcome } from "../../../lib/backlog";
import { errorKind } from "../../../lib/errors";
import { useAppEvent } from "../../../lib/events";
import { claimSession, isSessionHandled, watchSessionClaims } from "../../../lib/sessionOnce";
import { isNumber, isRecord, isString, optional } from "../../../lib/json";
import { useAccount } from "../shared/useAccount";
import { SignInDialog } from "../shared/SignInDialog";

export const RESULT_MS = 4000;

export interface EndedSession {
  session_id: string;
  pid?: number | null;
  app: string;
  title?: string | null;
}
export type PromptStatus = "idle" | "prompt" | "generating" | "done" | "error";

export const isEndedSession = (v: unknown): v is EndedSession =>
  isRecord(v) && isString(v.session_id) && isString(v.app) && optional(v, "title", isString) && optional(v, "pid", isNumber);

function readSession(payload: unknown): EndedSession | null {
  if (isEndedSession(payload)) return payload;
  if (typeof payload === "string") {
    try {
      const v: unknown = JSON.parse(payload);
      return isEndedSession(v) ? v : null;
    } catch {
      return null;
    }
  }
  return null;
}

export function AssessPrompt() {
  const account = useAccount();
  const client = useQueryClient();
  const [session, setSession] = useState<EndedSession | null>(null);
  const [status, setStatus] = useState<PromptStatus>("idle");
  const [outcome, setOutcome] = useState<GenerationOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [signIn, setSignIn] = useState(false);
  const statusRef = useRef(status);
  statusRef.current = status;
  const sessionRef = useRef(session);
  sessionRef.current = session;

  useAppEvent<unknown>("reading:session-ended", (e) => {
    const s = readSession(e.payload);
    if (!s) return;
    // The assess overlay hears of the same session: the window that acts on it first claims it.
    if (isSessionHandled(s.session_id)) return;
    if (sessionRef.current === null) {
      sessionRef.current = s;
      setSession(s);
    }
    // A session that ends while another is shown leaves that one, and its result, as they are.
    if (statusRef.current === "idle") {
      statusRef.current = "prompt";
      setStatus("prompt");
      setError(null);
      setOutcome(null);
    }
  });

  // Another window took the shown session: close the prompt without acting on it.
  useEffect(
    () =>
      watchSessionClaims((id) => {
        if (sessionRef.current?.session_id === id && statusRef.current === "prompt") {
          sessionRef.current = null;
          setSession(null);
          setStatus("idle");
        }
      }),
    [],
  );

  useEffect(() => {
    if (status !== "done" && status !== "error") return;
    const t = setTimeout(() => {
      setSession(null);
      setStatus("idle");
    }, RESULT_MS);
    return () => clearTimeout(t);
  }, [status]);

  const dismiss = () => {
    const s = sessionRef.current;
    if (statusRef.current === "prompt" && s && claimSession(s.session_id)) deferBacklogSession(s.session_id);
    setSession(null);
    setStatus("idle");
    setError(null);
  };

  const accept = async () => {
    const s = sessionRef.current;
    if (!s || statusRef.current !== "prompt") return;
    if (!account.status.signed_in) {
      setSignIn(true);
      return;
    }
    if (!claimSession(s.session_id)) {
      // Already deferred or turned into cards from another window.
      setSession(null);
      setStatus("idle");
      return;
    }
    statusRef.current = "generating";
    setStatus("generating");
    try {
      // Read when asked, so a count changed in Settings since the page opened applies.
      const result = await generateCardsForSession(s.session_id, await readCardsPerSession());
      if (sessionRef.current !== s) return; // dismissed meanwhile
      setOutcome(result);
      setStatus("done");
      void client.invalidateQueries({ queryKey: ["flashcards"] });
      void client.invalidateQueries({ queryKey: ["backlog"] });
    } catch (e) {
      if (sessionRef.current !== s) return;
      setError(e instanceof Error ? e.message : String(e));
      setStatus("error");
      // The session ran out while the page still thought it signed in.
      if (errorKind(e) === "Unauthorized") setSignIn(true);
    }
  };

  return (
    <>
      {session && status !== "idle" && (
        <div className="assess-prompt" role="dialog" aria-modal="false" aria-label="Reading finished">
          <header className="assess-prompt-head">
            <h2>Finished Session?</h2>
            <button type="button" className="icon-btn" aria-label="Dismiss" onClick={dismiss}>
              <X size={16} aria-hidden />
            </button>
          </header>
          <p className="assess-prompt-source">
            <strong>{session.app}</strong>
            {session.title && <span title={session.title}>{session.title}</span>}
          </p>
          {status === "prompt" && (
            <>
              <p>Do you want to check if you remember what you just read, listened or watched</p>
              <div className="assess-prompt-actions">
                <button type="button" className="btn btn-primary" onClick={() => void accept()}>
                  Yes, create flashcards
                </button>
                <button type="button" className="btn btn-ghost" onClick={dismiss}>
                  Not now
                </button>
              </div>
            </>
          )}
          {status === "generating" && (
            <p className="assess-prompt-busy" role="status">
              <LoaderCircle size={15} className="spin" aria-hidden /> Generating flashcards…
            </p>
          )}
          {status === "done" && outcome && <p role="status" className="form-ok">{outcomeText(outcome, "session")}</p>}
          {status === "error" && <p role="alert" className="form-error">{error || "Something went wrong."}</p>}
        </div>
      )}
      <SignInDialog open={signIn} onClose={() => setSignIn(false)} />
    </>
  );
}
