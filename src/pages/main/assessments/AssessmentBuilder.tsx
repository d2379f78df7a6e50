// The builder of a new assessment: the material, the number of questions, the formats and the
// generation's button, queued line and error.

import { Shuffle } from "lucide-react";
import { LoadFailure } from "../shared/LoadFailure";
import { MaterialPicker } from "../shared/MaterialPicker";
import type { MaterialOption } from "../shared/materialOptions";
import { FORMATS, MAX_QUESTIONS, MIN_QUESTIONS, questionCount } from "./assessment";

export interface AssessmentBuilderProps {
  builderOptions: MaterialOption[];
  material: string;
  setMaterial: (id: string) => void;
  /** The past assessments, whose numbers the picker shows, are still loading. */
  countsPending: boolean;
  countField: string;
  setCountField: (text: string) => void;
  formats: string[];
  setFormats: (update: (fs: string[]) => string[]) => void;
  generating: boolean;
  onGenerate: () => void;
  queuedLine: string | null;
  genError: string | null;
  /** The materials could not be read: the picker has nothing true to offer. */
  materialsFailure: { error: unknown; onRetry: () => void; retrying: boolean } | null;
}

export function AssessmentBuilder({
  builderOptions,
  material,
  setMaterial,
  countsPending,
  countField,
  setCountField,
  formats,
  setFormats,
  generating,
  onGenerate,
  queuedLine,
  genError,
  materialsFailure,
}: AssessmentBuilderProps) {
  return (
    <section className="as-builder card" aria-label="New assessment">
      <h2>New assessment</h2>
      <p className="muted">Pick a material you've been reading — Tessarine builds a mixed-format quiz from the captured passages.</p>
      {materialsFailure && <LoadFailure title="Couldn't load your materials, so there is nothing to pick from yet." {...materialsFailure} />}
      <div className="as-builder__row">
        <MaterialPicker
          materials={builderOptions}
          value={material}
          onChange={setMaterial}
          allowAll={false}
          className="assessment-material"
          countsPending={countsPending}
          countTitle={(n) => (n === 1 ? "1 past assessment" : `${n} past assessments`)}
        />
        <label className="field as-count">
          Questions
          <input
            type="number"
            min={MIN_QUESTIONS}
            max={MAX_QUESTIONS}
            value={countField}
            onChange={(e) => setCountField(e.target.value)}
            onBlur={() => setCountField(String(questionCount(countField)))}
          />
        </label>
      </div>
      <fieldset className="as-formats">
        <legend>Question formats</legend>
        <button type="button" className={`chip${formats.length === 0 ? " chip--on" : ""}`} aria-pressed={formats.length === 0} onClick={() => setFormats(() => [])}>
          <Shuffle size={13} aria-hidden="true" /> Balanced mix
        </button>
        {FORMATS.map((f) => {
          const on = formats.includes(f.id);
          return (
            <button
              key={f.id}
              type="button"
              className={`chip${on ? " chip--on" : ""}`}
              aria-pressed={on}
              onClick={() => setFormats((fs) => (on ? fs.filter((x) => x !== f.id) : FORMATS.map((x) => x.id).filter((id) => id === f.id || fs.includes(id))))}
            >
              {f.label}
            </button>
          );
        })}
        <p className="muted as-formats__note">
          {formats.length === 0
            ? "Every format, weighted to whatever the material supports."
            : `Only ${formats.length} selected format${formats.length === 1 ? "" : "s"}`}
        </p>
      </fieldset>
      <button type="button" className="btn btn-primary" onClick={onGenerate} disabled={generating || material === ""}>
        {generating ? "Generating…" : "Generate assessment"}
      </button>
      {queuedLine && <p className="as-queued">{queuedLine}</p>}
      {genError && (
        <p className="form-error" role="alert">
          {genError}
        </p>
      )}
    </section>
  );
}
