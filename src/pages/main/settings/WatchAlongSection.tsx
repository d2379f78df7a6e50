// Settings › Watch along: capturing what is watched and heard, transcription and the speech models.

import { useState } from "react";
import { Download, Trash2 } from "lucide-react";
import { commands, type ModelProgress, type ModelStatus } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { isRecord } from "../../../lib/json";
import { LoadFailure } from "../shared/LoadFailure";
import { Toggle } from "./controls";
import { settle } from "../../../lib/reply";
import { useActions } from "../shared/useActions";
import { captureText, transcribeText } from "./desktopTexts";
import { errorText } from "./replies";
import type { SectionContext } from "./SectionContext";

export function modelState(m: ModelStatus, progress: ModelProgress | null): string {
  if (!m.supported) return "Not available in this build.";
  if (progress && progress.id === m.id && !progress.done) return progress.total > 0 ? `Downloading… ${Math.round((progress.downloaded / progress.total) * 100)}%` : "Downloading…";
  if (m.ready) return "Downloaded and ready.";
  return "Not downloaded yet.";
}

const isProgress = (v: unknown): v is ModelProgress => isRecord(v) && typeof v.id === "string" && typeof v.downloaded === "number" && typeof v.total === "number" && typeof v.done === "boolean";

export function WatchAlongSection({ prefs, change, models, modelsFailure, reloadModels }: SectionContext) {
  const [progress, setProgress] = useState<ModelProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const actions = useActions();
  const capture = prefs.media_capture !== false;
  const transcribe = prefs.media_transcribe === true;
  const chosen = prefs.media_stt_model || "base.en";

  useAppEvent<unknown>("media:model-progress", (e) => {
    if (!isProgress(e.payload)) return;
    const p = e.payload;
    setProgress(p.done ? null : p);
    if (p.done && p.error) setError(p.error);
    if (p.done) void reloadModels();
  });

  const download = async (id: string) => {
    setProgress({ id, downloaded: 0, total: 0, done: false, error: null });
    setError(null);
    actions.dismiss();
    try {
      const r = await commands.mediaSttDownload(id);
      if (r.status !== "ok") setError(errorText(r.error));
    } catch (e) {
      setError(errorText(e));
    }
    setProgress(null);
    void reloadModels();
  };
  const remove = async (m: ModelStatus) => {
    setError(null);
    const r = await actions.run(`remove:${m.id}`, `delete the ${m.label} model`, () => settle(commands.mediaSttRemove(m.id)));
    if (!r.ok) return;
    void reloadModels();
  };

  const allUnsupported = models !== null && models.length > 0 && models.every((m) => !m.supported);
  // Whether this build can transcribe at all: some speech model it supports.
  const engine = models === null ? null : models.some((m) => m.supported);
  return (
    <div className="settings-group">
      <Toggle
        label="Capture what you watch and listen to"
        description={captureText(engine)}
        checked={capture}
        onChange={(v) => void change({ media_capture: v })}
      />
      <Toggle
        label="Transcribe when there are no captions"
        description={transcribeText(engine)}
        checked={transcribe}
        // Without a speech engine it can only be switched off.
        disabled={!capture || (engine === false && !transcribe)}
        onChange={(v) => void change({ media_transcribe: v })}
      />
      {transcribe && models === null && modelsFailure !== null && (
        <LoadFailure title="Couldn't load the speech models." error={modelsFailure} onRetry={() => void reloadModels()} />
      )}
      {transcribe && models && (
        <div className="models">
          <h3>Speech model</h3>
          <p className="muted settings-hint">A bigger model is more accurate and slower.</p>
          {allUnsupported && (
            <p className="settings-warn">This build of Tessarine was compiled without on-device transcription. Caption capture still works everywhere captions are published.</p>
          )}
          <div role="radiogroup" aria-label="Speech model">
            {models.map((m) => {
              const busy = progress?.id === m.id;
              return (
                <div key={m.id} className="model-row">
                  <label className="radio">
                    <input type="radio" name="stt-model" checked={chosen === m.id} onChange={() => void change({ media_stt_model: m.id })} />
                    <span>
                      <span className="toggle-label">{m.label}</span>
                      <span className="toggle-desc">{modelState(m, progress)}</span>
                    </span>
                  </label>
                  {m.ready ? (
                    <button type="button" className="icon-btn" aria-label={`Delete the ${m.label} model`} disabled={actions.busy(`remove:${m.id}`)} onClick={() => void remove(m)}>
                      <Trash2 size={15} aria-hidden />
                    </button>
                  ) : (
                    <button type="button" className="btn btn-secondary" disabled={busy || !m.supported} onClick={() => void download(m.id)}>
                      <Download size={14} aria-hidden /> Download
                    </button>
                  )}
                </div>
              );
            })}
          </div>
          {(error ?? actions.failure?.text) && (
            <p className="form-error" role="alert">
              {error ?? actions.failure?.text}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
