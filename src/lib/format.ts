// Number and date formats shared by the pages.

/** "{n} {word}" with "s" appended unless n is 1. */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export function formatCompact(x: number): string {
  if (!Number.isFinite(x)) return "—";
  if (Math.abs(x) < 1000) return String(Math.round(x));
  return new Intl.NumberFormat(undefined, { notation: "compact", maximumFractionDigits: 1 }).format(x);
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const LONG_WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export type DateInput = Date | number | string | null | undefined;
export interface DateOptions {
  utc?: boolean;
}

function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const d = value instanceof Date ? new Date(value.getTime()) : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

function parts(d: Date, utc: boolean) {
  return utc
    ? { y: d.getUTCFullYear(), mo: d.getUTCMonth(), day: d.getUTCDate(), wd: d.getUTCDay(), h: d.getUTCHours(), mi: d.getUTCMinutes() }
    : { y: d.getFullYear(), mo: d.getMonth(), day: d.getDate(), wd: d.getDay(), h: d.getHours(), mi: d.getMinutes() };
}

const yy = (y: number) => `'${String(y % 100).padStart(2, "0")}`;

export function formatDate(value: DateInput, opts: DateOptions = {}): string {
  const d = toDate(value);
  if (!d) return "—";
  const p = parts(d, !!opts.utc);
  return `${p.day} ${MONTHS[p.mo]} ${yy(p.y)}`;
}

export function formatWeekdayDate(value: DateInput, opts: DateOptions & { long?: boolean } = {}): string {
  const d = toDate(value);
  if (!d) return "—";
  const p = parts(d, !!opts.utc);
  return `${(opts.long ? LONG_WEEKDAYS : WEEKDAYS)[p.wd]}, ${formatDate(d, opts)}`;
}

export function formatDateTime(value: DateInput, opts: DateOptions = {}): string {
  const d = toDate(value);
  if (!d) return "—";
  const time = d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", timeZone: opts.utc ? "UTC" : undefined });
  return `${formatDate(d, opts)}, ${time}`;
}

export function formatMonth(value: DateInput, opts: DateOptions = {}): string {
  const d = toDate(value);
  return d ? MONTHS[parts(d, !!opts.utc).mo] : "—";
}

export function formatMonthYear(value: DateInput, opts: DateOptions = {}): string {
  const d = toDate(value);
  if (!d) return "—";
  const p = parts(d, !!opts.utc);
  return `${MONTHS[p.mo]} ${yy(p.y)}`;
}

export function formatDateRange(a: DateInput, b: DateInput, opts: DateOptions = {}): string {
  const da = toDate(a);
  const db = toDate(b);
  if (!da || !db) return da ? formatDate(da, opts) : formatDate(db, opts);
  const p = parts(da, !!opts.utc);
  const q = parts(db, !!opts.utc);
  if (p.y !== q.y) return `${formatDate(da, opts)} – ${formatDate(db, opts)}`;
  if (p.mo !== q.mo) return `${p.day} ${MONTHS[p.mo]} – ${q.day} ${MONTHS[q.mo]} ${yy(p.y)}`;
  if (p.day !== q.day) return `${p.day}–${q.day} ${MONTHS[p.mo]} ${yy(p.y)}`;
  return formatDate(da, opts);
}
