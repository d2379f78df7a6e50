// What the Notes tab shows of its notes and folders: titles, bodies, tags, the filtered list, the
// counts and the age of a note.

import type { Note, NoteFolder } from "../../../lib/bindings";
import { formatDate } from "../../../lib/format";

/** The trimmed title, else the first 60 characters of the highlight, else "Untitled note". */
export function shownTitle(note: Pick<Note, "title" | "source_text">): string {
  const title = (note.title ?? "").trim();
  if (title !== "") return title;
  const source = note.source_text ?? "";
  return source !== "" ? source.slice(0, 60) : "Untitled note";
}

/** The body the editor starts from: the stored Markdown, else the captured highlight. */
export function editableBody(note: Pick<Note, "body_md" | "source_text">): string {
  return note.body_md ?? note.source_text ?? "";
}

/** The note's tags: the texts of a JSON array; anything else counts as no tags. */
export function noteTags(tagsJson: unknown): string[] {
  if (typeof tagsJson !== "string") return [];
  try {
    const value: unknown = JSON.parse(tagsJson);
    return Array.isArray(value) ? value.filter((t): t is string => typeof t === "string") : [];
  } catch {
    return [];
  }
}

/** The notes of the selected folder (all when none), narrowed by the search text. */
export function visibleNotes(notes: readonly Note[], folderId: string | null, search: string): Note[] {
  const inFolder = folderId === null ? [...notes] : notes.filter((n) => n.folder_id === folderId);
  const needle = search.trim().toLowerCase();
  if (needle === "") return inFolder;
  return inFolder.filter((n) =>
    [n.title, n.source_text, n.body_md].some((field) => typeof field === "string" && field.toLowerCase().includes(needle)),
  );
}

/** Notes per folder id, and "all" for every loaded note; the search does not count. */
export function folderCounts(notes: readonly Note[]): Map<string, number> {
  const counts = new Map<string, number>([["all", notes.length]]);
  for (const n of notes) {
    if (n.folder_id !== null) counts.set(n.folder_id, (counts.get(n.folder_id) ?? 0) + 1);
  }
  return counts;
}

/** "just now", "{m}m", "{h}h", "{d}d", else the date. */
export function noteAge(createdAt: number, nowMs: number): string {
  const seconds = (nowMs - createdAt) / 1000;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h`;
  if (seconds < 30 * 86_400) return `${Math.floor(seconds / 86_400)}d`;
  return formatDate(createdAt);
}

/** The folder part of a note's meta line. */
export function folderLabel(note: Pick<Note, "folder_id">, folders: readonly NoteFolder[]): string {
  if (note.folder_id === null) return "Unfiled";
  return folders.find((f) => f.id === note.folder_id)?.name ?? "Filed";
}

/** The delete confirmation of a folder; `count` null when the notes could not be read. */
export function folderDeleteText(name: string, count: number | null): string {
  if (count === null) return `Delete “${name}”? Its notes will be unfiled.`;
  return `Delete “${name}”? Its ${count} note${count === 1 ? "" : "s"} will be unfiled.`;
}
