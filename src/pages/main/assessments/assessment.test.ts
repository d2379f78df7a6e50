import { describe, expect, it } from "vitest";
import type { Assessment, AssessmentMetric, Question } from "../../../lib/bindings";
import {
  groupParagraphs,
  materialDisplayName,
  parseAnswers,
  parsePayload,
  parseReport,
  priorPerformance,
  questionCount,
  readAssessment,
  scoreBand,
  scoreHeadline,
  scoreStats,
  topicBreakdown,
} from "./assessment";
import { effectiveKind } from "./questions";

const para = (text: string) => ({ text });
const row = (id: string, material_id: string | null, payload = '{"title":"T","questions":[]}'): Assessment => ({
  id, material_id, kind: "quiz", payload_json: payload, created_at: 0, updated_at: 0, deleted: false, dirty: false,
});
const metric = (assessment_id: string, score: number, completed_at: number, report: unknown = null): AssessmentMetric => ({
  id: `${assessment_id}-${completed_at}`, assessment_id, score, completed_at, updated_at: 0, deleted: false, dirty: false,
  report_json: report === null ? null : typeof report === "string" ? report : JSON.stringify(report), answers_json: null,
});

describe("questionCount", () => {
  it.each([
    ["", 8],
    ["  ", 8],
    ["abc", 8],
    ["0", 1],
    ["-3", 1],
    ["1", 1],
    ["12", 12],
    ["20", 20],
    ["21", 20],
    ["250", 20],
    ["7.6", 8],
    [5, 5],
  ])("%j -> %i", (field, n) => {
    expect(questionCount(field)).toBe(n);
  });
});

describe("groupParagraphs", () => {
  it("sends 45 distinct paragraphs as 15 groups of three", () => {
    const texts = Array.from({ length: 45 }, (_, i) => `p${i}`);
    const groups = groupParagraphs(texts.map(para));
    expect(groups).toHaveLength(15);
    expect(groups[0]).toBe("p0\n\np1\n\np2");
    expect(groups[14]).toBe("p42\n\np43\n\np44");
  });
  it("sends 20 paragraphs one by one, once each, trimmed", () => {
    const texts = Array.from({ length: 20 }, (_, i) => ` p${i} `);
    expect(groupParagraphs([...texts, " p3", "", "   "].map(para))).toEqual(texts.map((t) => t.trim()));
  });
  it("puts the rest in the last group", () => {
    const groups = groupParagraphs(Array.from({ length: 21 }, (_, i) => para(`p${i}`)));
    expect(groups).toHaveLength(11);
    expect(groups[10]).toBe("p20");
  });
  it("has nothing for blank paragraphs or malformed rows", () => {
    expect(groupParagraphs([para(" "), para(""), { text: 5 } as never, null as never])).toEqual([]);
  });
});

describe("stored records", () => {
  it.each([
    ["not JSON", "{oops", null],
    ["no questions list", '{"title":"x"}', null],
    ["questions not a list", '{"questions":{}}', null],
    ["a list", "[1,2]", null],
    ["null", null, null],
  ])("a payload that is %s is not usable", (_name, payload, expected) => {
    expect(parsePayload(payload)).toBe(expected);
  });

  it("reads malformed questions so that they fall back to the kind they can be shown in", () => {
    const a = readAssessment({
      title: 7,
      questions: [
        { id: "a", type: "multiple_choice", prompt: "One choice", choices: ["only", 3, null] },
        { id: "b", type: "matching", prompt: "Pairs", pairs: [{ left: "x" }, { left: "y", right: "z" }, "bad"] },
        { type: "ordering", prompt: 5, answers: "a,b" },
        "not a record",
        { id: 9, type: null, prompt: "Choices", choices: ["x", "y"] },
      ],
    })!;
    expect(a.title).toBe("");
    expect(a.questions.map((q) => q.id)).toEqual(["a", "b", "q3", "9"]);
    expect(a.questions.map(effectiveKind)).toEqual(["short", "short", "short", "mcq"]);
    expect(a.questions[1].pairs).toEqual([{ left: "y", right: "z" }]);
    expect(a.questions[2].prompt).toBe("");
  });

  it("reads reports and answers tolerantly", () => {
    expect(parseReport("nope")).toBeNull();
    expect(parseReport('{"feedback":[{"question_id":"a","correct":true,"explanation":""},{"x":1}]}')).toEqual({
      score: 0, feedback: [{ question_id: "a", correct: true, explanation: "" }], comprehension_summary: "",
    });
    expect(parseAnswers("[1]")).toEqual({});
    expect(parseAnswers(null)).toEqual({});
    expect(parseAnswers('{"a":"x","b":["1",2],"c":{"l":"r","n":3},"d":5}')).toEqual({ a: "x", b: ["1", ""], c: { l: "r" } });
  });
});

