// The tracking card: consent requests, the page being tracked, drawing a capture area, and the
// progress of a media capture. It never takes the focus; it sizes, moves and hides its own window
// through commands.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import {
  AudioLines, BookOpenText, Check, ChevronsDownUp, ChevronsUpDown, CircleCheckBig, Crop, Ear, Megaphone, Radio, ShieldOff,
  TriangleAlert, X,
} from "lucide-react";
import { commands, type ConsentChoice, type MediaCaptureState, type WindowInfo } from "../../lib/bindings";
import { describeError, errorKind } from "../../lib/errors";
import { usePageEvent } from "../../lib/events";
import { useReportedSize } from "../../lib/measure";
import { CountdownBar } from "../../lib/CountdownBar";
import { useReducedMotion } from "../../lib/motion";
import logo from "../../lib/assets/logo.svg";
import {
  PRODUCT, isMediaCaptureState, isRegionRequest, isSettled, isWindowInfo, mediaView, nounOf, targetKey, targetLines, type Tone,
} from "./model";

export type Mode = "ask" | "active" | "region" | "media" | null;

export const ACTIVE_HIDE_MS = 6000;
export const SETTLED_HIDE_MS = 9000;
export const WINDOW_CHANGE_HIDE_MS = 600;

const TONE_COLOURS: Record<Tone | "track" | "region", [string, string]> = {
  track: ["#34d399", "#818cf8"],
  region: ["#818cf8", "#c4b5fd"],
  advert: ["#94a3b8", "#cbd5e1"],
  offer: ["#818cf8", "#a5b4fc"],
  failed: ["#f59e0b", "#fcd34d"],
  settled: ["#34d399", "#6ee7b7"],
  media: ["#38bdf8", "#7dd3fc"],
};

/** Swallows a bridge failure: the card goes on whatever a command answers. */
async function quietly(call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch {
    // not inspected
  }
}

/**
 * What became of the learner's decision: null once the application stored it, else the sentence
 * the card shows. A refusal (the question was answered already, or was never put) says why in
 * its own words; a decision that could not be stored says so.
 */
async function decided(call: () => Promise<{ status: "ok" } | { status: "error"; error: unknown }>): Promise<string | null> {
  let failure: unknown;
  try {
    const reply = await call();
    if (reply.status === "ok") return null;
    failure = reply.error;
  } catch (e) {
    failure = e instanceof Error ? e.message : e;
  }
  if (errorKind(failure) === "InvalidInput") return describeError(failure);
  return `Your choice could not be saved: ${describeError(failure)}`;
}

interface Drag {
  active: boolean;
  moved: boolean;
  x: number;
  y: number;
  dx: number;
  dy: number;
  frame: number | null;
  pointer: number | null;
}

