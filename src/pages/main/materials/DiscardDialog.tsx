// Asks before a correction that was typed but not saved is thrown away.

import { useRef } from "react";
import { useModalFocus } from "../shared/useModalFocus";

export function DiscardDialog({ onKeep, onDiscard }: { onKeep: () => void; onDiscard: () => void }) {
  const keep = useRef<HTMLButtonElement | null>(null);
  const dialog = useRef<HTMLDivElement | null>(null);
  useModalFocus(dialog, { onEscape: onKeep, initial: keep });
  return (
    <div className="mtab-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onKeep()}>
      <div className="mtab-modal" role="alertdialog" aria-modal="true" aria-labelledby="discard-title" aria-describedby="discard-text" ref={dialog} tabIndex={-1}>
        <h2 id="discard-title">Discard your correction?</h2>
        <p id="discard-text">A segment holds text you typed that has not been saved. Leaving this document throws it away.</p>
        <div className="mtab-modal-actions">
          <button type="button" className="btn btn-secondary" ref={keep} onClick={onKeep}>
            Keep editing
          </button>
          <button type="button" className="btn btn-danger" onClick={onDiscard}>
            Discard
          </button>
        </div>
      </div>
    </div>
  );
}
