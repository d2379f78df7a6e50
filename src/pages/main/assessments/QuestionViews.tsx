// One question on screen: its prompt, the answer control of its kind, and after marking the
// learner's answer beside the correct one.

import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { ArrowDown, ArrowRight, ArrowUp, Ban, Check, ChevronDown, CircleCheck, GripVertical, Lightbulb, Minus, X } from "lucide-react";
import type { GeneratedAssessment, GradingReport, Question, QuestionFeedback } from "../../../lib/bindings";
import { InlineMarkdown, Markdown } from "../../../lib/markdown/Markdown";
import {
  KIND_LABELS,
  VERDICT_LABELS,
  blankCount,
  choiceLetter,
  clozePieces,
  creditOf,
  difficultyBadge,
  displayChoices,
  editBlank,
  effectiveKind,
  expectedChoices,
  matchingBank,
  moveItem,
  questionPreview,
  sameAnswer,
  shownOrder,
  startingOrder,
  toggleChoice,
  verdictOf,
  type AnswerValue,
  type Verdict,
} from "./questions";

export interface QuestionInputProps {
  question: Question;
  value: AnswerValue | undefined;
  onChange: (value: AnswerValue) => void;
}

export function QuestionBadges({ question }: { question: Question }) {
  const badge = difficultyBadge(question.difficulty);
  const concept = (question.concept ?? "").trim();
  return (
    <div className="qbadges">
      <span className="qbadge qbadge--kind">{KIND_LABELS[effectiveKind(question)]}</span>
      {badge && <span className={badge.className}>{badge.label}</span>}
      {concept !== "" && <span className="qbadge qbadge--concept">{concept}</span>}
    </div>
  );
}

export function QuestionPrompt({ question }: { question: Question }) {
  if (effectiveKind(question) === "cloze") return null;
  return <Markdown text={question.prompt} className="qprompt__text md--qtext" />;
}

export function QuestionInput({ question, value, onChange }: QuestionInputProps) {
  switch (effectiveKind(question)) {
    case "mcq":
    case "tf":
      return <ChoiceQuestion question={question} value={value} onChange={onChange} multiple={false} />;
    case "multi":
      return <ChoiceQuestion question={question} value={value} onChange={onChange} multiple />;
    case "cloze":
      return <ClozeQuestion question={question} value={value} onChange={onChange} />;
    case "matching":
      return <MatchingQuestion question={question} value={value} onChange={onChange} />;
    case "ordering":
      return <OrderingQuestion question={question} value={value} onChange={onChange} />;
    default:
      return <ShortAnswerQuestion question={question} value={value} onChange={onChange} />;
  }
}

export function ChoiceQuestion({ question, value, onChange, multiple }: QuestionInputProps & { multiple: boolean }) {
  const choices = displayChoices(question);
  const chosen = multiple ? (Array.isArray(value) ? value : []) : [];
  const tf = effectiveKind(question) === "tf";
  return (
    <fieldset className={`qopts${tf ? " qopts--tf" : ""}`}>
      <legend className="sr-only">{multiple ? "Select all that apply" : "Choose one"}</legend>
      {choices.map((choice, i) => {
        const selected = multiple ? chosen.includes(choice) : value === choice;
        return (
          <label key={i} className={`qopt${selected ? " is-selected" : ""}`}>
            <input
              type={multiple ? "checkbox" : "radio"}
              name={question.id}
              checked={selected}
              onChange={() => onChange(multiple ? toggleChoice(choices, value, choice) : choice)}
            />
            <span className="qopt__key" aria-hidden="true">
              {multiple && selected ? <Check size={14} /> : choiceLetter(i)}
            </span>
            <span className="qopt__text">
              <InlineMarkdown text={choice} />
            </span>
          </label>
        );
      })}
    </fieldset>
  );
}