describe("priorPerformance", () => {
  const assessments = [row("a3", "m"), row("a2", "other"), row("a1", "m"), row("a0", "m")];
  it("describes the latest attempt of each past assessment of the material, newest first", () => {
    const when = Date.UTC(2026, 2, 14, 12);
    const metrics = [
      metric("a3", 0.5, when, { score: 0.5, comprehension_summary: "Knows the basics", feedback: [] }),
      metric("a3", 0.9, when - 10),
      metric("a1", 0.254, when, {
        score: 0.25, comprehension_summary: "",
        feedback: [1, 2, 3, 4].map((i) => ({ question_id: `q${i}`, correct: false, explanation: `miss ${i}` })),
      }),
      metric("a2", 1, when),
    ];
    const text = priorPerformance(assessments, metrics, "m")!;
    const [head, ...lines] = text.split("\n");
    expect(head).toBe("The student has taken 2 previous assessment(s) on this material:");
    expect(lines).toEqual([
      "• 14 Mar '26: scored 50% — Knows the basics",
      "• 14 Mar '26: scored 25% — struggled with: miss 1; miss 2; miss 3",
    ]);
  });
  it("has no detail for an unreadable report and is null without attempts", () => {
    expect(priorPerformance(assessments, [metric("a0", 1, Date.UTC(2026, 0, 1, 12), "{bad")], "m")).toBe(
      "The student has taken 1 previous assessment(s) on this material:\n• 1 Jan '26: scored 100%",
    );
    expect(priorPerformance(assessments, [], "m")).toBeNull();
  });
});

describe("scores", () => {
  it.each([
    [[0.5, 0.7, 0.9], "first"],
    [[0.9, 0.9, 0.9, 0.5], "up"],
    [[0.2, 0.2, 0.2, 0.5, 0.9], "down"],
    [[0.5, 0.5, 0.5, 0.5], "steady"],
  ])("recent form of %j (newest first)", (scores, trend) => {
    const stats = scoreStats(scores.map((s, i) => metric("a", s, 100 - i)))!;
    expect(stats.trend).toBe(trend);
    expect(stats.taken).toBe(scores.length);
    expect(stats.best).toBe(Math.max(...scores));
  });
  it("has no statistics without attempts", () => {
    expect(scoreStats([])).toBeNull();
  });
  it.each([
    [0.95, "good", "Outstanding"],
    [0.9, "good", "Outstanding"],
    [0.75, "good", "Strong work"],
    [0.7, "good", "Solid, with gaps"],
    [0.6, "mid", "Solid, with gaps"],
    [0.4, "mid", "Getting there"],
    [0.39, "low", "Worth another pass"],
  ])("score %d", (score, band, headline) => {
    expect(scoreBand(score)).toBe(band);
    expect(scoreHeadline(score)).toBe(headline);
  });
});

describe("topicBreakdown", () => {
  const q = (id: string, concept: string | null, type = "short"): Question => ({ id, type, prompt: "p", concept });
  const fb = (question_id: string, credit: number) => ({ question_id, correct: credit === 1, credit, explanation: "" });
  it("lists topics from the weakest up, ties in first-seen order, kind label without a concept", () => {
    const questions = [q("1", " Light "), q("2", "Light"), q("3", null), q("4", "Water"), q("5", "Air")];
    const report = { score: 0, comprehension_summary: "", feedback: [fb("1", 1), fb("2", 0), fb("3", 0.5), fb("4", 1), fb("5", 0.5)] };
    expect(topicBreakdown(questions, report)).toEqual([
      { topic: "Light", count: 2, share: 0.5 },
      { topic: "Short answer", count: 1, share: 0.5 },
      { topic: "Air", count: 1, share: 0.5 },
      { topic: "Water", count: 1, share: 1 },
    ]);
  });
  it("shows nothing with fewer than two topics", () => {
    expect(topicBreakdown([q("1", "Light"), q("2", "Light")], null)).toEqual([]);
  });
});

describe("materialDisplayName", () => {
  const m = (fields: object) => ({ id: "m", kind: "pdf", title: null, source_uri: null, content_hash: null, source: "system", created_at: 0, updated_at: Date.UTC(2026, 4, 2, 12), deleted: false, dirty: false, ...fields });
  it.each([
    [m({ title: "  Biology  " }), "Biology"],
    [m({ title: " ", source_uri: "C:\\Users\\me\\notes.pdf" }), "notes.pdf"],
    [m({ source_uri: "https://example.org/" }), "https://example.org/"],
    [m({}), "pdf · 2 May '26"],
    [undefined, "Untitled material"],
  ])("%#", (material, name) => {
    expect(materialDisplayName(material as never)).toBe(name);
  });
});
