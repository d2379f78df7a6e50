// The Assessments tab's rules apart from its views: the passages sent for generation, the prior
// performance text, stored records read back, scores, trends and the topic breakdown.

import type { Assessment, AssessmentMetric, GeneratedAssessment, GradingReport, Material, Question, QuestionFeedback } from "../../../lib/bindings";
import { formatDate } from "../../../lib/format";
import { isRecord } from "../../../lib/json";
import { KIND_LABELS, creditOf, effectiveKind, verdictOf, type AnswerValue } from "./questions";

export const FORMATS: ReadonlyArray<{ id: string; label: string }> = [
  { id: "multiple_choice", label: "Multiple choice" },
  { id: "multi_select", label: "Select all" },
  { id: "true_false", label: "True / false" },
  { id: "fill_blank", label: "Fill the blanks" },
  { id: "matching", label: "Matching" },
  { id: "ordering", label: "Ordering" },
  { id: "short_answer", label: "Short answer" },
];

export const DEFAULT_QUESTION_COUNT = 8;
export const MIN_QUESTIONS = 1;
export const MAX_QUESTIONS = 20;
const MAX_GROUPS = 20;

/**
 * The question count sent for generation from the field's text: a whole number clamped to 1..20;
 * an empty or unreadable field gives the default 8.
 */
export function questionCount(field: string | number): number {
  const text = String(field).trim();
  if (text === "") return DEFAULT_QUESTION_COUNT;
  const n = Number(text);
  if (!Number.isFinite(n)) return DEFAULT_QUESTION_COUNT;
  return Math.min(MAX_QUESTIONS, Math.max(MIN_QUESTIONS, Math.round(n)));
}

/** The material's passages in at most 20 groups: trimmed, blank and repeated texts dropped. */
export function groupParagraphs(paragraphs: ReadonlyArray<{ text?: unknown }>): string[] {
  const seen = new Set<string>();
  const texts: string[] = [];
  for (const p of paragraphs) {
    const text = isRecord(p) && typeof p.text === "string" ? p.text.trim() : "";
    if (text === "" || seen.has(text)) continue;
    seen.add(text);
    texts.push(text);
  }
  if (texts.length <= MAX_GROUPS) return texts;
  const size = Math.ceil(texts.length / MAX_GROUPS);
  const groups: string[] = [];
  for (let i = 0; i < texts.length; i += size) groups.push(texts.slice(i, i + size).join("\n\n"));
  return groups;
}

const isQuestionList = (v: unknown): v is unknown[] => Array.isArray(v);

/**
 * A stored or received assessment when it is an object with a `questions` list, else null. Each
 * question is read tolerantly: a record without a text id gets its position as id, texts that are
 * not texts count as absent, and lists keep only their texts (pairs only their complete pairs), so
 * a malformed question falls back to the kind it can still be shown in.
 */
export function readAssessment(value: unknown): GeneratedAssessment | null {
  if (!isRecord(value) || !isQuestionList(value.questions)) return null;
  const questions: Question[] = [];
  value.questions.forEach((raw, i) => {
    if (!isRecord(raw)) return;
    const text = (v: unknown) => (typeof v === "string" ? v : null);
    const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : null);
    const id = typeof raw.id === "string" && raw.id.trim() !== "" ? raw.id : typeof raw.id === "number" ? String(raw.id) : `q${i + 1}`;
    questions.push({
      id,
      type: text(raw.type) ?? "",
      prompt: text(raw.prompt) ?? "",
      choices: texts(raw.choices),
      correct: text(raw.correct),
      answers: texts(raw.answers),
      pairs: Array.isArray(raw.pairs)
        ? raw.pairs.filter((p): p is { left: string; right: string } => isRecord(p) && typeof p.left === "string" && typeof p.right === "string")
        : null,
      difficulty: text(raw.difficulty),
      concept: text(raw.concept),
      rationale: text(raw.rationale),
    });
  });
  return { title: typeof value.title === "string" ? value.title : "", questions };
}

