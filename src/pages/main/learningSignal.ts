// The learning signals of the main window: sent after each recorded flashcard answer ("recall")
// and each marked assessment ("assessment") while signed in, without waiting and ignoring failures.

import type { QueryClient } from "@tanstack/react-query";
import { commands } from "../../lib/bindings";

export function sendLearningSignal(kind: "recall" | "assessment", signedIn: boolean, client: QueryClient): void {
  if (!signedIn) return;
  commands
    .aiNoteSignal(kind)
    .then((reply) => {
      if (reply.status === "ok" && reply.data?.triggered === true) void client.invalidateQueries({ queryKey: ["recommendations"] });
    })
    .catch(() => {});
}
