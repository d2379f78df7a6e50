// The camera as a page reader for one physical book: a live preview with a legibility reading,
// and, while a scan runs, frames sent to the application, which keeps new legible pages.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { BookOpen, Camera, Check, Infinity as InfinityIcon, LoaderCircle, Square, TriangleAlert, X } from "lucide-react";
import { commands, type CaptureMode, type Material } from "../../../../lib/bindings";
import { bytesToBase64 } from "./base64";
import { meterClass, meterValue, uploadSize, VERDICT_TEXT, type FrameQuality } from "./frameQuality";
import { CAMERA_KEY, cutFeedText, FRAME_FAILED, formatElapsed, MODE_KEY, outcomeFlash, readMode, type ScanFlash } from "./scanText";
import { useFrameQuality } from "./useFrameQuality";
import { useModalFocus } from "../../shared/useModalFocus";
import "./scanner.css";

export const AUTO_CAPTURE_MS = 1400;
export const FLASH_MS = 2200;

export interface HardCopyScannerProps {
  material: Material;
  onClose: () => void;
}

interface FeedEntry {
  id: string;
  text: string;
  words: number;
  at: number;
}

const CAMERA_TEXT: Record<string, string> = {
  NotAllowedError: "Camera access was denied. Allow camera access in your OS settings, then reopen the scanner.",
  NotFoundError: "No camera found. Connect a webcam and try again.",
};
const CAMERA_FAILED = "Couldn't start the camera. Please try again.";
const START_FAILED = "Couldn't start scanning. Please try again.";