export function ClozeQuestion({ question, value, onChange }: QuestionInputProps) {
  const pieces = clozePieces(question.prompt ?? "");
  const n = pieces.length - 1;
  return (
    <div className="qcloze">
      {pieces.map((piece, i) => {
        const text = Array.isArray(value) && typeof value[i] === "string" ? value[i] : "";
        return (
          <span key={i}>
            <InlineMarkdown text={piece} />
            {i < n && (
              <input
                type="text"
                className={`qcloze__blank${text.trim() !== "" ? " is-filled" : ""}`}
                size={Math.min(28, Math.max(10, text.length + 2))}
                aria-label={`Blank ${i + 1} of ${n}`}
                autoComplete="off"
                spellCheck={false}
                value={text}
                onChange={(e) => onChange(editBlank(value, n, i, e.target.value))}
              />
            )}
          </span>
        );
      })}
    </div>
  );
}

export function MatchingQuestion({ question, value, onChange }: QuestionInputProps) {
  const pairs = question.pairs ?? [];
  const bank = useMemo(() => matchingBank(question), [question]);
  const map = value && typeof value === "object" && !Array.isArray(value) ? value : {};
  const paired = pairs.filter((p) => (map[p.left] ?? "").trim() !== "").length;
  return (
    <div className="qmatch">
      {pairs.map((pair, i) => {
        const chosen = map[pair.left] ?? "";
        const others = pairs.filter((_, j) => j !== i).map((p) => map[p.left]).filter((v): v is string => typeof v === "string" && v !== "");
        return (
          <div key={i} className={`qmatch__row${chosen.trim() !== "" ? " is-paired" : ""}`}>
            <span className="qmatch__left">
              <InlineMarkdown text={pair.left} />
            </span>
            <span className="qmatch__connector" aria-hidden="true">
              <ArrowRight size={14} />
            </span>
            <MatchPicker
              label={`Match for ${pair.left}`}
              bank={bank}
              chosen={chosen}
              spent={others}
              onChoose={(text) => onChange({ ...map, [pair.left]: text })}
            />
          </div>
        );
      })}
      <p className="qmatch__count">
        {paired} of {pairs.length} paired
      </p>
    </div>
  );
}

/** Which bank entries another row already took: for each text, as many entries as rows chose it. */
function spentEntries(bank: readonly string[], spent: readonly string[]): boolean[] {
  const left = new Map<string, number>();
  for (const s of spent) left.set(s, (left.get(s) ?? 0) + 1);
  return bank.map((text) => {
    const n = left.get(text) ?? 0;
    if (n === 0) return false;
    left.set(text, n - 1);
    return true;
  });
}

