// One captured segment of a material, corrected in place. A correction that fails to save stays
// in the text area with the failure said beside it; nothing typed is lost.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, Pencil, Trash2, X } from "lucide-react";
import { correctionToSend } from "./documentView";

export const SAVE_FAILED = "Couldn't save your correction. Your text is still here — try again.";

export interface SegmentRowProps {
  position: number;
  label: string | null;
  text: string;
  /** Saves a correction; resolves false (or rejects) when it was not saved. */
  onSave: (text: string) => Promise<boolean>;
  onRemove: () => Promise<boolean>;
  /** True while the row holds typed text that is not stored. */
  onUnsavedChange: (unsaved: boolean) => void;
}

export function SegmentRow({ position, label, text, onSave, onRemove, onUnsavedChange }: SegmentRowProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(text);
  const [saving, setSaving] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);
  const area = useRef<HTMLTextAreaElement | null>(null);
  // Set when a key or a button already ended edit mode, so the loss of focus that follows does nothing.
  const ended = useRef(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const unsaved = saving !== null || (editing && correctionToSend(draft, text) !== null);
  const report = useRef(onUnsavedChange);
  report.current = onUnsavedChange;
  useEffect(() => report.current(unsaved), [unsaved]);
  useEffect(() => () => report.current(false), []);

  const grow = () => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  };
  useLayoutEffect(grow, [editing, draft]);

  const focusSoon = () =>
    window.setTimeout(() => {
      const el = area.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }, 0);

  const enter = () => {
    if (saving !== null) return;
    ended.current = false;
    setConfirming(false);
    setDraft(text);
    setFailed(false);
    setEditing(true);
    focusSoon();
  };

  const save = async () => {
    if (ended.current) return;
    ended.current = true;
    const send = correctionToSend(draft, text);
    if (send === null) {
      setEditing(false);
      setFailed(false);
      return;
    }
    setEditing(false);
    setSaving(send);
    let saved = false;
    try {
      saved = await onSave(send);
    } catch {
      saved = false;
    }
    if (!alive.current) return;
    setSaving(null);
    if (saved) {
      setFailed(false);
      return;
    }
    // Not saved: the typed text comes back into the text area, with the failure said.
    ended.current = false;
    setDraft(send);
    setFailed(true);
    setEditing(true);
    focusSoon();
  };

  const cancel = () => {
    ended.current = true;
    setDraft(text);
    setFailed(false);
    setEditing(false);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancel();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void save();
    }
  };

  const remove = async () => {
    setRemoving(true);
    let ok = false;
    try {
      ok = await onRemove();
    } catch {
      ok = false;
    }
    if (!alive.current) return;
    setRemoving(false);
    if (ok) setConfirming(false);
  };

  return (
    <li className={`seg${editing ? " is-editing" : ""}${failed ? " is-failed" : ""}`}>
      <div className="seg-gutter">
        <span className="seg-pos">{position}</span>
        {label && <span className="seg-label">{label}</span>}
      </div>
      <div className="seg-body">
        {editing ? (
          <textarea
            ref={area}
            className="seg-area"
            aria-label={`Segment ${position} text`}
            aria-invalid={failed || undefined}
            aria-describedby={failed ? `seg-error-${position}` : undefined}
            value={draft}
            rows={1}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onKey}
            onBlur={() => void save()}
          />
        ) : (
          <div
            className="seg-text"
            role="button"
            tabIndex={0}
            title="Click to correct this capture"
            onClick={enter}
            onKeyDown={(e) => {
              if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
                e.preventDefault();
                enter();
              }
            }}
          >
            {saving ?? text}
          </div>
        )}
        {failed && editing && (
          <p className="seg-error" role="alert" id={`seg-error-${position}`}>
            {SAVE_FAILED}
          </p>
        )}
        {confirming && !editing && (
          <div className="seg-confirm" role="alertdialog" aria-label="Remove segment?">
            <span>Remove this segment from the material?</span>
            <button type="button" className="btn btn-danger btn-sm" disabled={removing} onClick={() => void remove()}>
              Remove
            </button>
            <button type="button" className="btn btn-ghost btn-sm" disabled={removing} onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        )}
      </div>
      <div className="seg-actions">
        {saving !== null ? (
          <span role="status" className="seg-saving">
            Saving…
          </span>
        ) : editing ? (
          <>
            <button
              type="button"
              className="icon-btn"
              title="Save (⌘↵)"
              aria-label="Save segment"
              onMouseDown={(e) => {
                e.preventDefault();
                void save();
              }}
              onClick={(e) => e.detail === 0 && void save()}
            >
              <Check size={15} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-btn"
              title="Cancel (Esc)"
              aria-label="Cancel editing"
              onMouseDown={(e) => {
                e.preventDefault();
                cancel();
              }}
              onClick={(e) => e.detail === 0 && cancel()}
            >
              <X size={15} aria-hidden="true" />
            </button>
          </>
        ) : (
          <>
            <button type="button" className="icon-btn" title="Correct this capture" aria-label={`Edit segment ${position}`} onClick={enter}>
              <Pencil size={15} aria-hidden="true" />
            </button>
            <button type="button" className="icon-btn icon-btn--danger" title="Remove segment" aria-label={`Remove segment ${position}`} onClick={() => setConfirming(true)}>
              <Trash2 size={15} aria-hidden="true" />
            </button>
          </>
        )}
      </div>
    </li>
  );
}
