// Command replies as the Settings sections read them.

import { isRecord } from "../../../lib/json";

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (isRecord(e)) {
    if (typeof e.message === "string" && e.message !== "") return e.message;
    if (typeof e.kind === "string") return e.kind;
  }
  return String(e);
}

/** A read's answer, or its failure. */
export async function attempt<T>(reply: Promise<{ status: "ok"; data: T } | { status: "error"; error: unknown }>): Promise<{ data: T } | { failure: unknown }> {
  try {
    const r = await reply;
    return r.status === "ok" ? { data: r.data } : { failure: r.error };
  } catch (e) {
    return { failure: e };
  }
}

/** A reply's answer, or null when it failed. */
export async function ok<T>(reply: Promise<{ status: "ok"; data: T } | { status: "error"; error: unknown }>): Promise<T | null> {
  const r = await attempt(reply);
  return "data" in r ? r.data : null;
}
