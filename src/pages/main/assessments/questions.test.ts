import { describe, expect, it } from "vitest";
import type { Question, QuestionFeedback } from "../../../lib/bindings";
import {
  creditOf,
  difficultyBadge,
  displayChoices,
  editBlank,
  effectiveKind,
  encodeAnswer,
  expectedChoices,
  fnv1a,
  isAnswered,
  matchingBank,
  moveItem,
  mulberry32,
  normalizeKind,
  questionPreview,
  sameAnswer,
  seededShuffle,
  startingOrder,
  toggleChoice,
  verdictOf,
} from "./questions";

const q = (fields: Partial<Question>): Question => ({ id: "q1", type: "", prompt: "", ...fields });
const fb = (fields: Partial<QuestionFeedback>): QuestionFeedback => ({
  question_id: "q1",
  correct: false,
  explanation: "",
  ...fields,
});

describe("normalizeKind", () => {
  it.each([
    ["True_False", "tf"],
    ["boolean", "tf"],
    ["short answer", "short"],
    ["free-response", "short"],
    ["text", "short"],
    ["Match", "matching"],
    ["sequencing", "ordering"],
    ["fill_in_the_blank", "cloze"],
    ["BLANK", "cloze"],
    ["multiple-select", "multi"],
    ["checkbox", "multi"],
    ["multiple_choice", "mcq"],
    ["essay", "mcq"],
    ["", "mcq"],
    [undefined, "mcq"],
  ])("%s -> %s", (type, kind) => {
    expect(normalizeKind(type)).toBe(kind);
  });
});

describe("effectiveKind and displayChoices", () => {
  it.each([
    ["mcq with one choice is a short answer", q({ type: "multiple_choice", choices: ["only"] }), "short"],
    ["mcq with two choices stays", q({ type: "mcq", choices: ["a", "b"] }), "mcq"],
    ["blank choices do not count", q({ type: "multi", choices: ["a", "  ", ""] }), "short"],
    ["true/false always stays", q({ type: "true_false" }), "tf"],
    ["matching needs two pairs", q({ type: "matching", pairs: [{ left: "a", right: "b" }] }), "short"],
    ["ordering needs two answers", q({ type: "ordering", answers: ["x"] }), "short"],
    ["cloze without a double underscore", q({ type: "fill_blank", prompt: "A _ b", answers: ["x"] }), "short"],
    ["cloze without answers", q({ type: "cloze", prompt: "A __ b" }), "short"],
    ["cloze with blank and answer", q({ type: "cloze", prompt: "A ___ b", answers: ["x"] }), "cloze"],
  ])("%s", (_name, question, kind) => {
    expect(effectiveKind(question)).toBe(kind);
  });

  it("offers True and False to a true/false question without choices", () => {
    expect(displayChoices(q({ type: "true_false" }))).toEqual(["True", "False"]);
    expect(displayChoices(q({ type: "tf", choices: ["Yes", "No"] }))).toEqual(["Yes", "No"]);
  });
});

describe("seededShuffle", () => {
  it("hashes with FNV-1a and draws from Mulberry32", () => {
    expect([fnv1a(""), fnv1a("a"), fnv1a("foobar")]).toEqual([2166136261, 0xe40c292c, 0xbf9cf968]);
    const random = mulberry32(1);
    expect(random()).toBeCloseTo(0.6270739405881613, 15);
    expect(random()).toBeCloseTo(0.002735721180215478, 15);
  });

  it.each([
    ["q1:bank", ["A", "C", "E", "D", "B"]],
    ["q1:order", ["E", "B", "D", "A", "C"]],
    ["q7:order", ["C", "A", "B", "D", "E"]],
    ["x", ["B", "D", "E", "A", "C"]],
  ])("key %s gives a fixed order", (key, expected) => {
    expect(seededShuffle(["A", "B", "C", "D", "E"], key)).toEqual(expected);
  });

  it("never gives back the input order of two or more items", () => {
    for (let i = 0; i < 200; i++) {
      expect(seededShuffle(["one", "two"], `k${i}`)).toEqual(["two", "one"]);
    }
  });

  it.each([
    [["a", "a", "b"]],
    [["a", "b", "a"]],
    [["x", "x", "y", "y"]],
    [["1", "2", "2", "3", "3"]],
  ])("keeps an ordering question with repeated items %j answerable", (answers) => {
    for (let i = 0; i < 100; i++) {
      const question = q({ id: `dup${i}`, type: "ordering", answers });
      const start = startingOrder(question);
      // The start never reads as the correct order, so giving the correct order counts as an answer.
      expect(start).not.toEqual(answers);
      expect(start.slice().sort()).toEqual(answers.slice().sort());
      expect(isAnswered(question, answers)).toBe(true);
    }
  });

  it("treats items that all read the same as nothing to order, once they are given", () => {
    const question = q({ type: "ordering", answers: ["same", "same"] });
    expect(isAnswered(question, startingOrder(question))).toBe(true);
    expect(isAnswered(question, undefined)).toBe(false);
  });

  it("shows the same bank and start every time", () => {
    const question = q({
      id: "m",
      type: "matching",
      pairs: [
        { left: "1", right: "one" },
        { left: "2", right: "two" },
        { left: "3", right: "three" },
      ],
    });
    expect(matchingBank(question)).toEqual(matchingBank({ ...question }));
    expect(matchingBank(question)).not.toEqual(["one", "two", "three"]);
  });
});

