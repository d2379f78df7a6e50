// One captured segment of a material, corrected in place. A correction that fails to save stays
// in the text area with the failure said beside it; nothing typed is lost, also when the row goes
// away meanwhile (the tab left, a save that fails after it): the text waits in `segmentDrafts`
// and the row opens with it when it is shown again.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, Pencil, Trash2, X } from "lucide-react";
import { commandEnter } from "../../../lib/shortcuts";
import { FailureNote } from "../shared/LoadFailure";
import { correctionToSend } from "./documentView";
import { segmentDrafts } from "./segmentDrafts";

export const SAVE_FAILED = "Couldn't save your correction. Your text is still here — try again.";
export const REMOVE_FAILED = "Couldn't remove this segment. It is still in the material — try again.";

export interface SegmentRowProps {
  /** The segment's id, under which a typed correction is kept. */
  id: string;
  materialId: string;
  position: number;
  label: string | null;
  text: string;
  /** Saves a correction; resolves false, or rejects with the failure, when it was not saved. */
  onSave: (text: string) => Promise<boolean>;
  /** Removes the segment; rejects with the failure when it was not removed. */
  onRemove: () => Promise<void>;
  /** True while the row holds typed text that is not stored. */
  onUnsavedChange: (unsaved: boolean) => void;
}

export function SegmentRow({ id, materialId, position, label, text, onSave, onRemove, onUnsavedChange }: SegmentRowProps) {
  // A correction kept from an earlier showing of this row opens in the text area (or as
  // "Saving…" while the save it was sent with still runs).
  const [kept] = useState(() => segmentDrafts.get(id));
  const [editing, setEditing] = useState(kept !== undefined && !kept.saving);
  const [draft, setDraft] = useState(kept?.text ?? text);
  const [saving, setSaving] = useState<string | null>(kept?.saving ? kept.text : null);
  const [failed, setFailed] = useState(kept?.failed ?? false);
  // Why the last save failed, when this row sent it.
  const [saveFailure, setSaveFailure] = useState<{ error: unknown } | null>(null);
  // The text whose save just failed: leaving the text area again does not send it again (the
  // save button and Ctrl+Enter do).
  const refused = useRef<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);
  // The failure of the last removal (the segment stays), or null.
  const [removeFailure, setRemoveFailure] = useState<{ error: unknown } | null>(null);
  const area = useRef<HTMLTextAreaElement | null>(null);
  // Set when a key or a button already ended edit mode, so the loss of focus that follows does nothing.
  const ended = useRef(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  // What is typed and how its save went live in the kept drafts, at once: a row that goes
  // without losing the focus first (the tab switched by an event) still leaves its text there.
  // The row shows what the kept draft says, also when an earlier showing's save finishes.
  const keep = (typed: string, state: { failed: boolean; saving: boolean }) => segmentDrafts.set(id, { materialId, text: typed, ...state });
  useEffect(
    () =>
      segmentDrafts.watch(id, () => {
        const d = segmentDrafts.get(id);
        if (d === undefined) {
          setSaving(null);
          setEditing(false);
          setFailed(false);
        } else if (d.saving) {
          setSaving(d.text);
          setEditing(false);
        } else {
          setSaving(null);
          setDraft(d.text);
          setFailed(d.failed);
          setEditing(true);
        }
      }),
    [id],
  );
  // A row leaving with nothing worth keeping (unchanged or blank text) keeps nothing.
  const latest = useRef({ draft, text, editing, saving });
  latest.current = { draft, text, editing, saving };
  useEffect(
    () => () => {
      const l = latest.current;
      if (l.saving === null && (!l.editing || correctionToSend(l.draft, l.text) === null)) segmentDrafts.delete(id);
    },
    [id],
  );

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

  const row = useRef<HTMLLIElement | null>(null);
  // Into the text area, unless the learner has since put the focus somewhere else (another
  // control, a dialog that opened meanwhile): never taken away from where it went.
  const focusSoon = () =>
    window.setTimeout(() => {
      const el = area.current;
      if (!el) return;
      const at = document.activeElement;
      if (at !== null && at !== document.body && !row.current?.contains(at)) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }, 0);

  const enter = () => {
    if (saving !== null) return;
    ended.current = false;
    setConfirming(false);
    setDraft(text);
    setFailed(false);
    setSaveFailure(null);
    setEditing(true);
    focusSoon();
  };

  /** `blurred`: the text area lost the focus, which sends a correction once, not again after it failed. */
  const save = async (blurred = false) => {
    if (ended.current) return;
    const send = correctionToSend(draft, text);
    if (blurred && send !== null && send === refused.current) return;
    ended.current = true;
    if (send === null) {
      segmentDrafts.delete(id);
      setEditing(false);
      setFailed(false);
      return;
    }
    keep(send, { failed: false, saving: true });
    let saved = false;
    let failure: { error: unknown } | null = null;
    try {
      saved = await onSave(send);
    } catch (error) {
      saved = false;
      failure = { error };
    }
    // Dropped once stored; kept with the failure said otherwise, whether or not this row is still
    // on screen: the row showing the segment then takes the text back into its text area.
    if (saved) segmentDrafts.delete(id);
    else keep(send, { failed: true, saving: false });
    if (!alive.current) return;
    refused.current = saved ? null : send;
    setSaveFailure(failure);
    if (saved) return;
    ended.current = false;
    focusSoon();
  };

  const cancel = () => {
    ended.current = true;
    refused.current = null;
    setSaveFailure(null);
    segmentDrafts.delete(id);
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
    setRemoveFailure(null);
    let failure: { error: unknown } | null = null;
    try {
      await onRemove();
    } catch (error) {
      failure = { error };
    }
    if (!alive.current) return;
    setRemoving(false);
    if (failure === null) setConfirming(false);
    else setRemoveFailure(failure);
  };
  const askRemove = (ask: boolean) => {
    setRemoveFailure(null);
    setConfirming(ask);
  };

  return (
    <li ref={row} className={`seg${editing ? " is-editing" : ""}${failed ? " is-failed" : ""}`}>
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
            onChange={(e) => keep(e.target.value, { failed, saving: false })}
            onKeyDown={onKey}
            onBlur={() => void save(true)}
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
          <div className="seg-error" role="alert" id={`seg-error-${position}`}>
            <p>{SAVE_FAILED}</p>
            {saveFailure && <FailureNote error={saveFailure.error} />}
          </div>
        )}
        {confirming && !editing && (
          <div className="seg-confirm" role="alertdialog" aria-label="Remove segment?">
            <span>Remove this segment from the material?</span>
            <button type="button" className="btn btn-danger btn-sm" disabled={removing} onClick={() => void remove()}>
              {removing ? "Removing…" : "Remove"}
            </button>
            <button type="button" className="btn btn-ghost btn-sm" disabled={removing} onClick={() => askRemove(false)}>
              Cancel
            </button>
            {removeFailure && (
              <div className="seg-error" role="alert">
                <p>{REMOVE_FAILED}</p>
                <FailureNote error={removeFailure.error} />
              </div>
            )}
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
              title={`Save (${commandEnter()})`}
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
            <button type="button" className="icon-btn icon-btn--danger" title="Remove segment" aria-label={`Remove segment ${position}`} onClick={() => askRemove(true)}>
              <Trash2 size={15} aria-hidden="true" />
            </button>
          </>
        )}
      </div>
    </li>
  );
}
