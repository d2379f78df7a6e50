// The material document view's rules: titles and labels, the build signature and when the stored
// document is out of date with the captures.

import type { Material, MaterialDocumentRow, ParagraphSnapshot } from "../../../lib/bindings";
import { formatDate } from "../../../lib/format";
import { isRecord } from "../../../lib/json";

export const MAX_SEGMENTS_SENT = 400;

type Segment = Pick<ParagraphSnapshot, "id" | "text" | "page" | "updated_at">;
type Doc = Pick<MaterialDocumentRow, "title" | "doc_type" | "outline_json" | "markdown" | "segment_count" | "computed_at">;

export function shownTitle(material: Pick<Material, "title">, doc: Pick<Doc, "title"> | null | undefined): string {
  const t = (material.title ?? "").trim();
  if (t !== "") return t;
  const d = (doc?.title ?? "").trim();
  return d !== "" ? d : "Untitled material";
}

/** `doc_type` with runs of "-" and "_" as one space, trimmed, first letter upper-cased. */
export function docTypeLabel(docType: string | null | undefined): string {
  const t = (docType ?? "").replace(/[-_]+/g, " ").trim();
  return t === "" ? "" : t[0].toUpperCase() + t.slice(1);
}

/** The outline's rationale; none when the outline is not a JSON object or has no rationale text. */
export function outlineRationale(outlineJson: string | null | undefined): string | null {
  if (!outlineJson) return null;
  try {
    const outline: unknown = JSON.parse(outlineJson);
    if (!isRecord(outline) || Array.isArray(outline)) return null;
    const r = outline.rationale;
    return typeof r === "string" && r.trim() !== "" ? r : null;
  } catch {
    return null;
  }
}

/** A time offset (media) as m:ss, or "p. {n}"; none without a page. */
export function segmentPositionLabel(page: number | null, kind: string): string | null {
  if (page === null || page === undefined) return null;
  if (kind === "audio" || kind === "video") {
    const s = Math.max(0, Math.floor(page));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
  }
  return `p. ${page}`;
}

export function documentSignature(segments: readonly Pick<Segment, "updated_at">[]): string {
  let latest = 0;
  for (const s of segments) if (s.updated_at > latest) latest = s.updated_at;
  return `${segments.length}:${latest}`;
}

/**
 * Out of date: a document exists, the captures changed since the last build in this view, and
 * either the count it was built from differs or a segment changed after it was computed.
 */
export function isOutOfDate(doc: Pick<Doc, "segment_count" | "computed_at"> | null | undefined, segments: readonly Pick<Segment, "updated_at">[], builtSignature: string | null): boolean {
  if (!doc) return false;
  if (builtSignature === documentSignature(segments)) return false;
  if (doc.segment_count !== Math.min(segments.length, MAX_SEGMENTS_SENT)) return true;
  return segments.some((s) => s.updated_at > doc.computed_at);
}

/** The segments a build sends: the first 400, as id, page and text. */
export function segmentsToSend(segments: readonly Segment[]): { id: string; page: number | null; text: string }[] {
  return segments.slice(0, MAX_SEGMENTS_SENT).map((s) => ({ id: s.id, page: s.page, text: s.text }));
}

export function relativeAge(then: number, now: number = Date.now()): string {
  const s = Math.max(0, (now - then) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  if (s < 30 * 86400) return `${Math.floor(s / 86400)}d ago`;
  return formatDate(then);
}

/** The text a correction sends: the trimmed text, or null when it is blank or unchanged. */
export function correctionToSend(typed: string, stored: string): string | null {
  const t = typed.trim();
  return t === "" || t === stored.trim() ? null : t;
}
