// The region picker: dims the screen, lets the learner drag a box over the document and hands the
// box to the capture as fractions of the window.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { commands, type RegionPickRequest } from "../../lib/bindings";
import { describeError } from "../../lib/errors";
import { isRecord, isString, optional } from "../../lib/json";

export const MIN_FRACTION = 0.01;
export const TOO_SMALL = "That box was too small to capture anything — try again across the text.";

export interface Point {
  x: number;
  y: number;
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** Where a pointer is, as fractions of the surface, each clamped to [0, 1]. */
export function pointIn(surface: Element | null, clientX: number, clientY: number): Point {
  if (!surface) return { x: 0, y: 0 };
  const r = surface.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return { x: 0, y: 0 };
  return { x: clamp01((clientX - r.left) / r.width), y: clamp01((clientY - r.top) / r.height) };
}

/** The box between two points as [x, y, width, height]. */
export function boxOf(a: Point, b: Point): [number, number, number, number] {
  return [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y)];
}

const isPickRequest = (v: unknown): v is RegionPickRequest => isRecord(v) && optional(v, "source", isString) && optional(v, "label", isString);

export function Picker() {
  const [request, setRequest] = useState<RegionPickRequest | null>(null);
  const [start, setStart] = useState<Point | null>(null);
  const [current, setCurrent] = useState<Point | null>(null);
  const [error, setError] = useState<string | null>(null);
  const surface = useRef<HTMLDivElement>(null);
  const live = useRef({ request, start });
  live.current = { request, start };

  const set = (r: RegionPickRequest | null) => {
    setRequest(r);
    setStart(null);
    setCurrent(null);
    setError(null);
    live.current = { request: r, start: null };
  };

  useEffect(() => {
    let alive = true;
    const fetchPending = async () => {
      if (document.hidden) return;
      try {
        const reply = await commands.captureRegionPending();
        if (alive && reply.status === "ok" && isPickRequest(reply.data)) set(reply.data);
      } catch {
        // the idle hint tells the learner what to do
      }
    };
    const cancel = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      set(null);
      commands.captureRegionCancel().catch(() => {});
    };
    void fetchPending();
    document.addEventListener("visibilitychange", fetchPending);
    window.addEventListener("focus", fetchPending);
    window.addEventListener("keydown", cancel);
    return () => {
      alive = false;
      document.removeEventListener("visibilitychange", fetchPending);
      window.removeEventListener("focus", fetchPending);
      window.removeEventListener("keydown", cancel);
    };
  }, []);

  const onDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!live.current.request) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // capture is a nicety
    }
    const p = pointIn(surface.current, e.clientX, e.clientY);
    setStart(p);
    setCurrent(p);
    setError(null);
    live.current = { ...live.current, start: p };
  };

  const onMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (live.current.start) setCurrent(pointIn(surface.current, e.clientX, e.clientY));
  };

  const onUp = async (e: ReactPointerEvent<HTMLDivElement>) => {
    const { request: r, start: s } = live.current;
    if (!r || !s) return;
    const region = boxOf(s, pointIn(surface.current, e.clientX, e.clientY));
    setStart(null);
    setCurrent(null);
    live.current = { ...live.current, start: null };
    if (region[2] < MIN_FRACTION || region[3] < MIN_FRACTION) {
      setError(TOO_SMALL);
      return;
    }
    let failure: unknown = null;
    try {
      const reply = await commands.captureRegionSet(r.source ?? null, region);
      if (reply.status === "error") failure = reply.error;
    } catch (err) {
      failure = err instanceof Error ? err.message : err;
    }
    if (live.current.request !== r) return;
    if (failure === null) set(null);
    else setError(describeError(failure));
  };

  const box = start && current ? boxOf(start, current) : null;
  return (
    <div
      ref={surface}
      className={`picker${request ? " picker--active" : ""}`}
      role={request ? "application" : "status"}
      aria-label={request ? "Draw the area to capture" : undefined}
      onPointerDown={request ? onDown : undefined}
      onPointerMove={request ? onMove : undefined}
      onPointerUp={request ? (e) => void onUp(e) : undefined}
    >
      <div className="picker-hint">
        {request ? (
          <>
            <div className="picker-hint__lead">Drag a box around the text you are reading</div>
            <div className="picker-hint__line">{`${request.label ?? request.source ?? ""} · only what is inside the box will be captured`}</div>
            {error ? <div className="picker-hint__error" role="alert">{error}</div> : <div className="picker-hint__faint">Press Esc to cancel</div>}
          </>
        ) : (
          <>
            <div className="picker-hint__lead">Getting the page ready…</div>
            <div className="picker-hint__line">If this stays up, press Esc and try “Draw capture area” again.</div>
            <div className="picker-hint__faint">Press Esc to close</div>
          </>
        )}
      </div>
      {box && (
        <div className="picker-box" style={{ left: `${box[0] * 100}%`, top: `${box[1] * 100}%`, width: `${box[2] * 100}%`, height: `${box[3] * 100}%` }} />
      )}
    </div>
  );
}
