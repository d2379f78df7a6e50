// Taking a quiz: one question at a time, keys to move and pick, and the submit screen.

import { useEffect, useRef, useState } from "react";
import { ArrowLeft, ArrowRight, ListChecks, X } from "lucide-react";
import type { GeneratedAssessment, Question } from "../../../lib/bindings";
import { KIND_HINTS, choiceLetter, displayChoices, effectiveKind, isAnswered, startingOrder, toggleChoice, type AnswerValue } from "./questions";
import { QuestionBadges, QuestionInput, QuestionPrompt } from "./QuestionInputs";

export interface QuizRunnerProps {
  assessment: GeneratedAssessment;
  answers: Record<string, AnswerValue>;
  onAnswer: (questionId: string, value: AnswerValue) => void;
  onSubmit: () => void;
  onExit: () => void;
  marking: boolean;
  error: string | null;
}

/** The answers a quiz opens with: each ordering question without an answer gets its starting order. */
export function openingAnswers(assessment: GeneratedAssessment, answers: Record<string, AnswerValue> = {}): Record<string, AnswerValue> {
  const out = { ...answers };
  for (const q of assessment.questions) {
    if (effectiveKind(q) === "ordering" && out[q.id] === undefined) out[q.id] = startingOrder(q);
  }
  return out;
}

const isChoiceKind = (q: Question) => {
  const k = effectiveKind(q);
  return k === "mcq" || k === "tf" || k === "multi";
};

