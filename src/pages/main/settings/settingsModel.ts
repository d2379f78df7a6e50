// Settings' wording and clamps, and how consent keys are shown.

import { onMac } from "../../../lib/shortcuts";

/** The shown name of a consent key, with an optional label remembered for it. */
export function keyDisplayName(key: string | null | undefined, label?: string | null): string {
  const l = label?.trim() ?? "";
  if (!key) return label ? label : "(unknown)";
  if (key.startsWith("window:")) {
    if (l !== "") return l;
    const rest = key.slice("window:".length);
    const i = rest.indexOf("::");
    const after = i < 0 ? "" : rest.slice(i + 2);
    return after !== "" ? after : rest;
  }
  if (key.startsWith("media:")) return l !== "" ? l : keyDisplayName(key.slice("media:".length));
  if (key.startsWith("https://") || key.startsWith("http://")) {
    if (l !== "") return l;
    try {
      return new URL(key).hostname || key;
    } catch {
      return key;
    }
  }
  if (key.startsWith("file://")) {
    let path: string;
    try {
      path = decodeURIComponent(key.slice("file://".length));
    } catch {
      return label || key;
    }
    const segments = path.split("/");
    const last = segments[segments.length - 1];
    return last !== "" ? last : label || key;
  }
  return label || key;
}

export type EntryType = "web" | "document" | "media" | "app" | "window";

export function keyType(key: string): EntryType {
  if (key.startsWith("media:")) return "media";
  if (key.startsWith("window:")) return "window";
  if (key.startsWith("file://")) return "document";
  if (key.startsWith("https://") || key.startsWith("http://")) return "web";
  return "window";
}

export const TYPE_FILTERS: { type: EntryType; label: string }[] = [
  { type: "web", label: "Websites" },
  { type: "document", label: "Documents" },
  { type: "media", label: "Video & audio" },
  { type: "app", label: "Apps" },
  { type: "window", label: "Windows" },
];

export function clampHour(v: unknown): number {
  const n = typeof v === "number" ? v : typeof v === "string" ? parseInt(v, 10) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(23, Math.max(0, Math.trunc(n)));
}

export function hourText(v: unknown): string {
  return `${String(clampHour(v)).padStart(2, "0")}:00`;
}

/** The hour of a time field's value ("22:00" → 22), clamped to 0..23, 0 when it is no number. */
export function hourOfField(value: string): number {
  return clampHour(value.split(":")[0]);
}

/** Cards per session from the field: 1 to 20, 5 for an empty or non-numeric value. */
export function cardsPerSession(value: string): number {
  const n = Number(value);
  if (value.trim() === "" || !Number.isFinite(n)) return 5;
  return Math.min(20, Math.max(1, Math.round(n)));
}

export function retentionNote(p: number): string {
  if (p >= 93) return "Highest recall, but noticeably more reviews each day.";
  if (p <= 80) return "Fewer reviews, at the cost of forgetting a little more.";
  return "Balanced — the recommended setting for most people.";
}

export interface ConsentLike {
  key?: string;
  scope?: string;
  media_kind?: string | null;
}

export function requestNoun(consent: ConsentLike | null | undefined): { scope: string; noun: string } {
  const scope = consent?.scope ?? "app";
  const noun = scope === "media" ? (consent?.media_kind === "audio" ? "episode" : "video") : scope === "source" ? "page" : "window";
  return { scope, noun };
}

/** The shortcut that redraws the capture area, as this platform writes it. */
export function redrawShortcut(platform?: string): string {
  return onMac(platform) ? "⌘+Shift+T" : "Ctrl+Shift+T";
}
