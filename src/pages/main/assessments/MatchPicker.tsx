// The list box a matching question's row picks its partner from; an entry another row took is spent.

import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { Check, ChevronDown } from "lucide-react";
import { InlineMarkdown } from "../../../lib/markdown/Markdown";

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
