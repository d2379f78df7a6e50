// Tolerant reading of JSON that comes from outside the page (event payloads, stored reports):
// never throws, and hands back a value only when it has the expected shape.

export type Shape<T> = (value: unknown) => value is T;

/** Parses `text` and checks its shape; null when it is not JSON or not of that shape. */
export function readJson<T>(text: unknown, shape: Shape<T>): T | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return shape(value) ? value : null;
}

/** A value that may arrive as JSON text or already decoded: decoded and checked either way. */
export function readPayload<T>(payload: unknown, shape: Shape<T>): T | null {
  if (typeof payload === "string" && !shape(payload)) return readJson(payload, shape);
  return shape(payload) ? payload : null;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** True when `value[key]` is absent, null or passes `check`. */
export function optional(value: Record<string, unknown>, key: string, check: (v: unknown) => boolean): boolean {
  const v = value[key];
  return v === undefined || v === null || check(v);
}

export const isString = (v: unknown): v is string => typeof v === "string";
export const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";
