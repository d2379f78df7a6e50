// The payload of "note:captured": the new note's id and its highlight.

import { isRecord, isString, readPayload } from "../../../lib/json";

export type Captured = { note_id: string; source_text: string };

const isCaptured = (v: unknown): v is Captured => isRecord(v) && isString(v.note_id) && v.note_id !== "" && isString(v.source_text);

/** The payload, decoded when it came as JSON text; null when it is not of that shape. */
export function readCaptured(payload: unknown): Captured | null {
  return readPayload(payload, isCaptured);
}
