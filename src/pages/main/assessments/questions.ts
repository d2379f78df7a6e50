// One generated assessment question: the kind it is shown and marked in, its choices, the
// reproducible shuffles of its matching bank and ordering items, whether the learner's answer
// counts as given, the text sent for grading, and the mark read back from the grading report.
// Everything here is pure so that the quiz and its review agree on every question.

import type { Question, QuestionFeedback } from "../../../lib/bindings";

export type QuestionKind = "mcq" | "multi" | "tf" | "short" | "cloze" | "matching" | "ordering";

/** The learner's answer to one question, by kind (see `AnswerValue` per kind in the module doc). */
export type AnswerValue = string | string[] | Record<string, string>;

export const KIND_LABELS: Record<QuestionKind, string> = {
  mcq: "Multiple choice",
  multi: "Select all that apply",
  tf: "True or false",
  short: "Short answer",
  cloze: "Fill the blanks",
  matching: "Matching",
  ordering: "Put in order",
};

export const KIND_HINTS: Partial<Record<QuestionKind, string>> = {
  multi: "More than one answer is correct.",
  matching: "Pair each item on the left with one on the right.",
  ordering: "Drag, or use the arrows, to put these in the right order.",
  cloze: "Fill in each blank.",
};

export type Verdict = "correct" | "partial" | "incorrect";

export const VERDICT_LABELS: Record<Verdict, string> = {
  correct: "Correct",
  partial: "Partly correct",
  incorrect: "Not quite",
};

/** Between the parts of an encoded answer. */
export const PART_SEPARATOR = " | ";
/** Between the two sides of an encoded pair. */
export const PAIR_SEPARATOR = " -> ";

const WRITTEN_KINDS: Array<[QuestionKind, string[]]> = [
  ["tf", ["truefalse", "tf", "boolean"]],
  ["short", ["shortanswer", "short", "freeresponse", "text"]],
  ["matching", ["matching", "match"]],
  ["ordering", ["ordering", "order", "sequence", "sequencing"]],
  ["cloze", ["fillblank", "fillintheblank", "cloze", "blank"]],
  ["multi", ["multi", "multiselect", "multipleselect", "checkbox"]],
];

/** The kind a question's free-form `type` names; anything unknown is multiple choice. */
export function normalizeKind(type: string | null | undefined): QuestionKind {
  const written = (type ?? "").toLowerCase().replace(/[\s_-]+/g, "");
  for (const [kind, names] of WRITTEN_KINDS) {
    if (names.includes(written)) return kind;
  }
  return "mcq";
}

const BLANK_RUN = /_{2,}/g;

/** How many blanks a cloze prompt holds: every run of two or more underscores is one. */
export function blankCount(prompt: string): number {
  return (prompt.match(BLANK_RUN) ?? []).length;
}

/** The prompt cut at its blanks: n blanks give n + 1 text pieces. */
export function clozePieces(prompt: string): string[] {
  return prompt.split(BLANK_RUN);
}

function list<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

const isBlank = (text: unknown): boolean => typeof text !== "string" || text.trim() === "";

/** The choices as shown: the non-blank ones in order; a true/false question without two gets "True" and "False". */
export function displayChoices(question: Question): string[] {
  const choices = list(question.choices).filter((c) => !isBlank(c));
  if (normalizeKind(question.type) === "tf" && choices.length < 2) return ["True", "False"];
  return choices;
}

/** The letter that keys the choice at `index`: "A", "B", "C" … */
export function choiceLetter(index: number): string {
  return String.fromCharCode(65 + index);
}

/** The kind a question is shown and marked in: its written kind when it carries what that kind needs, else "short". */
export function effectiveKind(question: Question): QuestionKind {
  const kind = normalizeKind(question.type);
  switch (kind) {
    case "tf":
      return kind;
    case "mcq":
    case "multi":
      return displayChoices(question).length >= 2 ? kind : "short";
    case "matching":
      return list(question.pairs).length >= 2 ? kind : "short";
    case "ordering":
      return list(question.answers).length >= 2 ? kind : "short";
    case "cloze":
      return blankCount(question.prompt ?? "") >= 1 && list(question.answers).length >= 1 ? kind : "short";
    default:
      return kind;
  }
}

/** 32-bit FNV-1a over the UTF-16 code units of `text`. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** Mulberry32: a small seeded generator of numbers in [0, 1). */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function sameOrder<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

/**
 * A reproducible shuffle of `items` keyed by `key`. A list of two or more items never comes back
 * reading as it went in, as long as some other order exists: a shuffle that reads the same is
 * rotated by one, and when even that reads the same (repeated items) the first item is swapped
 * with the first one that differs from it.
 */
export function seededShuffle<T>(items: readonly T[], key: string): T[] {
  const hash = fnv1a(key);
  const random = mulberry32(hash === 0 ? 1 : hash);
  const out = items.slice();
  for (let r = out.length - 1; r >= 1; r--) {
    const j = Math.floor(random() * (r + 1));
    [out[r], out[j]] = [out[j], out[r]];
  }
  if (out.length >= 2 && sameOrder(out, items)) {
    out.push(out.shift() as T);
    if (sameOrder(out, items)) {
      const other = out.findIndex((item) => item !== out[0]);
      if (other > 0) [out[0], out[other]] = [out[other], out[0]];
    }
  }
  return out;
}

/** The matching bank: the pairs' right sides in the question's own shuffled order. */
export function matchingBank(question: Question): string[] {
  return seededShuffle(
    list(question.pairs).map((p) => p.right),
    `${question.id}:bank`,
  );
}

/** The order an ordering question starts in. */
export function startingOrder(question: Question): string[] {
  return seededShuffle(list(question.answers), `${question.id}:order`);
}

