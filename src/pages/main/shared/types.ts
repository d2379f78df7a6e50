// What every tab of the main window receives from the frame.

export interface TabProps {
  /** The starting choice handed over with an in-app navigation ("all-cards", "retention"), or null. */
  subRoute: string | null;
  /** Switches the main window to a tab, optionally with a sub-route: "flashcards" or "flashcards/all-cards". */
  navigate: (to: string) => void;
}
