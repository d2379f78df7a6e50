// The learning data the other windows change behind the main window's back: the assessment
// prompt stores cards, a queued request is answered minutes later (and its cards, assessment,
// grade or note stored), a review is recorded from the HUD. The main window re-reads those lists when it comes to the front and when a queued request
// is answered, so that "3 flashcards ready for review" is followed by three cards due here.

import { useCallback, useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useAppEvent } from "../../lib/events";

/** The query key prefixes of the data other windows write. */
export const SHARED_DATA_KEYS: readonly (readonly string[])[] = [
  ["flashcards"], ["recalls"], ["materials"], ["sessions"], ["backlog"], ["streak"],
  ["assessments"], ["assessment-metrics"], ["notes"], ["note-folders"],
];

export function useDataFromOtherWindows(): void {
  const client = useQueryClient();
  const refresh = useCallback(() => {
    for (const queryKey of SHARED_DATA_KEYS) void client.invalidateQueries({ queryKey });
  }, [client]);
  useEffect(() => {
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, [refresh]);
  useAppEvent<unknown>("ai:completed", refresh);
}