/** True when no order of the items reads differently from another (all items the same). */
function nothingToOrder(items: readonly string[]): boolean {
  return items.every((item) => item === items[0]);
}

/** Whether a question counts as answered. */
export function isAnswered(question: Question, value: AnswerValue | undefined | null): boolean {
  if (value === undefined || value === null) return false;
  if (effectiveKind(question) === "ordering") {
    const start = startingOrder(question);
    if (!Array.isArray(value) || value.length !== start.length) return false;
    // Items that all read the same cannot be put in any other order: the given order is the answer.
    if (nothingToOrder(start)) return true;
    return value.some((item, i) => item !== start[i]);
  }
  if (typeof value === "string") return !isBlank(value);
  if (Array.isArray(value)) return value.length > 0;
  return Object.values(value).some((v) => !isBlank(v));
}

/** The answer text sent for grading. */
export function encodeAnswer(question: Question, value: AnswerValue | undefined | null): string {
  if (value === undefined || value === null) return "";
  if (effectiveKind(question) === "matching" && typeof value === "object" && !Array.isArray(value)) {
    const parts: string[] = [];
    for (const pair of list(question.pairs)) {
      const chosen = value[pair.left];
      if (typeof chosen === "string" && chosen.trim() !== "") {
        parts.push(`${pair.left}${PAIR_SEPARATOR}${chosen.trim()}`);
      }
    }
    return parts.join(PART_SEPARATOR);
  }
  if (Array.isArray(value)) return value.filter((v) => !isBlank(v)).join(PART_SEPARATOR);
  if (typeof value === "string") return value.trim();
  return Object.values(value)
    .filter((v) => !isBlank(v))
    .join(PART_SEPARATOR);
}

/** The choices marked correct: for "multi" its `answers`, else `correct` cut at " | "; for "mcq" and "tf", `correct`. */
export function expectedChoices(question: Question): string[] {
  if (effectiveKind(question) === "multi") {
    if (Array.isArray(question.answers)) return question.answers;
    return (question.correct ?? "")
      .split(PART_SEPARATOR)
      .map((part) => part.trim())
      .filter((part) => part !== "");
  }
  return typeof question.correct === "string" ? [question.correct] : [];
}

function loose(text: string): string {
  return text
    .toLowerCase()
    .replace(/[.,;:!?'"()[\]]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

/** Whether two short answers are loosely equal (case, punctuation and spacing aside). */
export function sameAnswer(a: string | null | undefined, b: string | null | undefined): boolean {
  const left = loose(a ?? "");
  return left !== "" && left === loose(b ?? "");
}

/** The credit of a question, 0 to 1. */
export function creditOf(feedback: QuestionFeedback | null | undefined): number {
  if (!feedback) return 0;
  if (typeof feedback.credit === "number" && Number.isFinite(feedback.credit)) {
    return Math.min(1, Math.max(0, feedback.credit));
  }
  return feedback.correct ? 1 : 0;
}

/** The verdict of a question. */
export function verdictOf(feedback: QuestionFeedback | null | undefined): Verdict {
  if (!feedback) return "incorrect";
  if (feedback.correct) return "correct";
  return creditOf(feedback) > 0 ? "partial" : "incorrect";
}

/** The difficulty badge, or null when the difficulty is not one of the three. */
export function difficultyBadge(difficulty: string | null | undefined): { label: string; className: string } | null {
  const word = (difficulty ?? "").toLowerCase();
  if (word !== "easy" && word !== "medium" && word !== "hard") return null;
  return { label: word[0].toUpperCase() + word.slice(1), className: `qbadge qbadge--${word}` };
}

const PREVIEW_LIMIT = 88;

/** A one-line preview of a prompt, at most 88 characters. */
export function questionPreview(prompt: string | null | undefined): string {
  let text = prompt ?? "";
  text = text.replace(/\$\$([\s\S]*?)\$\$/g, "$1").replace(/\$([^$]*?)\$/g, "$1");
  text = text.replace(/\\[()[\]]/g, "");
  const runs: string[] = [];
  text = text.replace(BLANK_RUN, () => {
    runs.push("____");
    return "\u0000";
  });
  text = text.replace(/[*`#>_]/g, "");
  text = text.replace(/\u0000/g, "____");
  text = text.replace(/\s+/g, " ").trim();
  if (text.length > PREVIEW_LIMIT) text = `${text.slice(0, PREVIEW_LIMIT - 1)}…`;
  return text;
}

/** The cloze answer after editing blank `index` of `count` blanks. */
export function editBlank(value: AnswerValue | undefined | null, count: number, index: number, text: string): string[] {
  const blanks = Array.from({ length: count }, (_, i) => (Array.isArray(value) && typeof value[i] === "string" ? value[i] : ""));
  if (index >= 0 && index < count) blanks[index] = text;
  return blanks;
}

/** A multiple-choice answer after toggling `choice`: the chosen texts in shown order. */
export function toggleChoice(shown: readonly string[], value: AnswerValue | undefined | null, choice: string): string[] {
  const chosen = new Set(Array.isArray(value) ? value : []);
  if (chosen.has(choice)) chosen.delete(choice);
  else chosen.add(choice);
  return shown.filter((c) => chosen.has(c));
}

/** An ordering answer after moving the row at `from` to the place of the row at `to`. */
export function moveItem(order: readonly string[], from: number, to: number): string[] {
  const out = order.slice();
  if (from < 0 || from >= out.length || to < 0 || to >= out.length) return out;
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

/** The order an ordering question's control shows: the value when it has the right length, else the start. */
export function shownOrder(question: Question, value: AnswerValue | undefined | null): string[] {
  const start = startingOrder(question);
  return Array.isArray(value) && value.length === start.length ? value.slice() : start;
}