function errorName(e: unknown): string {
  return typeof e === "object" && e !== null && "name" in e ? String((e as { name: unknown }).name) : "";
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function stopStream(stream: MediaStream | null) {
  stream?.getTracks().forEach((t) => t.stop());
}

async function requestStream(deviceId: string | null): Promise<MediaStream> {
  const video: MediaTrackConstraints = { width: { ideal: 1920 }, height: { ideal: 1080 } };
  if (deviceId) video.deviceId = { exact: deviceId };
  return navigator.mediaDevices.getUserMedia({ video, audio: false });
}

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

const clock = (at: number) => {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

export function HardCopyScanner({ material, onClose }: HardCopyScannerProps) {
  const queryClient = useQueryClient();
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const cardRef = useRef<HTMLDivElement | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  const cameraGeneration = useRef(0);
  const sessionRef = useRef<string | null>(null);
  // A scan_start in flight: a second press (a double click) starts nothing more.
  const startingRef = useRef(false);
  // Stop or close pressed while the start was in flight: the session it opens is stopped at once.
  const stopAfterStart = useRef(false);
  const busyRef = useRef(false);
  // A press (Space, or a click that came as a frame went out) while a frame was in flight: its
  // frame goes as soon as that one is done.
  const snapWaiting = useRef(false);
  const flashTimer = useRef<number | null>(null);
  const mounted = useRef(true);

  const [mode, setModeState] = useState<CaptureMode>(() => readMode(storage()?.getItem(MODE_KEY) ?? null));
  const [cameraReady, setCameraReady] = useState(false);
  const [cameraError, setCameraError] = useState<string | null>(null);
  const [cameras, setCameras] = useState<MediaDeviceInfo[]>([]);
  const [cameraId, setCameraId] = useState<string | null>(() => storage()?.getItem(CAMERA_KEY) ?? null);
  const [sessionId, setSessionId] = useState<string | null>(null);
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const [starting, setStarting] = useState(false);
  const [flash, setFlashState] = useState<ScanFlash | null>(null);
  const [feed, setFeed] = useState<FeedEntry[]>([]);

  const quality = useFrameQuality(videoRef, cameraReady && cameraError === null);
  const qualityRef = useRef<FrameQuality>(quality);
  qualityRef.current = quality;
  const scanning = sessionId !== null;

  const setFlash = useCallback((f: ScanFlash | null) => {
    if (flashTimer.current !== null) window.clearTimeout(flashTimer.current);
    flashTimer.current = null;
    setFlashState(f);
    if (f) flashTimer.current = window.setTimeout(() => setFlashState(null), FLASH_MS);
  }, []);

  const startCamera = useCallback(async (requested: string | null) => {
    const generation = ++cameraGeneration.current;
    const current = () => mounted.current && generation === cameraGeneration.current;
    setCameraError(null);
    setCameraReady(false);
    stopStream(streamRef.current);
    streamRef.current = null;
    let stream: MediaStream;
    try {
      try {
        stream = await requestStream(requested);
      } catch (e) {
        const name = errorName(e);
        if (!requested || (name !== "OverconstrainedError" && name !== "NotFoundError")) throw e;
        // The remembered camera is gone: forget it and take the default one.
        storage()?.removeItem(CAMERA_KEY);
        stream = await requestStream(null);
      }
    } catch (e) {
      if (current()) setCameraError(CAMERA_TEXT[errorName(e)] ?? CAMERA_FAILED);
      return;
    }
    if (!current()) {
      stopStream(stream);
      return;
    }
    streamRef.current = stream;
    const track = stream.getVideoTracks()[0];
    try {
      await track?.applyConstraints({ advanced: [{ focusMode: "continuous" } as MediaTrackConstraintSet] });
    } catch {
      // A camera without continuous focus keeps its own.
    }
    const video = videoRef.current;
    if (video) {
      video.srcObject = stream;
      video.muted = true;
      await video.play().catch(() => undefined);
    }
    let inputs: MediaDeviceInfo[] = [];
    try {
      inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === "videoinput");
    } catch {
      inputs = [];
    }
    if (!current()) return;
    const active = track?.getSettings().deviceId || requested;
    setCameras(inputs);
    if (active) {
      setCameraId(active);
      storage()?.setItem(CAMERA_KEY, active);
    }
    setCameraReady(true);
  }, []);

  useEffect(() => {
    mounted.current = true;
    void startCamera(storage()?.getItem(CAMERA_KEY) ?? null);
    return () => {
      // Gone by any path: timers cleared, an active session stopped without waiting, camera off.
      mounted.current = false;
      cameraGeneration.current++;
      if (flashTimer.current !== null) window.clearTimeout(flashTimer.current);
      const sid = sessionRef.current;
      sessionRef.current = null;
      if (sid) void commands.scanStop(sid).catch(() => undefined);
      stopStream(streamRef.current);
      streamRef.current = null;
    };
  }, [startCamera]);

  const takeFrame = useCallback(
    async (kind: CaptureMode) => {
      const video = videoRef.current;
      const canvas = canvasRef.current;
      const sid = sessionRef.current;
      if (!video || !canvas || !sid || video.videoWidth === 0 || video.videoHeight === 0) return;
      if (busyRef.current) {
        if (kind === "snap") snapWaiting.current = true;
        return;
      }
      const reading = qualityRef.current;
      if (reading.verdict !== "good") {
        if (kind === "snap") setFlash({ tone: "warn", message: VERDICT_TEXT[reading.verdict] ?? "" });
        return;
      }
      busyRef.current = true;
      setBusy(true);
      try {
        const { width, height } = uploadSize(video.videoWidth, video.videoHeight);
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext("2d", { willReadFrequently: true });
        if (!ctx) throw new Error("no canvas");
        ctx.drawImage(video, 0, 0, width, height);
        const rgba = bytesToBase64(ctx.getImageData(0, 0, width, height).data);
        const reply = await commands.scanFrame(sid, material.id, rgba, width, height, kind);
        if (!mounted.current) return;
        if (reply.status === "error") {
          setFlash({ tone: "warn", message: FRAME_FAILED });
          return;
        }
        const outcome = reply.data;
        if (outcome.status === "captured" && outcome.snapshot) {
          const snap = outcome.snapshot;
          setFeed((f) => [{ id: snap.id, text: snap.text, words: outcome.words, at: Date.now() }, ...f]);
        }
        const said = outcomeFlash(outcome, kind);
        if (said) setFlash(said);
      } catch {
        if (mounted.current) setFlash({ tone: "warn", message: FRAME_FAILED });
      } finally {
        busyRef.current = false;
        if (mounted.current) setBusy(false);
        if (snapWaiting.current) {
          snapWaiting.current = false;
          if (mounted.current && sessionRef.current) void takeFrame("snap");
        }
      }
    },
    [material.id, setFlash],
  );

  // The automatic timer, while a scan runs in auto mode.
  useEffect(() => {
    if (!scanning || mode !== "auto") return;
    const timer = window.setInterval(() => void takeFrame("auto"), AUTO_CAPTURE_MS);
    return () => window.clearInterval(timer);
  }, [scanning, mode, takeFrame]);

  // The elapsed clock.
  useEffect(() => {
    if (!scanning) return;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [scanning]);

  const start = async () => {
    if (startingRef.current || sessionRef.current !== null) return;
    startingRef.current = true;
    stopAfterStart.current = false;
    setStarting(true);
    let reply;
    try {
      reply = await commands.scanStart(material.id);
    } catch {
      reply = null;
    }
    startingRef.current = false;
    if (!mounted.current || stopAfterStart.current) {
      if (reply?.status === "ok") void commands.scanStop(reply.data).catch(() => undefined);
      if (mounted.current) setStarting(false);
      return;
    }
    setStarting(false);
    if (!reply || reply.status === "error") {
      setCameraError(START_FAILED);
      return;
    }
    sessionRef.current = reply.data;
    setSessionId(reply.data);
    setStartedAt(Date.now());
  };

  const stop = useCallback(async () => {
    if (startingRef.current) stopAfterStart.current = true;
    const sid = sessionRef.current;
    sessionRef.current = null;
    setSessionId(null);
    setStartedAt(null);
    if (!sid) return;
    try {
      await commands.scanStop(sid);
    } catch {
      // A failed stop is not reported.
    }
    for (const key of [["materials"], ["analytics", "materials"], ["sessions"]]) void queryClient.invalidateQueries({ queryKey: key });
  }, [queryClient]);

  const close = useCallback(async () => {
    await stop();
    stopStream(streamRef.current);
    streamRef.current = null;
    onClose();
  }, [stop, onClose]);

  // The dialog holds the focus while it is open; Escape closes it. Space takes a frame.
  const keys = useRef({ close, takeFrame });
  keys.current = { close, takeFrame };
  useModalFocus(cardRef, { onEscape: () => void keys.current.close(), initial: cardRef });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.key === " " || e.code === "Space") && sessionRef.current && !isTextTarget(e.target)) {
        e.preventDefault();
        void keys.current.takeFrame("snap");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const chooseMode = (m: CaptureMode) => {
    setModeState(m);
    storage()?.setItem(MODE_KEY, m);
    setFlash(null);
  };

  const onBackdrop = (e: ReactMouseEvent) => {
    if (e.target === e.currentTarget) void close();
  };

  const title = (material.title ?? "").trim() || "Untitled book";
  const verdictText = VERDICT_TEXT[quality.verdict];
  const words = feed.reduce((n, f) => n + f.words, 0);
  const status: { icon: "ok" | "warn" | null; text: string } = flash
    ? { icon: flash.tone === "ok" ? "ok" : "warn", text: flash.message }
    : !cameraReady
      ? { icon: null, text: "Waiting for the camera…" }
      : verdictText
        ? { icon: null, text: verdictText }
        : scanning
          ? { icon: null, text: mode === "auto" ? "Watching for new pages — turn the page when you're done." : "Sharp and ready. Press Snap, or hit Space." }
          : { icon: null, text: "Ready — position a page in view, then start tracking." };
  const hint = mode === "snap" ? "One page per press" : scanning ? "Capturing each new page as you read" : "Captures each new page as you read";
  const value = meterValue(quality);

  return (
    <div className="scanner-backdrop" onMouseDown={onBackdrop}>
      <div className="scanner" role="dialog" aria-modal="true" aria-labelledby="scanner-title" ref={cardRef} tabIndex={-1}>
        <header className="scanner__head">
          <BookOpen size={20} aria-hidden="true" className="scanner__book" />
          <div className="scanner__titles">
            <h2 id="scanner-title">{title}</h2>
            <p>Hard copy capture</p>
          </div>
          <button type="button" className="scanner__close" aria-label="Close scanner" onClick={() => void close()}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="scanner__body">
          <div className="scanner__main">
            <div className="scanner__modes">
              <div role="radiogroup" aria-label="Capture mode" className="scanner__mode-switch">
                {(["auto", "snap"] as const).map((m) => (
                  <button key={m} type="button" role="radio" aria-checked={mode === m} className={`scanner__mode${mode === m ? " is-on" : ""}`} onClick={() => chooseMode(m)}>
                    {m === "auto" ? <InfinityIcon size={15} aria-hidden="true" /> : <Camera size={15} aria-hidden="true" />}
                    {m === "auto" ? "Automatic" : "Snap"}
                  </button>
                ))}
              </div>
              <p className="scanner__hint">{hint}</p>
            </div>
            <div className="scanner__preview">
              <video ref={videoRef} muted playsInline autoPlay aria-label="Camera preview" />
              <canvas ref={canvasRef} hidden />
              <span className="scanner__corner scanner__corner--tl" aria-hidden="true" />
              <span className="scanner__corner scanner__corner--tr" aria-hidden="true" />
              <span className="scanner__corner scanner__corner--bl" aria-hidden="true" />
              <span className="scanner__corner scanner__corner--br" aria-hidden="true" />
              {scanning && <span className="scanner__badge">{mode === "auto" ? "Capturing" : "Ready to snap"}</span>}
              {busy && (
                <div className="scanner__busy">
                  <LoaderCircle size={18} className="spin" aria-hidden="true" /> Reading page…
                </div>
              )}
              {cameraReady && cameraError === null && (
                <div className={`scanner__meter scanner__meter--${meterClass(quality)}`} role="meter" aria-label="Page legibility" aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
                  <span className="scanner__meter-bar">
                    <span style={{ width: `${value}%` }} />
                  </span>
                  <span className="scanner__meter-num">{value}%</span>
                </div>
              )}
              {!cameraReady && cameraError === null && (
                <div className="scanner__starting">
                  <LoaderCircle size={18} className="spin" aria-hidden="true" /> Starting camera…
                </div>
              )}
            </div>
            {cameraError !== null ? (
              <p className="scanner__error" role="alert">
                <TriangleAlert size={16} aria-hidden="true" /> {cameraError}
              </p>
            ) : (
              <p className={`scanner__status${flash ? ` scanner__status--${flash.tone}` : ""}`} role="status">
                {status.icon === "ok" && <Check size={16} aria-hidden="true" />}
                {status.icon === "warn" && <TriangleAlert size={16} aria-hidden="true" />}
                {status.text}
              </p>
            )}
            <div className="scanner__actions">
              {scanning ? (
                <>
                  <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void takeFrame("snap")}>
                    <Camera size={16} aria-hidden="true" />
                    {mode === "auto" ? "Capture now" : "Snap page"}
                    <kbd>Space</kbd>
                  </button>
                  <button type="button" className="btn btn-secondary" onClick={() => void stop()}>
                    <Square size={14} aria-hidden="true" /> Stop
                  </button>
                </>
              ) : (
                <button type="button" className="btn btn-primary" disabled={!cameraReady || cameraError !== null || starting} onClick={() => void start()}>
                  Start tracking
                </button>
              )}
              {cameras.length > 1 && (
                <label className="scanner__camera">
                  <span>Camera</span>
                  <select
                    value={cameraId ?? ""}
                    disabled={scanning}
                    onChange={(e) => {
                      setCameraId(e.target.value);
                      void startCamera(e.target.value);
                    }}
                  >
                    {cameras.map((c, i) => (
                      <option key={c.deviceId || i} value={c.deviceId}>
                        {c.label || `Camera ${i + 1}`}
                      </option>
                    ))}
                  </select>
                </label>
              )}
            </div>
          </div>
          <aside className="scanner__feed" aria-labelledby="scanner-feed-title">
            <h3 id="scanner-feed-title">
              Captured {feed.length > 0 && <span className="scanner__count">{feed.length}</span>}
            </h3>
            <dl className="scanner__stats">
              <div>
                <dt>Pages</dt>
                <dd>{feed.length}</dd>
              </div>
              <div>
                <dt>Words</dt>
                <dd>{words.toLocaleString()}</dd>
              </div>
              <div>
                <dt>Elapsed</dt>
                <dd>{scanning && startedAt !== null ? formatElapsed(now - startedAt) : "—"}</dd>
              </div>
            </dl>
            {feed.length === 0 ? (
              <p className="scanner__empty">{scanning ? "Hold a page in view — captured text lands here." : "Pages you capture will collect here as you read."}</p>
            ) : (
              <ul className="scanner__entries">
                {feed.map((f) => (
                  <li key={f.id}>
                    <div className="scanner__entry-meta">
                      <Check size={14} aria-hidden="true" />
                      <span>{f.words} words</span>
                      <time>{clock(f.at)}</time>
                    </div>
                    <p>{cutFeedText(f.text)}</p>
                  </li>
                ))}
              </ul>
            )}
          </aside>
        </div>
      </div>
    </div>
  );
}
