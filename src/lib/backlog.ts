// The backlog of materials read but not yet learned, and turning a session or a material into
// flashcards. Shared by the assessment prompt overlay and the main window.

import { commands, type BacklogItem, type NewFlashcard, type ParagraphSnapshot, type Result } from "./bindings";
import { isRecord } from "./json";
import { ReplyError } from "./errors";
import { plural } from "./format";

export { replyErrorText } from "./errors";

/** A generation that stored `count` cards (0 when the backend sent none), or one that was queued. */
export type GenerationOutcome = { kind: "created"; count: number } | { kind: "queued" };

export const QUEUED_TEXT = "Queued — your flashcards appear as soon as you're back online.";

/**
 * What a finished generation tells the learner, in every window alike: "queued" only for a
 * request that waits in the queue, never for a reply that brought no cards.
 */
export function outcomeText(outcome: GenerationOutcome, from: "session" | "material"): string {
  if (outcome.kind === "queued") return QUEUED_TEXT;
  if (outcome.count > 0) return `${plural(outcome.count, "flashcard")} ready for review.`;
  return `No flashcards came back for this ${from} — nothing was added.`;
}

export const NOTHING_FROM_SESSION = "Nothing was captured from this reading session.";
export const NOTHING_FROM_MATERIAL = "Nothing was captured for this material.";
const PARAGRAPH_LIMIT = 200;

/** The reply's data; an error reply is thrown as a `ReplyError`, keeping its kind for the caller's wording. */
function unwrap<T>(reply: Result<T, unknown>): T {
  if (reply.status === "ok") return reply.data;
  throw new ReplyError(reply.error);
}

/** The `flashcard_count` preference when it is set and not 0, else 5. */
export async function flashcardsPerSession(): Promise<number> {
  try {
    const reply = await commands.prefsGet();
    if (reply.status !== "ok") return 5;
    const n = isRecord(reply.data) ? reply.data.flashcard_count : undefined;
    return typeof n === "number" && Number.isFinite(n) && n > 0 ? Math.floor(n) : 5;
  } catch {
    return 5;
  }
}
export const readCardsPerSession = flashcardsPerSession;

/** Trims each paragraph's text, drops the empty ones and joins the rest with a blank line. */
export function joinParagraphs(paragraphs: readonly unknown[]): string {
  const texts: string[] = [];
  for (const p of paragraphs) {
    const text = isRecord(p) && typeof p.text === "string" ? p.text.trim() : "";
    if (text !== "") texts.push(text);
  }
  return texts.join("\n\n");
}

function listOf(data: unknown): ParagraphSnapshot[] {
  return Array.isArray(data) ? (data as ParagraphSnapshot[]) : [];
}

export async function generateCardsForSession(sessionId: string, count: number): Promise<GenerationOutcome> {
  const paragraphs = listOf(unwrap(await commands.dbGetSessionParagraphs(sessionId, PARAGRAPH_LIMIT)));
  const chunk = joinParagraphs(paragraphs);
  if (chunk === "") throw new Error(NOTHING_FROM_SESSION);
  const withMaterial = paragraphs.find((p) => isRecord(p) && typeof p.material_id === "string" && p.material_id !== "");
  return generateCards(chunk, withMaterial?.material_id ?? null, count);
}

export async function generateCardsForMaterial(materialId: string, count: number): Promise<GenerationOutcome> {
  const paragraphs = listOf(unwrap(await commands.dbGetMaterialParagraphs(materialId, PARAGRAPH_LIMIT)));
  const chunk = joinParagraphs(paragraphs);
  if (chunk === "") throw new Error(NOTHING_FROM_MATERIAL);
  return generateCards(chunk, materialId, count);
}

export async function generateCards(chunk: string, materialId: string | null, count: number): Promise<GenerationOutcome> {
  const outcome = unwrap(await commands.aiGenerateFlashcards({ chunk, count, material_id: materialId }));
  if (isRecord(outcome) && outcome.status === "queued") return { kind: "queued" };
  const data = isRecord(outcome) && isRecord(outcome.data) ? outcome.data : null;
  const cards: NewFlashcard[] = [];
  for (const c of Array.isArray(data?.cards) ? data.cards : []) {
    if (isRecord(c) && typeof c.front === "string" && typeof c.back === "string") {
      cards.push({ prompt: c.front, answer: c.back, material_id: materialId });
    }
  }
  if (cards.length === 0) return { kind: "created", count: 0 };
  const stored = unwrap(await commands.dbCreateFlashcards(cards));
  return { kind: "created", count: Array.isArray(stored) ? stored.length : 0 };
}

export async function listBacklog(limit = 12): Promise<BacklogItem[]> {
  const items = unwrap(await commands.dbBacklogList(limit));
  return Array.isArray(items) ? items : [];
}

export async function deferMaterial(materialId: string): Promise<void> {
  unwrap(await commands.dbBacklogDefer(materialId));
}
export const deferBacklogMaterial = deferMaterial;

export async function setMaterialMuted(materialId: string, muted: boolean): Promise<void> {
  unwrap(await commands.dbBacklogSetMuted(materialId, muted));
}
export const setBacklogMuted = setMaterialMuted;

/** Records a deferral of the session's material; sent without waiting, its answer ignored. */
export function deferSession(sessionId: string): void {
  commands.dbBacklogDeferSession(sessionId).catch(() => {});
}
export const deferBacklogSession = deferSession;
