// The assessment prompt: after a reading session, offers to turn what was read into flashcards at
// once ("Recall"), or defers the session's material to the backlog.

import { useEffect, useRef, useState } from "react";
import { Check, GraduationCap, LoaderCircle, LogIn, X } from "lucide-react";
import { commands } from "../../lib/bindings";
import { flashcardsPerSession, deferSession, generateCardsForSession, outcomeText, type GenerationOutcome } from "../../lib/backlog";
import { errorKind } from "../../lib/errors";
import { requestSignIn } from "../../lib/signInRequest";
import { usePageEvent } from "../../lib/events";
import { isRecord, isString, optional } from "../../lib/json";
import { useReportedSize } from "../../lib/measure";
import { CountdownBar } from "../../lib/CountdownBar";
import { useReducedMotion } from "../../lib/motion";
import { claimSession, isSessionHandled, watchSessionClaims } from "../../lib/sessionOnce";
import logo from "../../lib/assets/logo.svg";

export const PROMPT_MS = 30000;
export const RESULT_MS = 4500;

export interface AssessRequest {
  session_id: string;
  app: string;
  title?: string | null;
}
/** "sign-in": the backend refused a signed-out learner; the card offers to sign in in the main window. */
export type Phase = "prompt" | "generating" | "done" | "error" | "sign-in";

const isRequest = (v: unknown): v is AssessRequest =>
  isRecord(v) && isString(v.session_id) && isString(v.app) && optional(v, "title", isString);

export function Assess() {
  const [request, setRequest] = useState<AssessRequest | null>(null);
  const [phase, setPhase] = useState<Phase>("prompt");
  const [outcome, setOutcome] = useState<GenerationOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const perSession = useRef(5);
  const phaseRef = useRef(phase);
  phaseRef.current = phase;
  const requestRef = useRef(request);
  requestRef.current = request;
  const cardRef = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    let alive = true;
    void flashcardsPerSession().then((n) => {
      if (alive) perSession.current = n;
    });
    return () => {
      alive = false;
    };
  }, []);

  usePageEvent("overlay:assess-request", (p: AssessRequest) => {
    if (phaseRef.current === "generating") return;
    // The main window may have acted on this session already.
    if (isSessionHandled(p.session_id)) return;
    setRequest(p);
    setPhase("prompt");
    setError(null);
    setOutcome(null);
  }, isRequest);

  const close = () => {
    setRequest(null);
    setPhase("prompt");
    setError(null);
    setOutcome(null);
    commands.assessDismiss().catch(() => {});
  };

  const notNow = () => {
    const r = requestRef.current;
    if (r && claimSession(r.session_id)) deferSession(r.session_id);
    close();
  };

  // Another window acting on the shown session takes the prompt away here.
  useEffect(
    () =>
      watchSessionClaims((id) => {
        if (requestRef.current?.session_id === id && phaseRef.current === "prompt") close();
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const recall = async () => {
    const r = requestRef.current;
    if (!r || phaseRef.current === "generating") return;
    if (!claimSession(r.session_id)) {
      close();
      return;
    }
    phaseRef.current = "generating";
    setPhase("generating");
    setError(null);
    try {
      const result = await generateCardsForSession(r.session_id, perSession.current);
      setOutcome(result);
      setPhase("done");
    } catch (e) {
      if (errorKind(e) === "Unauthorized") {
        setPhase("sign-in");
        return;
      }
      setError(e instanceof Error ? e.message : typeof e === "string" ? e : null);
      setPhase("error");
    }
  };

  const signIn = () => {
    close();
    void requestSignIn();
  };

  useEffect(() => {
    if (!request || phase === "generating") return;
    // The offer to sign in waits as long as the prompt did; it defers nothing (the session is taken).
    const waits = phase === "prompt" || phase === "sign-in";
    const t = setTimeout(phase === "prompt" ? notNow : close, waits ? PROMPT_MS : RESULT_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request, phase]);

  useReportedSize(cardRef, [request, phase], request !== null, ({ height }) => {
    commands.assessPresent(height).catch(() => {});
  }, (a, b) => a.height === b.height);

  if (!request) return null;
  const title = (request.title ?? "").trim();

  let status = null;
  if (phase === "generating") {
    status = <div className="ov-status"><LoaderCircle size={15} className="ov-spin" />Generating flashcards…</div>;
  } else if (phase === "done" && outcome) {
    status = <div className="ov-status ov-status--done"><Check size={15} />{outcomeText(outcome, "session")}</div>;
  } else if (phase === "error") {
    status = <div className="ov-status ov-status--error" role="alert">{error || "Something went wrong."}</div>;
  }

  return (
    <div ref={cardRef} className={`ov-card assess-card${reduced ? " reduced-motion" : ""}`} data-window-shape="card" role="dialog" aria-label="Finished Session?" data-phase={phase}>
      <div className="ov-header" style={{ cursor: "default" }}>
        <span className="ov-brand">
          <span className="ov-logo"><img src={logo} alt="" /></span>
          TESSARINE
        </span>
        <button type="button" className="ov-icon-btn" aria-label="Dismiss" onClick={notNow}><X size={14} /></button>
      </div>
      <div className="ov-body">
        <span className="ov-glyph assess-glyph"><GraduationCap size={18} /></span>
        <div className="ov-text">
          <h2 className="ov-title">Finished Session?</h2>
          <div className="ov-target" title={title || request.app}>{title || request.app}</div>
          {title !== "" && <div className="ov-second assess-second">{request.app}</div>}
          {phase === "prompt" && (
            <p className="ov-note">Do you want to check if you remember what you just read, listened or watched?</p>
          )}
          {phase === "sign-in" && (
            <p className="ov-note" role="alert">Sign in to turn what you read into flashcards.</p>
          )}
          {status}
        </div>
      </div>
      {phase === "prompt" && (
        <div className="ov-actions">
          <button type="button" className="ov-btn ov-btn--primary" onClick={() => void recall()}><Check size={14} />Recall</button>
          <button type="button" className="ov-btn" onClick={notNow}>Not now</button>
        </div>
      )}
      {phase === "sign-in" && (
        <div className="ov-actions">
          <button type="button" className="ov-btn ov-btn--primary" onClick={signIn}><LogIn size={14} />Sign in</button>
          <button type="button" className="ov-btn" onClick={close}>Not now</button>
        </div>
      )}
      {phase === "prompt" && !reduced && <CountdownBar ms={PROMPT_MS} />}
    </div>
  );
}
