// Mounted once beside the tabs for the page's whole life: every captured highlight refreshes the
// notes and, while the learner is signed in, is handed to the note agent to be organised.

import { useQueryClient } from "@tanstack/react-query";
import { commands } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { useAccount } from "../shared/useAccount";
import { organiseNote } from "./noteOrganiser";
import { readCaptured } from "./captured";

export function useNoteCaptureOrganiser(): void {
  const client = useQueryClient();
  const signedIn = useAccount().status.signed_in;
  useAppEvent<unknown>("note:captured", (event) => {
    const captured = readCaptured(event.payload);
    void client.invalidateQueries({ queryKey: ["notes"] });
    if (!captured || !signedIn) return;
    void (async () => {
      let names: string[] = [];
      try {
        const reply = await commands.dbGetNoteFolders();
        if (reply.status === "ok") names = reply.data.map((f) => f.name);
      } catch {
        names = [];
      }
      await organiseNote(client, captured.note_id, captured.source_text, names);
    })();
  });
}

/** The same listener as a component, for a root that mounts views rather than hooks. */
export function NoteCaptureOrganiser(): null {
  useNoteCaptureOrganiser();
  return null;
}
