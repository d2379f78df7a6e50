// The rows the Settings sections are made of: a labelled switch and a group of radio choices.

import type { ReactNode } from "react";

export function Toggle({ label, description, checked, disabled = false, onChange }: { label: string; description?: ReactNode; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className={`toggle-row ${disabled ? "toggle-row--off" : ""}`}>
      <div className="toggle-text">
        <span className="toggle-label">{label}</span>
        {description && <span className="toggle-desc">{description}</span>}
      </div>
      <button type="button" role="switch" aria-checked={checked} aria-label={label} disabled={disabled} className={`switch ${checked ? "switch--on" : ""}`} onClick={() => onChange(!checked)}>
        <span className="switch-knob" />
      </button>
    </div>
  );
}

export function Radios<T extends string>({ name, value, options, disabled = false, onChange }: { name: string; value: T; options: { id: T; label: string; text: string }[]; disabled?: boolean; onChange: (v: T) => void }) {
  return (
    <div className={`radios ${disabled ? "toggle-row--off" : ""}`} role="radiogroup" aria-label={name}>
      {options.map((o) => (
        <label key={o.id} className={`radio ${value === o.id ? "radio--on" : ""}`}>
          <input type="radio" name={name} value={o.id} checked={value === o.id} disabled={disabled} onChange={() => onChange(o.id)} />
          <span>
            <span className="toggle-label">{o.label}</span>
            <span className="toggle-desc">{o.text}</span>
          </span>
        </label>
      ))}
    </div>
  );
}
