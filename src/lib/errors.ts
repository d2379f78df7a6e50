// Learner-facing wording of failures. Errors reach the pages in several forms: an `AppError`
// object from a command, a plain text when the shell itself refused the call, an Error raised in
// the page, or something malformed. Every helper here accepts all of them and never throws.

import { isRecord } from "./json";

const UNEXPECTED = "An unexpected error occurred.";
/** The backend could not be reached; the transport's own text goes to the log, not to the learner. */
export const UNREACHABLE = "Can't reach the Tessarine server. Check your connection and try again.";

function field(error: unknown, key: string): string | null {
  if (!isRecord(error)) return null;
  const v = error[key];
  return typeof v === "string" && v.trim() !== "" ? v : null;
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

function rateLimited(message: string | null): string {
  const s = message === null ? NaN : Number(message.trim());
  if (!Number.isFinite(s) || s <= 0) return "Daily AI quota reached. Try again tomorrow.";
  const whole = Math.floor(s);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const parts = [h > 0 ? plural(h, "hour") : "", m > 0 ? plural(m, "minute") : ""].filter(Boolean);
  return parts.length === 0 ? "Daily AI quota reached. Resets shortly." : `Daily AI quota reached. Resets in ${parts.join(" ")}.`;
}

/**
 * A backend refusal is carried as "{status}: {body excerpt}". Its JSON "detail" is written for
 * people ("Email already registered"); any other body is not shown.
 */
function backendRefusal(message: string | null): string | null {
  const m = message === null ? null : /^(\d{3}): ([\s\S]*)$/.exec(message);
  if (m === null) return message;
  try {
    const body: unknown = JSON.parse(m[2]);
    if (isRecord(body) && typeof body.detail === "string" && body.detail.trim() !== "") return body.detail.trim();
  } catch {
    // not JSON: a proxy's page or a bare status
  }
  return `The Tessarine server could not do that just now (error ${m[1]}). Try again later.`;
}

function asText(error: unknown): string {
  if (typeof error === "string") return error.trim() === "" ? UNEXPECTED : error;
  if (typeof error === "number" || typeof error === "boolean" || typeof error === "bigint") return String(error);
  const kind = field(error, "kind");
  if (kind !== null) return kind;
  try {
    const json = JSON.stringify(error);
    return json === undefined || json === "{}" ? UNEXPECTED : json;
  } catch {
    return UNEXPECTED;
  }
}

/**
 * A command's error reply carried as a thrown failure: `error` keeps the reply's `AppError` (its
 * kind stays readable), the message is its learner-facing sentence.
 */
export class ReplyError extends Error {
  readonly error: unknown;
  constructor(error: unknown) {
    super(describeError(error));
    this.name = "ReplyError";
    this.error = error;
  }
}

/** The `AppError` kind of a failure: of an error reply, or of the reply a `ReplyError` carries. */
export function errorKind(error: unknown): string | null {
  return field(error instanceof ReplyError ? error.error : error, "kind");
}

/** One sentence for an error reply of a command (the overlay pages' wording). */
export function describeError(error: unknown): string {
  if (error === null || error === undefined) return UNEXPECTED;
  if (error instanceof ReplyError) return describeError(error.error);
  const kind = field(error, "kind");
  const message = field(error, "message");
  switch (kind) {
    case "RateLimited":
      return rateLimited(message);
    case "Unauthorized":
      return "You are not signed in.";
    case "NotFound":
      return "Resource not found.";
    case "Network":
      return UNREACHABLE;
    case "Backend":
      return backendRefusal(message) ?? asText(error);
  }
  return message ?? asText(error);
}

/** The display texts of the kinds, as the application writes a failure in its log. */
const DISPLAY: Record<string, string> = {
  InvalidInput: "invalid input: ",
  NotFound: "not found",
  Database: "database error: ",
  Internal: "internal error: ",
  Network: "network error: ",
  Unauthorized: "unauthorized",
  RateLimited: "rate limited: ",
  Backend: "backend error: ",
  Queued: "offline; queued: ",
};

/**
 * What the learner can do about a failed read, when its kind says: an unreachable server, a
 * session that ended, a spent quota, the server's own words. Null for a failure of this device
 * (the store, the application), whose text names nothing the learner can act on.
 */
export function failureHint(error: unknown): string | null {
  const e = error instanceof ReplyError ? error.error : error;
  switch (field(e, "kind")) {
    case "Network":
    case "Unauthorized":
    case "RateLimited":
    case "Backend":
      return describeError(e);
  }
  return null;
}

/**
 * The failure's own text ("database error: disk I/O error"), for a details line under the
 * learner's sentence, never in it; null when there is nothing to show.
 */
export function failureDetail(error: unknown): string | null {
  const e = error instanceof ReplyError ? error.error : error;
  if (e === null || e === undefined) return null;
  if (typeof e === "string") return e.trim() === "" ? null : e;
  if (e instanceof Error) return e.message.trim() === "" ? null : e.message;
  const kind = field(e, "kind");
  const message = field(e, "message");
  if (kind !== null) {
    const display = DISPLAY[kind];
    if (display === undefined) return message === null ? kind : `${kind}: ${message}`;
    return display.endsWith(": ") ? `${display}${message ?? ""}`.trim() : display;
  }
  if (message !== null) return message;
  const text = asText(e);
  return text === UNEXPECTED ? null : text;
}

/** The main window's wording: `describeError`, and an Error raised in the page gives its message. */
export function formatError(error: unknown): string {
  if (error instanceof Error) return error.message || UNEXPECTED;
  return describeError(error);
}

/**
 * The short text of a failure for helpers that pass it on: a text unchanged, else its `message`,
 * else its `kind`, else `fallback`.
 */
export function replyErrorText(error: unknown, fallback = "unknown error"): string {
  if (typeof error === "string") return error;
  if (error instanceof ReplyError) return replyErrorText(error.error, fallback);
  if (error instanceof Error) return error.message || fallback;
  return field(error, "message") ?? field(error, "kind") ?? fallback;
}

/**
 * The sentence of an action that failed: what could not be done ("open the source") and the
 * command's own reason, "Couldn't open the source: the file is a program or script and is not
 * opened." The reason is the main window's wording of the failure (`formatError`).
 */
export function actionFailure(what: string, error: unknown): string {
  const reason = formatError(error).trim();
  return `Couldn't ${what}: ${reason}${/[.!?…]$/.test(reason) ? "" : "."}`;
}

/**
 * The sentence of a failed request to one of the backend's agents ("the KWL agent"), by the
 * failure's kind: unreachable, signed out, or the command's own reason; then what is shown
 * instead ("Showing your last saved chart.") when something is.
 */
export function agentFailure(error: unknown, { agent, what, instead }: { agent: string; what: string; instead: string | null }): string {
  const kind = errorKind(error);
  const lead =
    kind === "Network"
      ? `Couldn't reach the ${agent}.`
      : kind === "Unauthorized"
        ? `You're signed out, so the ${agent} can't ${what}. Sign in and try again.`
        : actionFailure(what, error);
  return instead === null ? lead : `${lead} ${instead}`;
}
