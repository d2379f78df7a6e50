// The reflection tab's arithmetic and its two exports: the window of a period (UTC days, weeks
// from Monday, calendar months), the live estimate of the figures, the figure tiles, and the
// Markdown and printable HTML texts of a reflection.

import { actionFailure } from "../../../lib/errors";
import type {
  LearnerReflection,
  ReflectionBullet,
  ReflectionMetrics,
  ReflectionReading,
} from "../../../lib/bindings";
import { formatDateRange, formatMonthYear, formatWeekdayDate } from "../../../lib/format";

export const DAY_MS = 86_400_000;

export type Period = "daily" | "weekly" | "monthly";
export const PERIODS: ReadonlyArray<{ id: Period; label: string }> = [
  { id: "daily", label: "Daily" },
  { id: "weekly", label: "Weekly" },
  { id: "monthly", label: "Monthly" },
];
export const periodLabel = (period: Period) => PERIODS.find((p) => p.id === period)?.label ?? period;

export type ReflectionWindow = { start: number; end: number; label: string };

/** The window `offset` whole windows back from the current one (0 = current), in UTC. */
export function reflectionWindow(period: Period, offset: number, nowMs: number): ReflectionWindow {
  const today = Math.floor(nowMs / DAY_MS) * DAY_MS;
  if (period === "daily") {
    const start = today - offset * DAY_MS;
    return { start, end: start + DAY_MS, label: formatWeekdayDate(start, { utc: true }) };
  }
  if (period === "weekly") {
    const weekday = new Date(today).getUTCDay();
    const start = today - ((weekday + 6) % 7) * DAY_MS - 7 * offset * DAY_MS;
    const end = start + 7 * DAY_MS;
    return { start, end, label: formatDateRange(start, end - DAY_MS, { utc: true }) };
  }
  const now = new Date(today);
  const start = Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - offset, 1);
  const end = Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - offset + 1, 1);
  return { start, end, label: formatMonthYear(start, { utc: true }) };
}

/** The offset whose window starts at `rangeStart` (searched 0 to 399), else 0. */
export function offsetOf(period: Period, rangeStart: number, nowMs: number): number {
  for (let k = 0; k < 400; k++) {
    if (reflectionWindow(period, k, nowMs).start === rangeStart) return k;
  }
  return 0;
}

/** A JSON text as an object; anything that is not one counts as an empty object. */
export function parseObject<T extends object>(text: string | null | undefined): Partial<T> {
  if (typeof text !== "string") return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Partial<T>) : {};
  } catch {
    return {};
  }
}

type SessionLike = { started_at: number; ended_at: number | null };
type RecallLike = { quality: number; reviewed_at: number };
type MetricLike = { score: number; completed_at: number };

/** The figures computed in the page over [start, end) when no stored reflection has any. */
export function liveEstimate(
  window: { start: number; end: number },
  sessions: readonly SessionLike[],
  recalls: readonly RecallLike[],
  metrics: readonly MetricLike[],
): ReflectionMetrics {
  const inWindow = (t: number) => t >= window.start && t < window.end;
  const started = sessions.filter((s) => inWindow(s.started_at));
  const reviewed = recalls.filter((r) => inWindow(r.reviewed_at));
  const completed = metrics.filter((m) => inWindow(m.completed_at));
  const days = new Set<number>();
  for (const s of started) days.add(Math.floor(s.started_at / DAY_MS));
  for (const r of reviewed) days.add(Math.floor(r.reviewed_at / DAY_MS));
  return {
    time_read_ms: started.reduce((sum, s) => sum + Math.max(0, (s.ended_at ?? s.started_at) - s.started_at), 0),
    reviews: reviewed.length,
    avg_recall: reviewed.length === 0 ? 0 : reviewed.filter((r) => r.quality >= 3).length / reviewed.length,
    active_days: days.size,
    assessment_avg: completed.length === 0 ? null : completed.reduce((sum, m) => sum + m.score, 0) / completed.length,
    assessment_count: completed.length,
  };
}

const num = (x: unknown): number | undefined => (typeof x === "number" && Number.isFinite(x) ? x : undefined);
const pct = (x: number) => `${Math.round(x * 100)}%`;

