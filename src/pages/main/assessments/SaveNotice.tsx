// The notice of an assessment or attempt that could not be stored, with its Retry.

import { TriangleAlert } from "lucide-react";

export type SaveState = { status: "idle" } | { status: "saving" } | { status: "failed"; what: "assessment" | "attempt"; error: string };

export function SaveNotice({ state, onRetry }: { state: SaveState; onRetry: () => void }) {
  if (state.status !== "failed") return null;
  const detail = state.error ? ` — ${state.error}` : "";
  const text =
    state.what === "assessment"
      ? `This assessment could not be saved, so its attempts are not recorded yet${detail}.`
      : `This attempt could not be recorded${detail}.`;
  return (
    <div className="as-save-failed" role="alert">
      <TriangleAlert size={16} aria-hidden="true" />
      <p>{text}</p>
      <button type="button" className="btn btn-secondary" onClick={onRetry}>
        Retry saving
      </button>
    </div>
  );
}
