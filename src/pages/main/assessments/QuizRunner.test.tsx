// The quiz's keys: picking by letter and digit, moving on, and keys left to the fields.

import { useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { GeneratedAssessment } from "../../../lib/bindings";
import type { AnswerValue } from "./questions";
import { QuizRunner, openingAnswers } from "./QuizRunner";

const QUIZ: GeneratedAssessment = {
  title: "Keys",
  questions: [
    { id: "a", type: "mcq", prompt: "Pick one", choices: ["first", "second"] },
    { id: "b", type: "multi", prompt: "Pick some", choices: ["x", "y", "z"] },
    { id: "c", type: "short", prompt: "Say it" },
    { id: "d", type: "ordering", prompt: "Order", answers: ["1", "2", "3"] },
  ],
};
let latest: Record<string, AnswerValue> = {};

function Harness() {
  const [answers, setAnswers] = useState<Record<string, AnswerValue>>(() => openingAnswers(QUIZ));
  latest = answers;
  return (
    <QuizRunner
      assessment={QUIZ}
      answers={answers}
      onAnswer={(id, v) => setAnswers((a) => ({ ...a, [id]: v }))}
      onSubmit={() => {}}
      onExit={() => {}}
      marking={false}
      error={null}
    />
  );
}

const press = (key: string, init: object = {}, target: Element | Window = window) => fireEvent.keyDown(target, { key, ...init });

afterEach(cleanup);

describe("QuizRunner keys", () => {
  it("picks, toggles, moves and leaves the fields their keys", () => {
    render(<Harness />);
    expect(Object.keys(latest)).toEqual(["d"]);
    press("ArrowLeft");
    expect(screen.getByText("Question 1 of 4 · 0 answered")).toBeTruthy();
    press("c");
    press("3");
    expect(latest.a).toBeUndefined();
    press("a", { ctrlKey: true });
    expect(latest.a).toBeUndefined();
    press("B");
    expect(latest.a).toBe("second");
    press("ArrowRight");
    press("3");
    press("a");
    press("3");
    expect(latest.b).toEqual(["x"]);
    press("Enter");
    const field = screen.getByLabelText("Your answer");
    press("a", {}, field);
    expect(latest.c).toBeUndefined();
    press("Enter", {}, field);
    expect(screen.getByText(/Question 3 of 4/)).toBeTruthy();
    press("ArrowRight");
    expect(screen.getByText(/Question 4 of 4/)).toBeTruthy();
    press("Enter");
    expect(screen.getByText("2 of 4 answered — 2 still blank.")).toBeTruthy();
    expect(screen.getByText("Blank answers are marked as incorrect. You can still submit — or go back and finish them.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Question 3, not answered" }));
    expect(screen.getByText(/Question 3 of 4/)).toBeTruthy();
  });
});