export function QuizRunner({ assessment, answers, onAnswer, onSubmit, onExit, marking, error }: QuizRunnerProps) {
  const questions = assessment.questions;
  const n = questions.length;
  const [index, setIndex] = useState(0);
  const [screen, setScreen] = useState<"question" | "submit">("question");
  const body = useRef<HTMLDivElement>(null);
  const answered = questions.filter((q) => isAnswered(q, answers[q.id])).length;
  const question = questions[Math.min(index, n - 1)];

  useEffect(() => {
    if (screen === "question") body.current?.focus({ preventScroll: true });
  }, [index, screen]);

  const next = () => {
    if (index + 1 >= n) setScreen("submit");
    else setIndex(index + 1);
  };
  const previous = () => {
    if (index > 0) setIndex(index - 1);
  };
  const go = (i: number) => {
    setIndex(i);
    setScreen("question");
  };

  const state = useRef({ next, previous, question, screen, answers });
  state.current = { next, previous, question, screen, answers };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const s = state.current;
      if (s.screen !== "question" || !s.question) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement)) {
        if (e.key === "Enter" && !(target instanceof HTMLTextAreaElement)) {
          e.preventDefault();
          s.next();
        }
        return;
      }
      if (target?.closest('[role="listbox"], .mpick, .qmatch__picker')) return;
      if (e.metaKey || e.ctrlKey || e.altKey) return;
      // A focused button answers Enter and Space itself.
      if (target?.closest("button") && (e.key === "Enter" || e.key === " ")) return;
      if (e.key === "ArrowRight" || e.key === "Enter") {
        e.preventDefault();
        s.next();
        return;
      }
      if (e.key === "ArrowLeft") {
        e.preventDefault();
        s.previous();
        return;
      }
      if (!isChoiceKind(s.question)) return;
      let position = -1;
      if (/^[1-9]$/.test(e.key)) position = Number(e.key) - 1;
      else if (/^[a-z]$/i.test(e.key)) position = e.key.toUpperCase().charCodeAt(0) - 65;
      const choices = displayChoices(s.question);
      if (position < 0 || position >= choices.length) return;
      e.preventDefault();
      const choice = choices[position];
      const q = s.question;
      onAnswer(q.id, effectiveKind(q) === "multi" ? toggleChoice(choices, s.answers[q.id], choice) : choice);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onAnswer]);

  const closeButton = (
    <button type="button" className="icon-btn" aria-label="Close quiz" onClick={onExit}>
      <X size={16} />
    </button>
  );

  if (screen === "submit") {
    const blank = n - answered;
    return (
      <section className="quiz quiz--submit" aria-label="Ready to submit">
        <div className="quiz__head">
          <div>
            <h2 className="quiz__title">Ready to submit?</h2>
            <p className="muted">{blank === 0 ? `All ${n} questions answered.` : `${answered} of ${n} answered — ${blank} still blank.`}</p>
          </div>
          {closeButton}
        </div>
        <div className="quiz__grid">
          {questions.map((q, i) => {
            const done = isAnswered(q, answers[q.id]);
            return (
              <button
                key={`${i}:${q.id}`}
                type="button"
                className={`quiz__cell${done ? " is-answered" : ""}`}
                aria-label={`Question ${i + 1}, ${done ? "answered" : "not answered"}`}
                onClick={() => go(i)}
              >
                {i + 1}
              </button>
            );
          })}
        </div>
        {blank > 0 && <p className="quiz__warn">Blank answers are marked as incorrect. You can still submit — or go back and finish them.</p>}
        {error && (
          <p className="quiz__error" role="alert">
            {error}
          </p>
        )}
        <div className="quiz__nav">
          <button type="button" className="btn btn-ghost" onClick={() => setScreen("question")}>
            <ArrowLeft size={15} /> Back to questions
          </button>
          <button type="button" className="btn btn-primary" onClick={onSubmit} disabled={marking}>
            {marking ? "Marking…" : "Submit for marking"}
          </button>
        </div>
      </section>
    );
  }

  if (!question) {
    return (
      <section className="quiz">
        <div className="quiz__head">
          <h2 className="quiz__title">{assessment.title}</h2>
          {closeButton}
        </div>
        <p className="muted">This assessment has no questions.</p>
      </section>
    );
  }

  const kind = effectiveKind(question);
  const hint = KIND_HINTS[kind];
  const last = index === n - 1;
  const choiceCount = isChoiceKind(question) ? displayChoices(question).length : 0;

  return (
    <section className="quiz" aria-label="Quiz">
      <div className="quiz__head">
        <div>
          <h2 className="quiz__title">{assessment.title}</h2>
          <p className="muted quiz__progress">
            Question {index + 1} of {n} · {answered} answered
          </p>
        </div>
        {closeButton}
      </div>
      <div className="quiz__rail">
        {questions.map((q, i) => {
          const done = isAnswered(q, answers[q.id]);
          return (
            <button
              key={`${i}:${q.id}`}
              type="button"
              className={`quiz__tick${i === index ? " is-current" : ""}${done ? " is-answered" : ""}`}
              aria-label={`Question ${i + 1}${done ? ", answered" : ""}`}
              aria-current={i === index ? "step" : undefined}
              onClick={() => go(i)}
            />
          );
        })}
      </div>
      <div className="quiz__body" ref={body} tabIndex={-1}>
        <QuestionBadges question={question} />
        <QuestionPrompt question={question} />
        {hint && <p className="quiz__hint">{hint}</p>}
        <QuestionInput key={`${index}:${question.id}`} question={question} value={answers[question.id]} onChange={(v) => onAnswer(question.id, v)} />
      </div>
      <div className="quiz__nav">
        <button type="button" className="btn btn-ghost" onClick={previous} disabled={index === 0}>
          <ArrowLeft size={15} /> Previous
        </button>
        <span className="quiz__keys muted">
          {choiceCount > 0 && `A–${choiceLetter(choiceCount - 1)} to pick · `}
          <kbd>↵</kbd> {last ? "to review" : "for next"}
        </span>
        <button type="button" className="btn btn-primary" onClick={next}>
          {last ? (
            <>
              <ListChecks size={15} /> Review answers
            </>
          ) : (
            <>
              Next <ArrowRight size={15} />
            </>
          )}
        </button>
      </div>
      {error && (
        <p className="quiz__error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

