// The heads-up card: confirms a captured highlight, explains a capture that failed or a capture
// area that could not be drawn, and runs a one-card review. It keeps the window's configured size and shows and hides it by commands.

import { useEffect, useRef, useState } from "react";
import { StickyNote, X } from "lucide-react";
import { commands } from "../../lib/bindings";
import { actionFailure, describeError } from "../../lib/errors";
import { settle } from "../../lib/reply";
import { usePageEvent } from "../../lib/events";
import { isBoolean, isRecord, isString, optional } from "../../lib/json";
import { useReducedMotion } from "../../lib/motion";

export const RECALL_MS = 8000;
export const CAPTURE_MS = 3500;
export const FAILURE_MS = 3000;

export interface RecallCard {
  flashcard_id: string;
  prompt: string;
  answer: string;
}
interface Captured {
  source_text: string;
  enriching?: boolean | null;
}

const isCaptured = (v: unknown): v is Captured => isRecord(v) && isString(v.source_text) && optional(v, "enriching", isBoolean);
const isFailure = (v: unknown): v is { message: string } => isRecord(v) && isString(v.message);

// A failed highlight capture, or a capture-area picker that could not open.
interface Failure {
  message: string;
  region: boolean;
}

const RATINGS: [number, string, string][] = [
  [1, "Again", "hud-rate--again"],
  [2, "Hard", "hud-rate--hard"],
  [3, "Good", "hud-rate--good"],
  [4, "Easy", "hud-rate--easy"],
];

async function quietly(call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch {
    // not inspected
  }
}

export function Hud() {
  const [recall, setRecall] = useState<RecallCard | null>(null);
  const [revealed, setRevealed] = useState(false);
  const [captured, setCaptured] = useState<Captured | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [saving, setSaving] = useState(false);
  const [notSaved, setNotSaved] = useState<string | null>(null);
  const [idleNote, setIdleNote] = useState<string | null>(null);
  const reduced = useReducedMotion();
  const now = useRef({ recall, captured });
  now.current = { recall, captured };

  const present = () => void quietly(() => commands.hudPresent());
  const dismissWindow = () => void quietly(() => commands.hudDismiss());

  const openRecall = (card: RecallCard) => {
    setRecall(card);
    setRevealed(false);
    setNotSaved(null);
    present();
  };
  const dismissRecall = () => {
    setRecall(null);
    setRevealed(false);
    setNotSaved(null);
    now.current = { ...now.current, recall: null };
    dismissWindow();
  };

  usePageEvent("note:captured", (p: Captured) => {
    setCaptured(p);
    setFailure(null);
    present();
  }, isCaptured);
  const showFailure = (message: string, region: boolean) => {
    setFailure({ message, region });
    setCaptured(null);
    present();
  };
  usePageEvent("note:capture_failed", (p: { message: string }) => showFailure(p.message, false), isFailure);
  usePageEvent("capture:region-unavailable", (p: { message: string }) => showFailure(p.message, true), isFailure);

  const hasRecall = recall !== null;
  const hasCaptured = captured !== null;

  useEffect(() => {
    if (!recall) return;
    const t = setTimeout(dismissRecall, RECALL_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recall]);

  useEffect(() => {
    if (!captured) return;
    const t = setTimeout(() => {
      setCaptured(null);
      if (!now.current.recall) dismissWindow();
    }, CAPTURE_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [captured, hasRecall]);

  useEffect(() => {
    if (idleNote === null) return;
    const t = setTimeout(() => setIdleNote(null), FAILURE_MS);
    return () => clearTimeout(t);
  }, [idleNote]);

  useEffect(() => {
    if (failure === null) return;
    const t = setTimeout(() => {
      setFailure(null);
      if (!now.current.recall && !now.current.captured) dismissWindow();
    }, FAILURE_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [failure, hasRecall, hasCaptured]);

  // The idle card's press always answers: the next due card, or why there is none to show.
  const showNext = async () => {
    setIdleNote(null);
    try {
      const rows = await settle(commands.dbGetDueFlashcards(1));
      const row = Array.isArray(rows) ? rows[0] : undefined;
      if (row && isString(row.id)) openRecall({ flashcard_id: row.id, prompt: String(row.prompt ?? ""), answer: String(row.answer ?? "") });
      else setIdleNote("No cards are due right now.");
    } catch (e) {
      setIdleNote(actionFailure("read your due cards", e));
    }
  };

  // A review that was not recorded keeps its card, so that the learner can rate it again.
  const rate = async (rating: number) => {
    const card = now.current.recall;
    if (!card || saving) return;
    setSaving(true);
    setNotSaved(null);
    let failed: unknown = null;
    try {
      const reply = await commands.dbRecordRecall(card.flashcard_id, rating);
      if (reply.status === "error") failed = reply.error;
    } catch (e) {
      failed = e instanceof Error ? e.message : e;
    }
    setSaving(false);
    if (now.current.recall !== card) return;
    if (failed === null) dismissRecall();
    else setNotSaved(`Your answer was not saved: ${describeError(failed)}`);
  };

  const motion = reduced ? " reduced-motion" : "";
  const close = (onClick: () => void) => (
    <button type="button" className="ov-icon-btn" aria-label="Dismiss" onClick={onClick}><X size={14} /></button>
  );

  if (!recall && captured) {
    return (
      <div className={`hud-card hud-card--pop${motion}`} data-window-shape="card" role="status" aria-live="polite">
        <div className="hud-tag hud-tag--capture"><StickyNote size={13} /><span>Highlight captured</span>{close(() => { setCaptured(null); dismissWindow(); })}</div>
        <p className="hud-quote">“{captured.source_text.slice(0, 140)}”</p>
        <div className="hud-foot">{captured.enriching ? "Organising into your notes…" : "Saved to your notes"}</div>
      </div>
    );
  }
  if (!recall && failure !== null) {
    return (
      <div className={`hud-card hud-card--pop hud-card--failure${motion}`} data-window-shape="card" role="status" aria-live="polite">
        <div className="hud-tag hud-tag--failure"><StickyNote size={13} /><span>{failure.region ? "No capture area" : "Nothing captured"}</span>{close(() => { setFailure(null); dismissWindow(); })}</div>
        <p className="hud-body">{failure.message}</p>
        {!failure.region && <div className="hud-foot">Select some text, then press the hotkey again</div>}
      </div>
    );
  }
  if (recall) {
    return (
      <div className={`hud-card${motion}`} data-window-shape="card" role="dialog" aria-modal="false" aria-labelledby="hud-prompt">
        <div className="hud-tag hud-tag--recall"><span>Recall</span>{close(dismissRecall)}</div>
        <p className="hud-prompt" id="hud-prompt">{recall.prompt}</p>
        {revealed && recall.answer !== "" && <p className="hud-answer">{recall.answer}</p>}
        {notSaved && <p className="hud-error" role="alert">{notSaved}</p>}
        <div className="hud-actions">
          {!revealed ? (
            <button type="button" className="ov-btn ov-btn--primary" onClick={() => setRevealed(true)}>Show answer</button>
          ) : (
            RATINGS.map(([value, label, cls]) => (
              <button key={value} type="button" className={`ov-btn hud-rate ${cls}`} disabled={saving} onClick={() => void rate(value)}>{label}</button>
            ))
          )}
        </div>
      </div>
    );
  }
  return (
    <button type="button" className="hud-idle" data-window-shape="card" aria-label="Show next due flashcard" aria-describedby="hud-idle-note" onClick={() => void showNext()}>
      Tessarine
      <span id="hud-idle-note" className="hud-idle-note" role="status">
        {idleNote}
      </span>
    </button>
  );
}
