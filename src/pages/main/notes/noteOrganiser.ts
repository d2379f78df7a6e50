// The organisation of notes by the backend's note agent. One set per page holds the notes whose
// request is in flight, so that every view shows "Organising…" for the same notes and a second
// request for a note already in flight is never sent.

import { useSyncExternalStore } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { commands } from "../../../lib/bindings";

const inFlight = new Set<string>();
const watchers = new Set<() => void>();
let snapshot: ReadonlySet<string> = new Set();

function changed(): void {
  snapshot = new Set(inFlight);
  for (const w of [...watchers]) w();
}

function subscribe(watch: () => void): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

/** The ids of the notes being organised, re-rendering the caller when the set changes. */
export function useOrganising(): ReadonlySet<string> {
  return useSyncExternalStore(subscribe, () => snapshot);
}

/**
 * Asks the note agent to organise one note. Ignored while that note is already in flight; an
 * answer "ok" refreshes the notes, the folders and the concept links; a queued answer or a
 * failure only ends the in-flight state.
 */
export async function organiseNote(client: QueryClient, noteId: string, sourceText: string, folderNames: string[]): Promise<void> {
  if (inFlight.has(noteId)) return;
  inFlight.add(noteId);
  changed();
  try {
    const reply = await commands.aiGenerateNote(noteId, { text: sourceText, existing_folders: folderNames, topic_hints: [] });
    if (reply.status === "ok" && reply.data?.status === "ok") {
      void client.invalidateQueries({ queryKey: ["notes"] });
      void client.invalidateQueries({ queryKey: ["note-folders"] });
      void client.invalidateQueries({ queryKey: ["concept-links"] });
    }
  } catch {
    // A broken bridge is as a failed request: nothing changes on screen.
  } finally {
    inFlight.delete(noteId);
    changed();
  }
}
