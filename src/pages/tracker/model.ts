// What the tracking card says about a window or a media capture.

import type { MediaCaptureState, MediaPhase, WindowInfo } from "../../lib/bindings";
import { plural } from "../../lib/format";
import { isBoolean, isNumber, isRecord, isString, optional } from "../../lib/json";

export const PRODUCT = "Tessarine";

export function isWindowInfo(v: unknown): v is WindowInfo {
  return (
    isRecord(v) &&
    isString(v.app) &&
    optional(v, "title", isString) &&
    optional(v, "source_uri", isString) &&
    optional(v, "consent", (c) => isRecord(c) && isString(c.key) && isString(c.scope))
  );
}

const PHASES: readonly MediaPhase[] = ["detected", "captions", "listening", "transcribing", "watching", "completed", "unavailable"];

export function isMediaCaptureState(v: unknown): v is MediaCaptureState {
  return (
    isRecord(v) &&
    isString(v.app) &&
    optional(v, "title", isString) &&
    optional(v, "source_uri", isString) &&
    PHASES.includes(v.phase as MediaPhase) &&
    isNumber(v.chunks) &&
    isNumber(v.seconds_captured) &&
    isBoolean(v.advert) &&
    isNumber(v.adverts_skipped) &&
    optional(v, "reason", isString) &&
    optional(v, "action", (a) => a === "enable-listening" || a === "grant-screen-recording")
  );
}

export function isRegionRequest(v: unknown): v is { reason: string; window: WindowInfo } {
  return isRecord(v) && optional(v, "reason", isString) && isWindowInfo(v.window);
}

export function isSettled(phase: MediaPhase): boolean {
  return phase === "completed" || phase === "unavailable" || phase === "watching";
}

/** The host of a web address, or the file name of a file address; null otherwise. */
export function displayHost(uri: string | null | undefined): string | null {
  if (!uri) return null;
  const web = /^https?:\/\//i.exec(uri);
  if (web) {
    const rest = uri.slice(web[0].length);
    const slash = rest.indexOf("/");
    const host = slash < 0 ? rest : rest.slice(0, slash);
    return host === "" ? null : host;
  }
  if (/^file:\/\//i.test(uri)) {
    let decoded = uri;
    try {
      decoded = decodeURIComponent(uri);
    } catch {
      // keep the address as written
    }
    const segment = decoded.split("/").pop() ?? "";
    return segment === "" ? null : segment;
  }
  return null;
}

export function targetLines(w: WindowInfo): { primary: string; secondary: string | null } {
  const title = (w.title ?? "").trim();
  const host = displayHost(w.source_uri);
  if (title !== "") return { primary: title, secondary: host ?? w.app };
  return { primary: host ?? w.app, secondary: host ? w.app : null };
}

/** Two windows with the same key are the same thing to consent to. */
export function targetKey(w: WindowInfo): string {
  if (w.consent) return w.consent.key;
  const uri = w.source_uri ?? "";
  const web = /^(https?):\/\/([^/]*)/i.exec(uri);
  if (web) return `${web[1]}://${web[2]}`;
  if (/^file:\/\//i.test(uri)) return uri;
  return w.app;
}

export function nounOf(w: WindowInfo): string {
  const scope = w.consent?.scope;
  if (scope === "media") return w.consent?.media_kind === "audio" ? "this episode" : "this video";
  if (scope === "source") return "this site";
  return "this app";
}

export function duration(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 60) return `${s} sec`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} hr` : `${h} hr ${r} min`;
}

function advertTail(n: number): string {
  if (n < 1) return "";
  return ` ${n === 1 ? "1 ad break" : `${n} ad breaks`} left out.`;
}

export type Tone = "advert" | "offer" | "failed" | "settled" | "media";

export interface MediaView {
  name: string;
  host: string | null;
  label: string;
  note: string;
  tone: Tone;
  settled: boolean;
  advert: boolean;
  pillLine: string;
}

export function mediaView(m: MediaCaptureState): MediaView {
  const settled = isSettled(m.phase);
  const advert = m.advert && !settled;
  const host = displayHost(m.source_uri);
  const name = (m.title ?? "").trim() || host || m.app;
  let label: string;
  if (advert) label = "Ad playing — not saved";
  else if (m.phase === "detected") label = "Watching along";
  else if (m.phase === "captions") label = "Reading the captions";
  else if (m.phase === "listening") label = "Listening along";
  else if (m.phase === "transcribing") label = "Writing this down";
  else if (m.phase === "unavailable") label = m.action ? "Listen to this instead?" : "Couldn't capture this";
  else label = m.chunks > 0 ? "Captured" : "Nothing new to capture";

  let note: string;
  if (advert) {
    note = "An ad is on. Nothing from it goes into your notes — capture picks back up the moment your video does.";
  } else if (m.phase === "unavailable") {
    note = m.reason || "No transcript could be produced for this.";
    if (m.action === "enable-listening") {
      note += " Listening along stays on this device — nothing is uploaded, and turning it on is one 57 MB download the first time.";
    }
  } else if (m.phase === "watching" || m.phase === "completed") {
    if (m.chunks === 0) note = "You have already captured this one — nothing was added.";
    else {
      note = plural(m.chunks, "section");
      if (m.seconds_captured > 0) note += ` from ${duration(m.seconds_captured)}`;
      note += ` added to your second memory.${advertTail(m.adverts_skipped)}`;
      if (m.phase === "watching") note += " Keep watching — you'll be asked to recall it once you're done.";
    }
  } else {
    note = `${PRODUCT} is ${m.kind === "audio" ? "listening to" : "watching"} this with you and turning what's said into notes you can revise.${advertTail(m.adverts_skipped)}`;
  }

  const failed = m.phase === "unavailable" && !m.action;
  const tone: Tone = advert ? "advert" : m.action ? "offer" : failed ? "failed" : settled ? "settled" : "media";

  let pillLine: string;
  if (advert) pillLine = "Capture is paused";
  else if (m.chunks >= 1) {
    pillLine = plural(m.chunks, "section");
    if (m.seconds_captured > 0) pillLine += ` · ${duration(m.seconds_captured)}`;
    if (m.adverts_skipped > 0) pillLine += ` · ${m.adverts_skipped} ad skipped`;
  } else pillLine = name;

  return { name, host, label, note, tone, settled, advert, pillLine };
}
