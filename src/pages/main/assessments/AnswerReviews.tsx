// A marked question's answer beside the correct one, by the question's kind.

import { ArrowRight, Check, Minus, X } from "lucide-react";
import type { Question } from "../../../lib/bindings";
import { InlineMarkdown, Markdown } from "../../../lib/markdown/Markdown";
import {
  blankCount,
  choiceLetter,
  clozePieces,
  displayChoices,
  effectiveKind,
  expectedChoices,
  sameAnswer,
  startingOrder,
  type AnswerValue,
} from "./questions";

type ChoiceState = "hit" | "missed" | "wrong" | "idle";

export function AnswerReview({ question, value }: { question: Question; value: AnswerValue | undefined }) {
  switch (effectiveKind(question)) {
    case "mcq":
    case "tf":
    case "multi":
      return <ChoiceReview question={question} value={value} />;
    case "cloze":
      return <ClozeReview question={question} value={value} />;
    case "matching":
      return <MatchingReview question={question} value={value} />;
    case "ordering":
      return <OrderingReview question={question} value={value} />;
    default:
      return <ShortAnswerReview question={question} value={value} />;
  }
}

export function ChoiceReview({ question, value }: { question: Question; value: AnswerValue | undefined }) {
  const choices = displayChoices(question);
  const expected = expectedChoices(question);
  const multi = effectiveKind(question) === "multi";
  const chosen = multi ? (Array.isArray(value) ? value : []) : typeof value === "string" ? [value] : [];
  return (
    <ul className="rvopts">
      {choices.map((choice, i) => {
        const correct = expected.some((e) => e === choice || sameAnswer(e, choice));
        const picked = chosen.includes(choice);
        const state: ChoiceState = picked ? (correct ? "hit" : "wrong") : correct ? "missed" : "idle";
        return (
          <li key={i} className={`rvopt is-${state}`}>
            <span className="rvopt__mark" aria-hidden="true">
              {state === "hit" || state === "missed" ? <Check size={14} /> : state === "wrong" ? <X size={14} /> : <Minus size={14} />}
            </span>
            <span className="rvopt__key">{choiceLetter(i)}</span>
            <span className="rvopt__text">
              <InlineMarkdown text={choice} />
            </span>
            {(state === "hit" || state === "wrong") && <span className="rvopt__tag">Your answer</span>}
            {state === "missed" && <span className="rvopt__tag">Missed</span>}
          </li>
        );
      })}
    </ul>
  );
}

export function ClozeReview({ question, value }: { question: Question; value: AnswerValue | undefined }) {
  const prompt = question.prompt ?? "";
  const pieces = clozePieces(prompt);
  const answers = question.answers ?? [];
  const n = pieces.length - 1;
  return (
    <div className="rvcloze">
      <p className="rvcloze__text">
        {pieces.map((piece, i) => {
          const typed = Array.isArray(value) && typeof value[i] === "string" ? value[i] : "";
          const expected = answers[i];
          const state = typeof expected === "string" && sameAnswer(typed, expected) ? "hit" : typed.trim() !== "" ? "miss" : "empty";
          return (
            <span key={i}>
              <InlineMarkdown text={piece} />
              {i < n && (
                <>
                  <span className={`rvblank is-${state}`}>{typed.trim() !== "" ? typed : "blank"}</span>
                  {state !== "hit" && typeof expected === "string" && <span className="rvblank__expected">{expected}</span>}
                </>
              )}
            </span>
          );
        })}
      </p>
      {blankCount(prompt) > answers.length && <p className="rvnote">Some blanks have no recorded answer.</p>}
    </div>
  );
}

export function MatchingReview({ question, value }: { question: Question; value: AnswerValue | undefined }) {
  const map = value && typeof value === "object" && !Array.isArray(value) ? value : {};
  return (
    <ul className="rvmatch">
      {(question.pairs ?? []).map((pair, i) => {
        const chosen = map[pair.left] ?? "";
        const hit = sameAnswer(chosen, pair.right);
        return (
          <li key={i} className={`rvmatch__row is-${hit ? "hit" : "miss"}`}>
            <span className="rvmatch__mark" aria-hidden="true">
              {hit ? <Check size={14} /> : <X size={14} />}
            </span>
            <InlineMarkdown text={pair.left} />
            <ArrowRight size={14} aria-hidden="true" />
            <span className="rvmatch__chosen">{chosen.trim() !== "" ? <InlineMarkdown text={chosen} /> : "—"}</span>
            {!hit && (
              <span className="rvmatch__correct">
                <InlineMarkdown text={pair.right} />
              </span>
            )}
          </li>
        );
      })}
    </ul>
  );
}

export function OrderingReview({ question, value }: { question: Question; value: AnswerValue | undefined }) {
  const answers = question.answers ?? [];
  const start = startingOrder(question);
  const order = Array.isArray(value) && value.length === start.length ? value : start;
  const allHit = order.every((item, i) => item === answers[i]);
  return (
    <div className="rvorder">
      <ol>
        {order.map((item, i) => (
          <li key={i} className={`rvorder__row is-${item === answers[i] ? "hit" : "miss"}`}>
            <InlineMarkdown text={item} />
          </li>
        ))}
      </ol>
      {!allHit && (
        <>
          <p className="rvorder__heading">Correct order</p>
          <ol className="rvorder__correct">
            {answers.map((item, i) => (
              <li key={i}>
                <InlineMarkdown text={item} />
              </li>
            ))}
          </ol>
        </>
      )}
    </div>
  );
}

export function ShortAnswerReview({ question, value }: { question: Question; value: AnswerValue | undefined }) {
  const text = typeof value === "string" ? value.trim() : "";
  return (
    <div className="rvshort">
      <p className="rvshort__label">Your answer</p>
      <p className="rvshort__mine">{text !== "" ? text : "You left this blank."}</p>
      {typeof question.correct === "string" && (
        <>
          <p className="rvshort__label">Model answer</p>
          <Markdown text={question.correct} className="rvshort__text md--qtext" />
        </>
      )}
    </div>
  );
}