export function Tracker() {
  const [mode, setMode] = useState<Mode>(null);
  const [target, setTarget] = useState<WindowInfo | null>(null);
  const [media, setMedia] = useState<MediaCaptureState | null>(null);
  const [regionReason, setRegionReason] = useState("new");
  const [regionError, setRegionError] = useState<string | null>(null);
  const [decisionError, setDecisionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The pointer is over the card: it does not go from under the learner's hand.
  const [held, setHeld] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const reduced = useReducedMotion();

  const collapsedRef = useRef(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  const current = useRef({ mode, target, media });
  current.current = { mode, target, media };
  const cardRef = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag>({ active: false, moved: false, x: 0, y: 0, dx: 0, dy: 0, frame: null, pointer: null });

  const cancelHide = () => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = null;
  };

  const hide = useCallback(() => {
    cancelHide();
    setMode(null);
    setTarget(null);
    setMedia(null);
    setBusy(false);
    setHeld(false);
    setDecisionError(null);
    current.current = { mode: null, target: null, media: null };
    void quietly(() => commands.trackerDismiss());
  }, []);

  const showTarget = (w: WindowInfo, m: "ask" | "active" | "region") => {
    cancelHide();
    setBusy(false);
    setDecisionError(null);
    setTarget(w);
    setMedia(null);
    setMode(m);
    current.current = { mode: m, target: w, media: null };
  };

  const showCapture = (state: MediaCaptureState) => {
    cancelHide();
    setBusy(false);
    setTarget(null);
    setMedia(state);
    setMode("media");
    current.current = { mode: "media", target: null, media: state };
  };

  useEffect(() => {
    alive.current = true;
    void (async () => {
      try {
        const prefs = await commands.prefsGet();
        if (alive.current && prefs.status === "ok") {
          const compact = prefs.data?.overlay_compact === true;
          collapsedRef.current = compact;
          setCollapsed(compact);
        }
      } catch {
        // stays expanded
      }
    })();
    void (async () => {
      try {
        const state = await commands.mediaCaptureState();
        if (alive.current && state.status === "ok" && isMediaCaptureState(state.data) && !isSettled(state.data.phase)) {
          showCapture(state.data);
        }
      } catch {
        // nothing shown
      }
    })();
    return () => {
      alive.current = false;
      cancelHide();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  usePageEvent("reading:tracking-request", (w: WindowInfo) => showTarget(w, "ask"), isWindowInfo);
  usePageEvent("reading:tracking-active", (w: WindowInfo) => showTarget(w, "active"), isWindowInfo);
  usePageEvent(
    "capture:region-request",
    (p: { reason: string; window: WindowInfo }) => {
      setRegionReason(p.reason ?? "new");
      setRegionError(null);
      showTarget(p.window, "region");
    },
    isRegionRequest,
  );
  usePageEvent("media:capture-state", (m: MediaCaptureState) => showCapture(m), isMediaCaptureState);
  usePageEvent(
    "reading:window-changed",
    (w: WindowInfo) => {
      const now = current.current;
      if (now.mode === "media" && now.media && !isSettled(now.media.phase)) return;
      if (now.target && now.mode !== "media" && now.mode !== null && targetKey(w) === targetKey(now.target)) return;
      cancelHide();
      hideTimer.current = setTimeout(hide, WINDOW_CHANGE_HIDE_MS);
    },
    isWindowInfo,
  );
  // The tracked session is over: the "Tracking this page" card goes, and its window with it. An
  // empty window would stay on top of the learner's page (on X11 it takes the clicks over its
  // whole rectangle, painted or not, and without a compositor it is a black box).
  usePageEvent("reading:session-ended", () => {
    if (current.current.mode === "active") hide();
  });

  // Auto-hide of the "active" card: only a change of mode or busy restarts the wait. A decision
  // the card could not make stays in view until the learner has read it; a card under the pointer
  // stays while it is there, and has its whole time again once the pointer leaves.
  useEffect(() => {
    if (mode !== "active" || busy || held || decisionError !== null) return;
    const t = setTimeout(hide, ACTIVE_HIDE_MS);
    return () => clearTimeout(t);
  }, [mode, busy, held, decisionError, hide]);

  // Auto-hide of a settled capture without an offer; every new capture state restarts it.
  useEffect(() => {
    if (mode !== "media" || !media || busy || !isSettled(media.phase) || media.action) return;
    const t = setTimeout(hide, SETTLED_HIDE_MS);
    return () => clearTimeout(t);
  }, [mode, media, busy, hide]);

  const needsFull = mode === "ask" || mode === "region" || (mode === "media" && !!media?.action) || decisionError !== null;
  const dense = collapsed && !needsFull;
  const decisionNote = decisionError && (
    <div className="ov-error" role="alert"><TriangleAlert size={14} />{decisionError}</div>
  );

  useReportedSize(cardRef, [mode, target, media, dense], mode !== null, ({ width, height }) => {
    void quietly(() => commands.trackerPresent(width, height));
  });

  // The card goes once the decision is stored; one the application refused or could not store
  // stays on the card with the reason, never looking like one that was taken.
  const resolve = async (choice: ConsentChoice) => {
    const t = current.current.target;
    if (!t) return;
    setBusy(true);
    const failure = await decided(() => commands.trackingResolve(t, choice));
    if (!alive.current || current.current.target !== t) return;
    if (failure === null) {
      hide();
      return;
    }
    setDecisionError(failure);
    setBusy(false);
  };

  // "Not now": nothing is recorded, and the application closes the question, so that no answer
  // sent after it is taken until it asks again.
  const notNow = () => {
    const t = current.current.target;
    if (t) void quietly(() => commands.trackingNotNow(t));
    hide();
  };

  const stopCapture = async () => {
    setBusy(true);
    await quietly(() => commands.mediaCaptureStop());
    hide();
  };

  const runAction = async (action: string) => {
    setBusy(true);
    await quietly(() => (action === "enable-listening" ? commands.mediaEnableListenAlong() : commands.mediaOpenAudioPermission()));
    if (alive.current) setBusy(false);
  };

  const drawArea = async () => {
    const t = current.current.target;
    if (!t) return;
    hide();
    let failure: unknown = null;
    try {
      const reply = await commands.captureRegionPick(t.source_uri ?? null, t.title ?? null);
      if (reply.status === "error") failure = reply.error;
    } catch (e) {
      failure = e instanceof Error ? e.message : e;
    }
    if (failure !== null && alive.current) {
      setRegionError(describeError(failure));
      showTarget(t, "region");
    }
  };

  const findAutomatically = async () => {
    const t = current.current.target;
    if (!t) return;
    const source = t.source_uri ?? null;
    setBusy(true);
    await quietly(() => commands.captureRegionClear(source));
    await quietly(() => commands.captureModeSet(source, "auto"));
    hide();
  };

  const toggleCollapsed = () => {
    const next = !collapsedRef.current;
    collapsedRef.current = next;
    setCollapsed(next);
    void quietly(() => commands.trackerSetCompact(next));
  };

  // ---- dragging -------------------------------------------------------------------------------

  const flush = () => {
    const d = drag.current;
    const dx = d.dx;
    const dy = d.dy;
    d.dx = 0;
    d.dy = 0;
    if (dx !== 0 || dy !== 0) void quietly(() => commands.trackerMove(dx, dy));
  };

  const onDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // capture is a nicety
    }
    const d = drag.current;
    Object.assign(d, { active: true, moved: false, x: e.screenX, y: e.screenY, pointer: e.pointerId });
  };

  const onMove = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d.active) return;
    d.dx += e.screenX - d.x;
    d.dy += e.screenY - d.y;
    d.x = e.screenX;
    d.y = e.screenY;
    if (Math.abs(d.dx) > 3 || Math.abs(d.dy) > 3) d.moved = true;
    if (d.frame === null) {
      d.frame = requestAnimationFrame(() => {
        d.frame = null;
        flush();
      });
    }
  };

  const onUp = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d.active) return;
    d.active = false;
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // already released
    }
    if (d.frame !== null) cancelAnimationFrame(d.frame);
    d.frame = null;
    flush();
    if (d.moved) {
      d.moved = false;
      void quietly(() => commands.trackerCommitPosition());
    }
  };

  const hold = { onPointerEnter: () => setHeld(true), onPointerLeave: () => setHeld(false) };
  const handle = { onPointerDown: onDown, onPointerMove: onMove, onPointerUp: onUp, onPointerCancel: onUp };
  const stop = { onPointerDown: (e: ReactPointerEvent) => e.stopPropagation(), onPointerUp: (e: ReactPointerEvent) => e.stopPropagation() };

  if (mode === null) return null;

  const toggle = !needsFull && (
    <button type="button" className="ov-icon-btn" {...stop} onClick={toggleCollapsed}
      aria-label={collapsed ? "Expand the card" : "Collapse the card"} title={collapsed ? "Expand" : "Collapse"}>
      {collapsed ? <ChevronsUpDown size={14} /> : <ChevronsDownUp size={14} />}
    </button>
  );
  const dismiss = (
    <button type="button" className="ov-icon-btn" {...stop} onClick={hide} aria-label="Dismiss">
      <X size={14} />
    </button>
  );

  const frame = (tone: keyof typeof TONE_COLOURS, role: string, live: "polite" | "assertive", body: ReactNode, timerMs?: number) => (
    <div ref={cardRef} className={`ov-card${reduced ? " reduced-motion" : ""}`} data-window-shape="card" role={role} aria-live={live} data-mode={mode} {...hold}
      style={{ ["--tone-a" as string]: TONE_COLOURS[tone][0], ["--tone-b" as string]: TONE_COLOURS[tone][1] }}>
      <div className="ov-header" title="Drag to move" {...handle}>
        <span className="ov-brand">
          <span className="ov-logo"><img src={logo} alt="" /></span>
          {PRODUCT.toUpperCase()}
        </span>
        {toggle}
        {dismiss}
      </div>
      {body}
      {timerMs !== undefined && !reduced && <CountdownBar ms={timerMs} />}
    </div>
  );

  const pill = (tone: keyof typeof TONE_COLOURS, glyph: ReactNode, label: string, line: string, tip: string, dot: boolean, action: ReactNode) => (
    <div ref={cardRef} className={`ov-card ov-card--pill${reduced ? " reduced-motion" : ""}`} data-window-shape="card" role="status" aria-live="polite" data-mode={mode} {...hold}
      title={tip} style={{ ["--tone-a" as string]: TONE_COLOURS[tone][0], ["--tone-b" as string]: TONE_COLOURS[tone][1] }}>
      <span className="ov-glyph" {...handle}>{glyph}</span>
      <span className="ov-text" {...handle}>
        <span className="ov-title">{dot && <span className="ov-dot" />}{label}</span>
        <span className="ov-second" style={{ display: "block" }}>{line}</span>
      </span>
      {action}
      <span className="ov-header" style={{ margin: 0 }} {...handle}>
        {toggle}
        {dismiss}
      </span>
    </div>
  );

  const targetBlock = (w: WindowInfo) => {
    const { primary, secondary } = targetLines(w);
    return (
      <>
        <div className="ov-target" title={primary}>{primary}</div>
        {secondary && <div className="ov-second">{secondary}</div>}
      </>
    );
  };

  if (mode === "ask" && target) {
    const isMedia = target.consent?.scope === "media";
    const noun = nounOf(target);
    return frame("offer", "alertdialog", "assertive", (
      <>
        <div className="ov-body">
          <span className="ov-glyph">{isMedia ? <AudioLines size={18} /> : <BookOpenText size={18} />}</span>
          <div className="ov-text">
            <h2 className="ov-title">{isMedia ? `Capture ${noun}?` : "Track what you read here?"}</h2>
            {targetBlock(target)}
            <p className="ov-note">
              {isMedia
                ? `${PRODUCT} will capture what is said in ${noun} — and only ${noun}. Anything else that plays here asks you again.`
                : `${PRODUCT} will read this page to build your second memory. Nothing is captured until you say yes.`}
            </p>
            {decisionNote}
          </div>
        </div>
        <div className="ov-actions">
          <button type="button" className="ov-btn ov-btn--primary" disabled={busy} onClick={() => void resolve("allow")}>
            <Check size={14} />{isMedia ? "Capture it" : "Start tracking"}
          </button>
          <button type="button" className="ov-btn" disabled={busy} onClick={notNow}>Not now</button>
          <button type="button" className="ov-btn ov-btn--quiet" disabled={busy} onClick={() => void resolve("block")}
            title={isMedia ? `Never capture ${noun}` : undefined}>
            <ShieldOff size={14} />Never
          </button>
        </div>
      </>
    ));
  }

  if (mode === "active" && target) {
    const { primary, secondary } = targetLines(target);
    const tip = `${primary}${secondary ? ` — ${secondary}` : ""}. Your reading here is being captured for your second memory.`;
    if (dense) {
      return pill("track", <Radio size={15} />, "Tracking this page", primary, tip, true, (
        <button type="button" className="ov-btn" disabled={busy} {...stop} onClick={() => void resolve("forget")}>Stop</button>
      ));
    }
    const isMedia = target.consent?.scope === "media";
    return frame("track", "status", "polite", (
      <>
        <div className="ov-body">
          <span className="ov-glyph"><Radio size={18} /></span>
          <div className="ov-text">
            <h2 className="ov-title"><span className="ov-dot" />Tracking this page</h2>
            {targetBlock(target)}
            <p className="ov-note">Your reading here is being captured for your second memory.</p>
            {decisionNote}
          </div>
        </div>
        <div className="ov-actions">
          <button type="button" className="ov-btn" disabled={busy} onClick={() => void resolve("forget")}>Stop tracking</button>
          <button type="button" className="ov-btn ov-btn--quiet" disabled={busy} onClick={() => void resolve("block")}>
            <ShieldOff size={14} />Never here
          </button>
          {!isMedia && (
            <button type="button" className="ov-btn ov-btn--quiet" disabled={busy} onClick={() => void drawArea()}
              title="Capture only the part of the page you draw a box around">
              <Crop size={14} />Wrong text?
            </button>
          )}
          <button type="button" className="ov-btn ov-btn--primary" disabled={busy} onClick={hide}>Got it</button>
        </div>
      </>
    ), busy || held || decisionError !== null ? undefined : ACTIVE_HIDE_MS);
  }

  if (mode === "region" && target) {
    const reflow = regionReason === "reflow";
    return frame("region", "alertdialog", "assertive", (
      <>
        <div className="ov-body">
          <span className="ov-glyph"><Crop size={18} /></span>
          <div className="ov-text">
            <h2 className="ov-title">{reflow ? "Redraw the capture area?" : "Draw the area to capture"}</h2>
            {targetBlock(target)}
            <p className="ov-note">
              {reflow
                ? "This window changed shape, so the text has re-wrapped and the area you drew no longer sits around it."
                : `Drag a box around the text you're reading, and ${PRODUCT} will capture only what's inside it — paragraph by paragraph, as you go.`}
            </p>
            {regionError && (
              <div className="ov-error" role="alert"><TriangleAlert size={14} />{regionError}</div>
            )}
          </div>
        </div>
        <div className="ov-actions">
          <button type="button" className="ov-btn ov-btn--primary" disabled={busy} onClick={() => void drawArea()}>
            <Crop size={14} />{reflow ? "Redraw area" : "Draw area"}
          </button>
          <button type="button" className="ov-btn" disabled={busy} onClick={() => void findAutomatically()}
            title={`Let ${PRODUCT} pick out the text on this page by itself`}>
            Find text automatically
          </button>
          <button type="button" className="ov-btn ov-btn--quiet" disabled={busy} onClick={hide}>Not now</button>
        </div>
      </>
    ));
  }

  if (mode === "media" && media) {
    const v = mediaView(media);
    const dot = !v.settled && !v.advert;
    if (dense) {
      const pillTone: Tone = v.advert ? "advert" : v.tone === "failed" ? "failed" : v.settled ? "settled" : "media";
      const glyph = v.advert ? <Megaphone size={15} /> : v.settled ? <Check size={15} /> : <AudioLines size={15} />;
      return pill(pillTone, glyph, v.label, v.pillLine, `${v.name}. ${v.note}`, dot, !v.settled && (
        <button type="button" className="ov-btn" disabled={busy} {...stop} onClick={() => void stopCapture()}>Stop</button>
      ));
    }
    const glyph = v.advert ? <Megaphone size={18} /> : media.action ? <Ear size={18} /> : v.tone === "failed" ? <TriangleAlert size={18} />
      : v.settled ? <CircleCheckBig size={18} /> : <AudioLines size={18} />;
    let actions: ReactNode;
    if (media.action) {
      const caption = busy ? "Setting up…" : media.action === "enable-listening" ? "Listen along" : "Allow audio access";
      actions = (
        <>
          <button type="button" className="ov-btn ov-btn--primary" disabled={busy} onClick={() => void runAction(media.action!)}>{caption}</button>
          <button type="button" className="ov-btn" disabled={busy} onClick={hide}>Not now</button>
        </>
      );
    } else if (v.settled) {
      actions = <button type="button" className="ov-btn ov-btn--primary" onClick={hide}>Got it</button>;
    } else {
      actions = <button type="button" className="ov-btn" disabled={busy} onClick={() => void stopCapture()}>Stop watching</button>;
    }
    return frame(v.tone, media.action ? "alertdialog" : "status", media.action ? "assertive" : "polite", (
      <>
        <div className="ov-body">
          <span className="ov-glyph" data-tone={v.tone}>{glyph}</span>
          <div className="ov-text">
            <h2 className="ov-title">{dot && <span className="ov-dot" />}{v.label}</h2>
            <div className="ov-target" title={v.name}>{v.name}</div>
            {v.host && <div className="ov-second">{v.host}</div>}
            <p className="ov-note">{v.note}</p>
          </div>
        </div>
        <div className="ov-actions">{actions}</div>
      </>
    ));
  }
  return null;
}