export type FigureTile = {
  icon: string;
  label: string;
  /** The shown text. */
  value: string;
  /** The number the tile counts up to, and how it is shown; null for "—". */
  amount: number | null;
  show: (x: number) => string;
};

/** The figures of the live estimate that a failed read leaves unknown (sessions, recalls, assessment metrics). */
export function unreadFigures(failed: { sessions: boolean; recalls: boolean; assessments: boolean }): Set<keyof ReflectionMetrics> {
  const out = new Set<keyof ReflectionMetrics>();
  if (failed.sessions) out.add("time_read_ms").add("active_days");
  if (failed.recalls) out.add("reviews").add("avg_recall").add("active_days");
  if (failed.assessments) out.add("assessment_avg");
  return out;
}

/** The eight figure tiles: label and shown value; the `unread` figures show "—", never 0. */
export function figureTiles(m: Partial<ReflectionMetrics>, unread: ReadonlySet<keyof ReflectionMetrics> = new Set()): FigureTile[] {
  const minutes = (x: number) => `${Math.round(x)}m`;
  const percent = (x: number) => `${Math.round(x)}%`;
  const whole = (x: number) => String(Math.round(x));
  const tile = (
    key: keyof ReflectionMetrics,
    icon: string,
    label: string,
    amount: number | undefined,
    show: (x: number) => string,
    dash = false,
  ): FigureTile => {
    const shown = unread.has(key) ? undefined : amount === undefined && !dash ? 0 : amount;
    return { icon, label, amount: shown ?? null, show, value: shown === undefined ? "—" : show(shown) };
  };
  const scaled = (x: unknown, by: number) => (num(x) === undefined ? undefined : num(x)! * by);
  // Without a review in the window there is no recall to average: "—", as Home shows it, not 0%.
  const noReviews = (num(m.reviews) ?? 0) === 0;
  return [
    tile("time_read_ms", "clock", "Time read", Math.round((num(m.time_read_ms) ?? 0) / 60000), minutes),
    tile("reviews", "brain", "Reviews", num(m.reviews), whole),
    tile("avg_recall", "trending-up", "Avg recall", noReviews ? undefined : scaled(m.avg_recall, 100), percent, noReviews),
    tile("retention", "target", "Retention", scaled(m.retention, 100), percent, true),
    tile("active_days", "calendar-days", "Active days", num(m.active_days), whole),
    tile("passages_read", "book-open", "Passages", num(m.passages_read), whole, true),
    tile("new_flashcards", "layers", "New cards", num(m.new_flashcards), whole, true),
    tile("assessment_avg", "trending-down", "Assessment", scaled(m.assessment_avg, 100), percent, true),
  ];
}

/** "tessarine-reflection-{period}-{start}.md" or ".html". */
export function exportFileName(period: Period, start: number, kind: "md" | "html"): string {
  return `tessarine-reflection-${period}-${start}.${kind}`;
}

/** The last segment of a saved path, after "/" or "\". */
export function baseName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export const isWebAddress = (uri: string | null | undefined): uri is string => typeof uri === "string" && /^https?:/i.test(uri);

/** The bullets of a list that may come from corrupt JSON: entries without a text are dropped. */
export function bullets(list: unknown): ReflectionBullet[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((b): b is ReflectionBullet => !!b && typeof b === "object" && typeof b.text === "string")
    .map((b) => ({ text: b.text, note: typeof b.note === "string" && b.note !== "" ? b.note : null }));
}

