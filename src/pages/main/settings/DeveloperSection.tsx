// Settings › Developer (development builds only): clearing every local and synced row.

import { useState } from "react";
import { Check } from "lucide-react";
import { commands } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";

export function DeveloperSection() {
  const [state, setState] = useState<"idle" | "confirm" | "clearing" | "done" | "error">("idle");
  const [message, setMessage] = useState("");
  const clear = async () => {
    setState("clearing");
    const local = await commands.dbClearLocalData().catch((e: unknown) => ({ status: "error" as const, error: e }));
    if (local.status !== "ok") {
      setState("error");
      setMessage(isRecord(local.error) && typeof local.error.message === "string" ? local.error.message : "Failed to clear local data.");
      return;
    }
    const cloud = await commands.cloudClearData().catch((e: unknown) => ({ status: "error" as const, error: e }));
    const kind = cloud.status === "error" && isRecord(cloud.error) ? cloud.error.kind : undefined;
    setState("done");
    setMessage(cloud.status === "error" && kind !== undefined && kind !== "Unauthorized" ? "Local data cleared. Backend data could not be cleared." : "All data cleared.");
  };
  return (
    <div className="settings-group">
      <p>Permanently delete all Tessarine data — local DB rows and (if signed in) your synced backend content. This cannot be undone.</p>
      {state === "idle" && (
        <button type="button" className="btn btn-danger" onClick={() => setState("confirm")}>
          Clear all data…
        </button>
      )}
      {state === "confirm" && (
        <div className="dialog-actions">
          <span>Are you sure? This wipes everything.</span>
          <button type="button" className="btn btn-danger" onClick={() => void clear()}>
            Yes, delete everything
          </button>
          <button type="button" className="btn btn-ghost" onClick={() => setState("idle")}>
            Cancel
          </button>
        </div>
      )}
      {state === "clearing" && <p>Clearing…</p>}
      {state === "error" && (
        <p className="form-error" role="alert">
          {message}
        </p>
      )}
      {state === "done" && (
        <p className="settings-saved">
          <Check size={14} aria-hidden /> {message}
        </p>
      )}
    </div>
  );
}
