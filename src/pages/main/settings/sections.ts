// The sections of the Settings tab and which one opens first.

export const STORAGE_KEY = "tessarine-settings-tab";

export type SectionId = "notifications" | "recall-style" | "tracked-windows" | "watch-along" | "flashcards" | "developer";

export interface Section {
  id: SectionId;
  label: string;
  summary: string;
}

const ALL_SECTIONS: Section[] = [
  { id: "notifications", label: "Notifications", summary: "Choose what Tessarine tells you about, and when it stays quiet." },
  { id: "recall-style", label: "Recall style", summary: "How recall prompts reach you while you read." },
  { id: "tracked-windows", label: "Tracking", summary: "Decide which apps and pages Tessarine is allowed to read." },
  { id: "watch-along", label: "Watch along", summary: "Capture what you watch and listen to, not just what you read." },
  { id: "flashcards", label: "Flashcards", summary: "Tune how much practice each reading session produces." },
  { id: "developer", label: "Developer", summary: "Destructive tools for local development only." },
];

export function offeredSections(dev: boolean): Section[] {
  return ALL_SECTIONS.filter((s) => dev || s.id !== "developer");
}

/** The section to open: the stored one when it is offered, else the first. */
export function firstSection(stored: string | null, sections: readonly Section[]): SectionId {
  return sections.find((s) => s.id === stored)?.id ?? sections[0].id;
}

export function readStored(): string | null {
  try {
    return window.localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}