function parse(text: unknown): unknown {
  if (typeof text !== "string") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** A stored payload as an assessment, or null when it is not usable. */
export function parsePayload(payloadJson: unknown): GeneratedAssessment | null {
  return readAssessment(parse(payloadJson));
}

/** A stored grading report, or null when it cannot be read. */
export function parseReport(reportJson: unknown): GradingReport | null {
  const v = parse(reportJson);
  if (!isRecord(v)) return null;
  const score = typeof v.score === "number" && Number.isFinite(v.score) ? v.score : 0;
  const feedback: QuestionFeedback[] = Array.isArray(v.feedback)
    ? v.feedback.filter((f): f is QuestionFeedback => isRecord(f) && typeof f.question_id === "string")
    : [];
  return { score, feedback, comprehension_summary: typeof v.comprehension_summary === "string" ? v.comprehension_summary : "" };
}

/** Stored answers as a map from question id to value; anything unreadable is an empty map. */
export function parseAnswers(answersJson: unknown): Record<string, AnswerValue> {
  const v = parse(answersJson);
  if (!isRecord(v)) return {};
  const out: Record<string, AnswerValue> = {};
  for (const [id, value] of Object.entries(v)) {
    if (typeof value === "string") out[id] = value;
    else if (Array.isArray(value)) out[id] = value.map((x) => (typeof x === "string" ? x : ""));
    else if (isRecord(value)) {
      const map: Record<string, string> = {};
      for (const [k, x] of Object.entries(value)) if (typeof x === "string") map[k] = x;
      out[id] = map;
    }
  }
  return out;
}

/** The number of questions of a stored payload, 0 when it cannot be parsed. */
export function payloadQuestionCount(payloadJson: unknown): number {
  return parsePayload(payloadJson)?.questions.length ?? 0;
}

/** The latest attempt of each assessment, by greatest `completed_at`. */
export function latestAttempts(metrics: readonly AssessmentMetric[]): Map<string, AssessmentMetric> {
  const latest = new Map<string, AssessmentMetric>();
  for (const m of metrics) {
    const seen = latest.get(m.assessment_id);
    if (!seen || m.completed_at > seen.completed_at) latest.set(m.assessment_id, m);
  }
  return latest;
}

const percent = (score: number) => Math.round(score * 100);

/** The prior-performance text for a material's next assessment, or null without attempts. */
export function priorPerformance(
  assessments: readonly Assessment[],
  metrics: readonly AssessmentMetric[],
  materialId: string,
): string | null {
  const latest = latestAttempts(metrics);
  const lines: string[] = [];
  for (const a of assessments) {
    if (a.material_id !== materialId) continue;
    const attempt = latest.get(a.id);
    if (!attempt) continue;
    let detail = "";
    const report = parseReport(attempt.report_json);
    if (report) {
      if (report.comprehension_summary.trim() !== "") detail = ` — ${report.comprehension_summary}`;
      else {
        const missed = report.feedback.filter((f) => f.correct === false).slice(0, 3).map((f) => f.explanation);
        if (missed.length > 0) detail = ` — struggled with: ${missed.join("; ")}`;
      }
    }
    lines.push(`• ${formatDate(attempt.completed_at)}: scored ${percent(attempt.score)}%${detail}`);
  }
  if (lines.length === 0) return null;
  return `The student has taken ${lines.length} previous assessment(s) on this material:\n${lines.join("\n")}`;
}

export interface ScoreStats {
  taken: number;
  average: number;
  best: number;
  trend: "first" | "up" | "down" | "steady";
}

const mean = (xs: number[]) => xs.reduce((s, x) => s + x, 0) / xs.length;

/** Average, best and recent form of the attempts in scope; null without attempts. */
export function scoreStats(attempts: readonly AssessmentMetric[]): ScoreStats | null {
  if (attempts.length === 0) return null;
  const scores = attempts.map((m) => m.score);
  const newest = attempts.slice().sort((a, b) => b.completed_at - a.completed_at).map((m) => m.score);
  let trend: ScoreStats["trend"] = "first";
  if (newest.length > 3) {
    const recent = mean(newest.slice(0, 3));
    const prior = mean(newest.slice(3));
    trend = recent > prior ? "up" : recent < prior ? "down" : "steady";
  }
  return { taken: attempts.length, average: mean(scores), best: Math.max(...scores), trend };
}

export type Band = "good" | "mid" | "low";

export function scoreBand(score: number): Band {
  return score >= 0.7 ? "good" : score >= 0.4 ? "mid" : "low";
}

export function scoreHeadline(score: number): string {
  if (score >= 0.9) return "Outstanding";
  if (score >= 0.75) return "Strong work";
  if (score >= 0.6) return "Solid, with gaps";
  if (score >= 0.4) return "Getting there";
  return "Worth another pass";
}

export function feedbackFor(report: GradingReport | null | undefined, question: Question): QuestionFeedback | undefined {
  return report?.feedback.find((f) => f.question_id === question.id);
}

/** The questions counted by verdict. */
export function verdictTally(questions: readonly Question[], report: GradingReport | null | undefined) {
  const tally = { correct: 0, partial: 0, incorrect: 0 };
  for (const q of questions) tally[verdictOf(feedbackFor(report, q))]++;
  return tally;
}

export interface TopicRow {
  topic: string;
  count: number;
  share: number;
}

/** Topics from the weakest share up (ties keep first-seen order); empty with fewer than two topics. */
export function topicBreakdown(questions: readonly Question[], report: GradingReport | null | undefined): TopicRow[] {
  const rows = new Map<string, { count: number; credit: number; order: number }>();
  for (const q of questions) {
    const concept = (q.concept ?? "").trim();
    const topic = concept !== "" ? concept : KIND_LABELS[effectiveKind(q)];
    const row = rows.get(topic) ?? { count: 0, credit: 0, order: rows.size };
    row.count++;
    row.credit += creditOf(feedbackFor(report, q));
    rows.set(topic, row);
  }
  if (rows.size < 2) return [];
  return [...rows.entries()]
    .map(([topic, r]) => ({ topic, count: r.count, share: r.credit / r.count, order: r.order }))
    .sort((a, b) => a.share - b.share || a.order - b.order)
    .map(({ topic, count, share }) => ({ topic, count, share }));
}

/** The title of a history card's material. */
export function materialDisplayName(material: Material | null | undefined): string {
  if (!material) return "Untitled material";
  const title = (material.title ?? "").trim();
  if (title !== "") return title;
  const uri = (material.source_uri ?? "").trim();
  if (uri !== "") {
    const last = uri.split(/[/\\]/).pop() ?? "";
    return last !== "" ? last : uri;
  }
  return `${material.kind} · ${formatDate(material.updated_at)}`;
}