export function MatchPicker({
  label,
  bank,
  chosen,
  spent,
  onChoose,
}: {
  label: string;
  bank: readonly string[];
  chosen: string;
  spent: readonly string[];
  onChoose: (text: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const id = useId();
  const isSpent = spentEntries(bank, spent);
  // The row's own choice is never spent for it.
  const ownIndex = bank.findIndex((t, i) => t === chosen && !isSpent[i]);

  useEffect(() => {
    if (!open) return;
    list.current?.focus();
    const onDown = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [open]);

  const openList = () => {
    setActive(ownIndex >= 0 ? ownIndex : 0);
    setOpen(true);
  };
  const choose = (i: number) => {
    if (isSpent[i] && i !== ownIndex) return;
    onChoose(bank[i]);
    setOpen(false);
    button.current?.focus();
  };
  const onButtonKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      e.stopPropagation();
      openList();
    }
  };
  const onListKey = (e: KeyboardEvent) => {
    const n = bank.length;
    if (n === 0) return;
    let handled = true;
    if (e.key === "ArrowDown") setActive((a) => (a + 1) % n);
    else if (e.key === "ArrowUp") setActive((a) => (a - 1 + n) % n);
    else if (e.key === "Home") setActive(0);
    else if (e.key === "End") setActive(n - 1);
    else if (e.key === "Enter" || e.key === " ") choose(active);
    else if (e.key === "Escape") {
      setOpen(false);
      button.current?.focus();
    } else handled = false;
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  return (
    <div className="qmatch__picker" ref={root}>
      <button
        ref={button}
        type="button"
        className={`qmatch__button${chosen ? " is-chosen" : ""}`}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onButtonKey}
      >
        <span className="qmatch__button-text">{chosen ? <InlineMarkdown text={chosen} /> : <span className="muted">Choose…</span>}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <ul
          ref={list}
          className="qmatch__list"
          role="listbox"
          aria-label={label}
          tabIndex={-1}
          aria-activedescendant={`${id}-${active}`}
          onKeyDown={onListKey}
        >
          {bank.map((text, i) => {
            const own = i === ownIndex;
            const spentHere = isSpent[i] && !own;
            return (
              <li
                key={i}
                id={`${id}-${i}`}
                role="option"
                aria-selected={own}
                aria-disabled={spentHere || undefined}
                className={`qmatch__option${i === active ? " is-active" : ""}${spentHere ? " is-spent" : ""}${own ? " is-chosen" : ""}`}
                onPointerMove={() => setActive(i)}
                onClick={() => choose(i)}
              >
                <InlineMarkdown text={text} />
                {own && <Check size={14} aria-hidden="true" />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

export function OrderingQuestion({ question, value, onChange }: QuestionInputProps) {
  const order = shownOrder(question, value);
  const dragging = useRef<number | null>(null);
  return (
    <ol className="qorder">
      {order.map((item, i) => (
        <li
          key={`${i}:${item}`}
          className="qorder__row"
          draggable
          onDragStart={(e) => {
            dragging.current = i;
            e.dataTransfer.effectAllowed = "move";
            e.dataTransfer.setData("text/plain", String(i));
          }}
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            const from = dragging.current;
            dragging.current = null;
            if (from !== null && from !== i) onChange(moveItem(order, from, i));
          }}
        >
          <GripVertical size={16} className="qorder__grip" aria-hidden="true" />
          <span className="qorder__pos">{i + 1}</span>
          <span className="qorder__item">
            <InlineMarkdown text={item} />
          </span>
          <button type="button" className="icon-btn" aria-label={`Move "${item}" up`} disabled={i === 0} onClick={() => onChange(moveItem(order, i, i - 1))}>
            <ArrowUp size={14} />
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label={`Move "${item}" down`}
            disabled={i === order.length - 1}
            onClick={() => onChange(moveItem(order, i, i + 1))}
          >
            <ArrowDown size={14} />
          </button>
        </li>
      ))}
    </ol>
  );
}

export function ShortAnswerQuestion({ question, value, onChange }: QuestionInputProps) {
  const text = typeof value === "string" ? value : "";
  const words = text.trim() === "" ? 0 : text.trim().split(/\s+/).length;
  const id = useId();
  return (
    <div className="qshort">
      <label htmlFor={id} className="sr-only">
        Your answer
      </label>
      <textarea id={id} name={question.id} rows={5} placeholder="Answer in your own words…" value={text} onChange={(e) => onChange(e.target.value)} />
      <p className="qshort__count">{words === 0 ? "Marked on substance, not length." : `${words} word${words === 1 ? "" : "s"}`}</p>
    </div>
  );
}

// Review after grading.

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

const VERDICT_ICONS: Record<Verdict, typeof Check> = { correct: Check, partial: Ban, incorrect: X };

export function QuestionReviewCard({
  question,
  position,
  feedback,
  value,
  startOpen,
}: {
  question: Question;
  position: number;
  feedback: QuestionFeedback | undefined;
  value: AnswerValue | undefined;
  startOpen: boolean;
}) {
  const [open, setOpen] = useState(startOpen);
  const verdict = verdictOf(feedback);
  const credit = creditOf(feedback);
  const Icon = VERDICT_ICONS[verdict];
  const rationale = (question.rationale ?? "").trim();
  return (
    <article className={`rvcard is-${verdict}${open ? " is-open" : ""}`}>
      <button type="button" className="rvcard__head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="rvcard__badge" aria-hidden="true">
          <Icon size={14} />
        </span>
        <span className="rvcard__num">{position}</span>
        <span className="rvcard__preview">{questionPreview(question.prompt)}</span>
        <span className="sr-only">{VERDICT_LABELS[verdict]}</span>
        {credit > 0 && credit < 1 && <span className="rvcard__credit">{Math.round(credit * 100)}%</span>}
        <ChevronDown size={16} className="rvcard__chevron" aria-hidden="true" />
      </button>
      {open && (
        <div className="rvcard__body">
          <QuestionBadges question={question} />
          <QuestionPrompt question={question} />
          <AnswerReview question={question} value={value} />
          {feedback ? (
            <div className={`rvfeedback is-${verdict}`}>
              <p className="rvfeedback__verdict">{VERDICT_LABELS[verdict]}</p>
              <Markdown text={feedback.explanation} className="rvfeedback__text" />
              {typeof feedback.suggested_review === "string" && feedback.suggested_review.trim() !== "" && (
                <p className="rvfeedback__review">
                  <Lightbulb size={14} aria-hidden="true" /> Revisit: {feedback.suggested_review}
                </p>
              )}
            </div>
          ) : (
            rationale !== "" && (
              <div className="rvfeedback is-correct">
                <p className="rvfeedback__verdict">Why</p>
                <Markdown text={rationale} className="rvfeedback__text" />
              </div>
            )
          )}
        </div>
      )}
    </article>
  );
}

/** Cards that start open, at most: a long attempt does not start as a wall of open cards. */
const MAX_OPEN_CARDS = 12;

export function QuestionReviewList({
  assessment,
  report,
  answers,
}: {
  assessment: GeneratedAssessment;
  report: GradingReport | null | undefined;
  answers: Record<string, AnswerValue>;
}) {
  const rows = assessment.questions.map((question, i) => {
    const feedback = report?.feedback.find((f) => f.question_id === question.id);
    return { question, position: i + 1, feedback, verdict: verdictOf(feedback) };
  });
  const needsWork = rows.filter((r) => r.verdict !== "correct");
  const chips = needsWork.length > 0 && needsWork.length < rows.length;
  const [filter, setFilter] = useState<"work" | "all">("work");
  // Every question stays reachable; only the first cards that need work start open.
  const shown = chips && filter === "work" ? needsWork : rows;
  const opening = new Set(shown.filter((r) => r.verdict !== "correct").slice(0, MAX_OPEN_CARDS).map((r) => r.position));
  return (
    <section className="rvlist" aria-label="Question by question">
      <h3 className="rvlist__heading">Question by question</h3>
      {chips && (
        <div className="rvlist__chips" role="group" aria-label="Show questions">
          <button type="button" className={`chip${filter === "work" ? " is-selected" : ""}`} aria-pressed={filter === "work"} onClick={() => setFilter("work")}>
            Needs work ({needsWork.length})
          </button>
          <button type="button" className={`chip${filter === "all" ? " is-selected" : ""}`} aria-pressed={filter === "all"} onClick={() => setFilter("all")}>
            All ({rows.length})
          </button>
        </div>
      )}
      {needsWork.length === 0 && report && (
        <p className="rvlist__perfect">
          <CircleCheck size={16} aria-hidden="true" /> Every question correct — nothing to revisit.
        </p>
      )}
      {shown.map((r) => (
        <QuestionReviewCard
          key={`${r.position}:${r.question.id}`}
          question={r.question}
          position={r.position}
          feedback={r.feedback}
          value={answers[r.question.id]}
          startOpen={opening.has(r.position)}
        />
      ))}
    </section>
  );
}
