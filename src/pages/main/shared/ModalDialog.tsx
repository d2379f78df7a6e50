// A modal dialog of the main window: its backdrop, where a press dismisses it as Escape does, and
// its box, which holds the keyboard while it is mounted (useModalFocus). Render it while the dialog
// is open; whatever it holds can live in the component that renders it, open or not.

import { useRef, type ReactNode, type RefObject } from "react";
import { useModalFocus } from "./useModalFocus";

export interface ModalDialogProps {
  /** The box's own class, beside "dialog". */
  className: string;
  /** Escape, and a press on the backdrop. */
  onDismiss: () => void;
  /** What takes the focus when it opens; the box itself when omitted (for long content to scroll). */
  initial?: RefObject<HTMLElement | null>;
  /** The id of the dialog's title, else `label`. */
  labelledBy?: string;
  label?: string;
  children: ReactNode;
}

export function ModalDialog({ className, onDismiss, initial, labelledBy, label, children }: ModalDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box, { onEscape: onDismiss, initial: initial ?? box });
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onDismiss()}>
      <div className={`dialog ${className}`} role="dialog" aria-modal="true" aria-labelledby={labelledBy} aria-label={label} ref={box} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
