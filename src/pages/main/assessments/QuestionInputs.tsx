// One question on screen while the quiz runs: its badges, its prompt and the answer control of its kind.

import { useId, useMemo, useRef } from "react";
import { ArrowDown, ArrowRight, ArrowUp, Check, GripVertical } from "lucide-react";
import type { Question } from "../../../lib/bindings";
import { InlineMarkdown, Markdown } from "../../../lib/markdown/Markdown";
import {
  KIND_LABELS,
  choiceLetter,
  clozePieces,
  difficultyBadge,
  displayChoices,
  editBlank,
  effectiveKind,
  matchingBank,
  moveItem,
  shownOrder,
  toggleChoice,
  type AnswerValue,
} from "./questions";
import { MatchPicker } from "./MatchPicker";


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