/** A text field of parsed JSON: itself when it is a non-empty text, else null. */
export function textOf(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** The readings of a list that may come from corrupt JSON: entries without a title are dropped. */
export function readings(list: unknown): ReflectionReading[] {
  return Array.isArray(list) ? list.filter((r): r is ReflectionReading => !!r && typeof r === "object" && typeof r.material_title === "string") : [];
}

/** A material's status as shown: a missing or unlisted status is "Read". */
export function statusLabel(status: unknown): string {
  const labels: Record<string, string> = { strong: "Strong", improving: "Improving", weak: "Needs review", read: "Read" };
  return typeof status === "string" && Object.hasOwn(labels, status) ? labels[status] : "Read";
}

export const SECTIONS: Array<[keyof LearnerReflection, string]> = [
  ["learned", "What you learned"],
  ["slipping", "What's slipping"],
  ["focus_next", "Focus next"],
];

function minutesText(ms: number): string {
  const minutes = Math.round(ms / 60000);
  return minutes < 60 ? `${minutes} min` : `${(minutes / 60).toFixed(1)} h`;
}

export type ExportInput = {
  period: Period;
  label: string;
  reflection: Partial<LearnerReflection>;
  /** The stored metrics; null when the row has none. */
  metrics: Partial<ReflectionMetrics> | null;
};

/** The reflection as a Markdown file. */
export function reflectionMarkdown({ period, label, reflection, metrics }: ExportInput): string {
  const lines: string[] = [`# ${periodLabel(period)} Reflection — ${label}`, ""];
  const headline = textOf(reflection.headline);
  const summary = textOf(reflection.summary);
  if (headline) lines.push(`**${headline}**`, "");
  if (summary) lines.push(summary, "");
  if (metrics) {
    lines.push("## Metrics", "");
    const rows: Array<[string, unknown, (v: number) => string]> = [
      ["Time read", metrics.time_read_ms, minutesText],
      ["Passages read", metrics.passages_read, String],
      ["Materials", metrics.materials_read, String],
      ["Reviews", metrics.reviews, String],
      ["Avg recall", metrics.avg_recall, pct],
      ["Current retention", metrics.retention, pct],
      ["Assessment avg", metrics.assessment_avg, pct],
      ["Active days", metrics.active_days, String],
      ["New flashcards", metrics.new_flashcards, String],
      ["Notes created", metrics.notes_created, String],
    ];
    for (const [name, value, show] of rows) {
      const v = num(value);
      if (v !== undefined) lines.push(`- **${name}:** ${show(v)}`);
    }
    lines.push("");
  }
  for (const [key, title] of SECTIONS) {
    const list = bullets(reflection[key]);
    if (list.length === 0) continue;
    lines.push(`## ${title}`, "");
    for (const b of list) lines.push(`- ${b.text}${b.note ? ` — _${b.note}_` : ""}`);
    lines.push("");
  }
  const read = readings(metrics?.readings);
  if (read.length > 0) {
    lines.push("## Materials this period", "");
    for (const r of read) {
      const mastery = num(r.mastery) === undefined ? "" : ` · ${pct(num(r.mastery)!)} mastery`;
      const source = isWebAddress(r.source_uri) ? ` — ${r.source_uri}` : "";
      lines.push(`- ${r.material_title}${mastery}${source}`);
    }
    lines.push("");
  }
  lines.push("---", "_Generated by Tessarine._");
  return lines.join("\n");
}

/** Text for HTML: "&", "<", ">" and the double quote as character entities. */
export function entities(text: unknown): string {
  return String(text ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

const STYLE = [
  'body{font-family:-apple-system,"Segoe UI",system-ui,sans-serif;color:#1e293b;max-width:720px;margin:40px auto;padding:0 24px;line-height:1.55}',
  "h1{font-size:1.6rem;margin:0 0 4px}",
  ".range{color:#64748b;margin:0 0 20px}",
  ".headline{font-size:1.15rem;font-weight:700}",
  ".summary{color:#334155}",
  ".metrics{display:flex;flex-wrap:wrap;gap:16px;margin:20px 0;padding:16px;background:#f1f5f9;border-radius:10px}",
  ".metric{display:flex;flex-direction:column}",
  ".metric b{font-size:1.3rem}",
  ".metric span{font-size:0.75rem;color:#64748b;text-transform:uppercase;letter-spacing:0.04em}",
  "section{margin:18px 0}",
  "h2{font-size:0.8rem;text-transform:uppercase;letter-spacing:0.05em;color:#6366f1;margin:0 0 8px}",
  "ul{margin:0;padding-left:18px}",
  "li{margin:4px 0}",
  ".note{color:#64748b}",
  "a{color:#6366f1}",
  "footer{margin-top:28px;color:#94a3b8;font-size:0.8rem;border-top:1px solid #e2e8f0;padding-top:10px}",
  "@media print{body{margin:0}}",
].join("\n");

/** The reflection as a printable HTML page that opens the print dialog once loaded. */
export function reflectionHtml({ period, label, reflection, metrics }: ExportInput): string {
  const title = `${periodLabel(period)} Reflection — ${label}`;
  const out: string[] = [
    "<!doctype html>",
    `<html><head><meta charset="utf-8"><title>${entities(title)}</title><style>${STYLE}</style></head><body>`,
    `<h1>${entities(`${periodLabel(period)} Reflection`)}</h1>`,
    `<p class="range">${entities(label)}</p>`,
  ];
  const headline = textOf(reflection.headline);
  const summary = textOf(reflection.summary);
  if (headline) out.push(`<p class="headline">${entities(headline)}</p>`);
  if (summary) out.push(`<p class="summary">${entities(summary)}</p>`);
  if (metrics) {
    const metric = (value: string, name: string) => `<div class="metric"><b>${entities(value)}</b><span>${entities(name)}</span></div>`;
    const orDash = (x: unknown, show: (v: number) => string) => (num(x) === undefined ? "—" : show(num(x)!));
    out.push(
      `<div class="metrics">${[
        metric(`${Math.round((num(metrics.time_read_ms) ?? 0) / 60000)}m`, "Time read"),
        metric(String(num(metrics.reviews) ?? 0), "Reviews"),
        metric(pct(num(metrics.avg_recall) ?? 0), "Avg recall"),
        metric(orDash(metrics.retention, pct), "Retention"),
        metric(String(num(metrics.active_days) ?? 0), "Active days"),
        metric(orDash(metrics.passages_read, String), "Passages"),
      ].join("")}</div>`,
    );
  }
  for (const [key, heading] of SECTIONS) {
    const list = bullets(reflection[key]);
    if (list.length === 0) continue;
    const items = list.map((b) => `<li>${entities(b.text)}${b.note ? ` <span class="note">${entities(`— ${b.note}`)}</span>` : ""}</li>`);
    out.push(`<section><h2>${entities(heading)}</h2><ul>${items.join("")}</ul></section>`);
  }
  const read = readings(metrics?.readings);
  if (read.length > 0) {
    const items = read.map((r) => {
      const mastery = num(r.mastery) === undefined ? "" : ` <span class="note">${entities(`— ${pct(num(r.mastery)!)} mastery`)}</span>`;
      const link = isWebAddress(r.source_uri) ? ` <a href="${entities(r.source_uri)}">${entities(r.source_uri)}</a>` : "";
      return `<li>${entities(r.material_title)}${mastery}${link}</li>`;
    });
    out.push(`<section><h2>Materials this period</h2><ul>${items.join("")}</ul></section>`);
  }
  out.push("<footer>Generated by Tessarine.</footer>");
  out.push('<script>window.addEventListener("load",function(){setTimeout(function(){window.print()},300)})</script>');
  out.push("</body></html>");
  return out.join("\n");
}

/** The notice after a successful export. */
export function exportNotice(kind: "md" | "html", savedPath: string): string {
  const name = baseName(savedPath);
  if (kind === "html") return `Opened ${name} — use your browser's Print → Save as PDF.`;
  // The application falls back to the home folder when there is no Downloads folder: name the
  // folder the file really went to unless it is the Downloads folder.
  const folder = savedPath.slice(0, savedPath.length - name.length).replace(/[/\\]+$/, "");
  if (folder === "") return `Saved ${name}.`;
  if (/(^|[/\\])Downloads$/.test(folder)) return `Saved ${name} to Downloads.`;
  return `Saved ${name} to ${folder}.`;
}

/** The error text of a failed generation, by the error's kind. */
export function generationError(error: unknown): string {
  const kind = error && typeof error === "object" && "kind" in error ? (error as { kind: unknown }).kind : null;
  return kind === "Unauthorized" ? "Sign in to generate reflections." : actionFailure("generate a reflection", error);
}

/** The error text of a failed export. */
export function exportError(error: unknown): string {
  if (typeof error === "string") return `Export failed: ${error}`;
  if (error && typeof error === "object") {
    const { message, kind } = error as { message?: unknown; kind?: unknown };
    if (typeof message === "string" && message !== "") return `Export failed: ${message}`;
    if (typeof kind === "string") return `Export failed: ${kind}`;
  }
  return "Export failed: unknown error";
}
