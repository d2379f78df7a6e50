// A modal dialog's hold on the keyboard, for the component that is the open dialog (mounted when
// it opens, unmounted when it closes): the focus moves into the dialog when it opens, Tab and
// Shift+Tab go round its own controls and never behind it, Escape asks it to close, and the
// control that had the focus before it opened gets it back when it goes. Of dialogs open over
// one another, only the innermost answers the keys.
//
// While it is open nothing behind it gets the keyboard: focus that something behind takes (a
// timer of the page, a click on the dimmed part) comes back into the dialog, and a key pressed
// while the focus is still behind is the dialog's, never the page's (an Escape must not reach a
// text area behind it).

import { useEffect, useRef, useState, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "summary",
  "[contenteditable=true]",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** The controls inside `root` that Tab visits, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest("[hidden], [inert]") && (typeof el.checkVisibility !== "function" || el.checkVisibility()),
  );
}

/** The open modal dialogs, innermost last. */
const open: HTMLElement[] = [];

export interface ModalFocusOptions {
  /** Escape: the dialog decides whether it closes (a running request may keep it open). */
  onEscape: () => void;
  /** What takes the focus when the dialog opens: this element, else its first control, else the dialog. */
  initial?: RefObject<HTMLElement | null>;
}

export function useModalFocus(dialog: RefObject<HTMLElement | null>, { onEscape, initial }: ModalFocusOptions): void {
  // Read while the dialog renders for the first time, before anything in it can take the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null));
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const first = useRef(initial);
  first.current = initial;

  useEffect(() => {
    const root = dialog.current;
    if (!root) return;
    open.push(root);
    if (!root.contains(document.activeElement)) (first.current?.current ?? tabStops(root)[0] ?? root).focus();

    const innermost = () => open[open.length - 1] === root;
    // Captured before anything behind the dialog sees it: a key whose target is outside the
    // dialog goes to the dialog alone.
    const onKeyOutside = (e: KeyboardEvent) => {
      if (!innermost() || e.isComposing) return;
      const target = e.target;
      if (target instanceof Node && root.contains(target)) return;
      if (e.key !== "Escape" && e.key !== "Tab") return;
      e.stopPropagation();
      onKey(e);
    };
    const onFocusIn = (e: FocusEvent) => {
      if (!innermost()) return;
      const target = e.target;
      if (target instanceof Element && !root.contains(target)) {
        (tabStops(root)[0] ?? root).focus();
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (!innermost() || e.defaultPrevented || e.isComposing) return;
      if (e.key === "Escape") {
        e.preventDefault();
        escape.current();
        return;
      }
      if (e.key !== "Tab") return;
      const stops = tabStops(root);
      const at = document.activeElement;
      const inside = at instanceof Node && root.contains(at) && at !== root;
      if (stops.length === 0) {
        e.preventDefault();
        root.focus();
      } else if (e.shiftKey && (!inside || at === stops[0])) {
        e.preventDefault();
        stops[stops.length - 1].focus();
      } else if (!e.shiftKey && (!inside || at === stops[stops.length - 1])) {
        e.preventDefault();
        stops[0].focus();
      }
    };
    window.addEventListener("keydown", onKeyOutside, true);
    window.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      window.removeEventListener("keydown", onKeyOutside, true);
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocusIn);
      open.splice(open.indexOf(root), 1);
      // Back to the opener, unless the learner has since put the focus somewhere else.
      const at = document.activeElement;
      if (opener?.isConnected && (at === null || at === document.body || root.contains(at))) opener.focus();
    };
  }, [dialog, opener]);
}
