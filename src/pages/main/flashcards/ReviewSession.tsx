// One review session over a fixed copy of the due cards: flip, rate by button, key or swipe, and
// record each answer. An answer that cannot be recorded is not lost from sight: the session moves
// on, says the answer was not saved, and hands the card back at the end so it can be reviewed again
// (it stays due, since nothing was recorded for it).

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, Flame } from "lucide-react";
import { commands, type Flashcard } from "../../../lib/bindings";
import { formatError } from "../../../lib/errors";
import { Markdown } from "../../../lib/markdown/Markdown";
import { useReducedMotion } from "../../../lib/motion";
import { sendLearningSignal } from "../learningSignal";
import { SourceButton } from "./SourceButton";
import {
  FLY_OFF_PX,
  RATINGS,
  SETTLE_MS,
  cheerFor,
  emptyTally,
  recallPercent,
  reviewKeyAction,
  swipeRating,
  type Rating,
  type Tally,
} from "./review";

export interface ReviewSessionProps {
  cards: Flashcard[];
  onComplete: (tally: Tally, unsaved: Flashcard[]) => void;
  onCancel: () => void;
  signedIn: boolean;
}

const EASE = "cubic-bezier(0.22,0.61,0.36,1)";
const TAP_SLOP_PX = 10;

export function ReviewSession({ cards, onComplete, onCancel, signedIn }: ReviewSessionProps) {
  const client = useQueryClient();
  const reduced = useReducedMotion();
  const [index, setIndex] = useState(0);
  const [flipped, setFlipped] = useState(false);
  const [tally, setTally] = useState<Tally>(emptyTally);
  const [streak, setStreak] = useState(0);
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const start = useRef<number | null>(null);
  const pressedAt = useRef<number | null>(null);
  const busyRef = useRef(false);
  const tallyRef = useRef(tally);
  tallyRef.current = tally;
  const unsaved = useRef<Flashcard[]>([]);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const card = cards[index];
  const n = cards.length;

  const advance = (nextTally: Tally) => {
    if (index + 1 >= n) {
      onComplete(nextTally, unsaved.current.slice());
      return;
    }
    setIndex(index + 1);
    setFlipped(false);
    setOffset(0);
    setDragging(false);
  };

  const rate = (rating: Rating) => {
    if (busyRef.current || !card) return;
    busyRef.current = true;
    setBusy(true);
    void record(rating);
  };

  const record = async (rating: Rating) => {
    let failure: string | null = null;
    try {
      const reply = await commands.dbRecordRecall(card.id, rating);
      if (reply.status === "error") failure = formatError(reply.error);
    } catch (e) {
      failure = formatError(e);
    }
    if (!alive.current) return;
    let nextTally = tallyRef.current;
    if (failure === null) {
      void client.invalidateQueries({ queryKey: ["flashcards"] });
      sendLearningSignal("recall", signedIn, client);
      nextTally = { ...tallyRef.current, [rating]: tallyRef.current[rating] + 1 };
      setTally(nextTally);
      setStreak((s) => (rating >= 3 ? s + 1 : 0));
      setNotice(null);
    } else {
      unsaved.current.push(card);
      setNotice(`Failed to record — ${failure}. That answer was not saved; the card stays due.`);
    }
    busyRef.current = false;
    setBusy(false);
    advance(nextTally);
  };

  const rateRef = useRef(rate);
  rateRef.current = rate;
  const recordRef = useRef(record);
  recordRef.current = record;
  const flippedRef = useRef(flipped);
  flippedRef.current = flipped;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey) return;
      const action = reviewKeyAction(e, flippedRef.current);
      if (!action) return;
      e.preventDefault();
      if (action.kind === "flip") setFlipped(true);
      else rateRef.current(action.rating);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!card) return null;

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    pressedAt.current = e.clientX;
    if (!flipped || busyRef.current || (e.target as Element).closest("button, a")) return;
    start.current = e.clientX;
    setDragging(true);
    setOffset(0);
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (start.current === null) return;
    setOffset(e.clientX - start.current);
  };
  const onPointerEnd = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (start.current === null) return;
    const final = e.type === "pointercancel" ? offset : e.clientX - start.current;
    start.current = null;
    setDragging(false);
    const rating = swipeRating(final);
    if (rating === null) {
      setOffset(0);
      return;
    }
    if (busyRef.current) {
      setOffset(0);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setOffset(rating >= 3 ? FLY_OFF_PX : -FLY_OFF_PX);
    if (reduced) void record(rating);
    else window.setTimeout(() => void recordRef.current(rating), SETTLE_MS);
  };

  const swipe = dragging ? swipeRating(offset) : null;
  const percent = recallPercent(tally);
  const cheer = cheerFor(streak);
  const transition = dragging ? "none" : `transform ${reduced ? 0 : SETTLE_MS}ms ${EASE}`;
  const left = n - index;

  return (
    <section className="review" aria-label="Review session">
      <div className="review-top">
        <button type="button" className="btn btn-ghost" onClick={onCancel}>
          <ArrowLeft size={16} /> Back
        </button>
        <span className="review-pos">
          {index + 1} / {n}
        </span>
      </div>
      <div className="review-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round((index / n) * 100)}>
        <div className="review-progress__bar" style={{ width: `${(index / n) * 100}%` }} />
      </div>
      <div className="review-figures">
        <span className="review-figure">
          <b>{left}</b> left
        </span>
        <span className="review-figure">
          <Flame size={14} aria-hidden="true" /> <b>{streak}</b> streak
        </span>
        <span className="review-figure">
          <b>{percent === null ? "—" : `${percent}%`}</b> recall
        </span>
        {cheer && (
          <span className="review-cheer" role="status">
            {cheer}
          </span>
        )}
      </div>
      {notice && (
        <p className="review-notice" role="alert">
          {notice}
        </p>
      )}
      <div
        key={index}
        className={`review-card${flipped ? " is-flipped" : ""}${swipe ? ` is-rating-${swipe}` : ""}${dragging ? " is-dragging" : ""}`}
        style={{ transform: `translateX(${offset}px) rotate(${offset * 0.04}deg)`, transition }}
        onClick={(e) => {
          // A drag is no tap: only a press released where it began flips the card.
          const moved = pressedAt.current !== null && Math.abs(e.clientX - pressedAt.current) > TAP_SLOP_PX;
          pressedAt.current = null;
          if (!flipped && !moved) setFlipped(true);
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
        data-testid="review-card"
      >
        {swipe && <span className="review-tag">{RATINGS[swipe - 1].label}</span>}
        <Markdown text={card.prompt} className="review-card__prompt md--card-prompt" />
        {!flipped ? (
          <p className="review-card__hint">Tap card or press Space to flip</p>
        ) : (
          <div className="review-card__back">
            <Markdown text={card.answer} className="flashcard-answer md--card-answer" />
            {card.material_id && <SourceButton materialId={card.material_id} />}
          </div>
        )}
      </div>
      {flipped && (
        <div className="rating-panel">
          <p className="rating-panel__label">
            How well did you recall? <span className="muted">(swipe, or press 1–4)</span>
          </p>
          <div className="rating-panel__buttons">
            {RATINGS.map((r) => (
              <button
                key={r.rating}
                type="button"
                className={`rating-btn rating-btn--${r.key}`}
                title={r.hint}
                disabled={busy}
                onClick={() => rate(r.rating)}
              >
                <span className="rating-btn__label">{r.label}</span>
                <span className="rating-btn__key">{r.rating}</span>
              </button>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}