describe("isAnswered", () => {
  const ordering = q({ id: "o", type: "ordering", answers: ["first", "second", "third"] });
  it.each([
    ["no value", q({ type: "short" }), undefined, false],
    ["blank text", q({ type: "short" }), "   ", false],
    ["text", q({ type: "short" }), "x", true],
    ["empty list", q({ type: "multi", choices: ["a", "b"] }), [], false],
    ["list", q({ type: "multi", choices: ["a", "b"] }), ["a"], true],
    ["map of blanks", q({ type: "matching", pairs: [{ left: "a", right: "b" }, { left: "c", right: "d" }] }), { a: " " }, false],
    ["map with one value", q({ type: "matching", pairs: [{ left: "a", right: "b" }, { left: "c", right: "d" }] }), { a: "b" }, true],
    ["unmoved ordering", ordering, startingOrder(ordering), false],
    ["ordering of the wrong length", ordering, ["first"], false],
    ["moved ordering", ordering, moveItem(startingOrder(ordering), 0, 2), true],
  ])("%s", (_name, question, value, expected) => {
    expect(isAnswered(question, value as never)).toBe(expected);
  });
});

describe("encodeAnswer", () => {
  const matching = q({
    type: "matching",
    pairs: [
      { left: "H2O", right: "water" },
      { left: "NaCl", right: "salt" },
    ],
  });
  it.each([
    ["no value", q({ type: "short" }), undefined, ""],
    ["matching, first pair only", matching, { H2O: " water " }, "H2O -> water"],
    ["matching in the pairs' order", matching, { NaCl: "salt", H2O: "water" }, "H2O -> water | NaCl -> salt"],
    ["multi", q({ type: "multi", choices: ["a", "b", "c"] }), ["a", "c"], "a | c"],
    ["cloze with an empty first blank", q({ type: "cloze", prompt: "__ and __", answers: ["x", "y"] }), ["", " Y "], " Y "],
    ["short is trimmed", q({ type: "short" }), "  answer  ", "answer"],
    ["map of another kind", q({ type: "short" }), { a: "1", b: "", c: "3" }, "1 | 3"],
  ])("%s", (_name, question, value, expected) => {
    expect(encodeAnswer(question, value as never)).toBe(expected);
  });
});

describe("expected answers, loose equality and marks", () => {
  it("reads multi answers from answers, else from correct", () => {
    expect(expectedChoices(q({ type: "multi", choices: ["a", "b"], answers: [] }))).toEqual([]);
    expect(expectedChoices(q({ type: "multi", choices: ["a", "b"], correct: "a |  | b " }))).toEqual(["a", "b"]);
    expect(expectedChoices(q({ type: "mcq", choices: ["a", "b"], correct: "b" }))).toEqual(["b"]);
    expect(expectedChoices(q({ type: "mcq", choices: ["a", "b"] }))).toEqual([]);
  });

  it.each([
    ["  Paris ", "paris.", true],
    ["(New)   York!", "new york", true],
    ["", "", false],
    ["?!", "", false],
    ["Lyon", "Paris", false],
  ])("sameAnswer(%j, %j) = %s", (a, b, expected) => {
    expect(sameAnswer(a, b)).toBe(expected);
  });

  it.each([
    ["no feedback", undefined, 0, "incorrect"],
    ["correct without credit", fb({ correct: true }), 1, "correct"],
    ["incorrect without credit", fb({ correct: false, credit: null }), 0, "incorrect"],
    ["half credit", fb({ correct: false, credit: 0.5 }), 0.5, "partial"],
    ["full credit, not correct", fb({ correct: false, credit: 1 }), 1, "partial"],
    ["credit above 1 is clamped", fb({ correct: true, credit: 3 }), 1, "correct"],
    ["negative credit", fb({ correct: false, credit: -1 }), 0, "incorrect"],
  ])("%s", (_name, feedback, credit, verdict) => {
    expect(creditOf(feedback)).toBe(credit);
    expect(verdictOf(feedback)).toBe(verdict);
  });

  it("shows only the three difficulties", () => {
    expect(difficultyBadge("HARD")).toEqual({ label: "Hard", className: "qbadge qbadge--hard" });
    expect(difficultyBadge("expert")).toBeNull();
    expect(difficultyBadge(null)).toBeNull();
  });
});

describe("questionPreview", () => {
  it.each([
    ["Solve $x^2$ and $$y$$", "Solve x^2 and y"],
    ["\\(a\\) plus \\[b\\]", "a plus b"],
    ["The ___ is _very_ **hot**", "The ____ is very hot"],
    ["# Heading\n> quote `code`", "Heading quote code"],
    ["x".repeat(88), "x".repeat(88)],
    ["x".repeat(89), `${"x".repeat(87)}…`],
  ])("%j", (prompt, preview) => {
    expect(questionPreview(prompt)).toBe(preview);
  });
});

describe("answer edits", () => {
  it("creates the blank list at its full length on the first edit", () => {
    expect(editBlank(undefined, 3, 1, "b")).toEqual(["", "b", ""]);
    expect(editBlank(["a", "b", "c"], 3, 2, "z")).toEqual(["a", "b", "z"]);
  });

  it("keeps multi choices in shown order", () => {
    const shown = ["a", "b", "c"];
    expect(toggleChoice(shown, toggleChoice(shown, undefined, "c"), "a")).toEqual(["a", "c"]);
    expect(toggleChoice(shown, ["a", "c"], "a")).toEqual(["c"]);
  });

  it("moves an item to the target's place", () => {
    expect(moveItem(["a", "b", "c", "d"], 0, 2)).toEqual(["b", "c", "a", "d"]);
    expect(moveItem(["a", "b", "c", "d"], 3, 0)).toEqual(["d", "a", "b", "c"]);
    expect(moveItem(["a", "b"], 5, 0)).toEqual(["a", "b"]);
  });
});
