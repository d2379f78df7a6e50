// Settings › Flashcards: cards per session and the retention target.

import { useEffect, useRef, useState } from "react";
import { commands } from "../../../lib/bindings";
import { actionFailure } from "../../../lib/errors";
import { settle } from "../../../lib/reply";
import { ok } from "./replies";
import type { SectionContext } from "./SectionContext";
import { cardsPerSession, retentionNote } from "./settingsModel";

export function FlashcardsSection({ prefs, change }: SectionContext) {
  const stored = prefs.flashcard_count && prefs.flashcard_count > 0 ? prefs.flashcard_count : 5;
  const [text, setText] = useState(String(stored));
  return (
    <div className="settings-group">
      <div className="toggle-row">
        <div className="toggle-text">
          <label className="toggle-label" htmlFor="cards-per-session">
            Cards per session
          </label>
          <span className="toggle-desc">How many flashcards Tessarine generates from a finished session.</span>
        </div>
        <input
          id="cards-per-session"
          className="number-field"
          type="number"
          min={1}
          max={20}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            void change({ flashcard_count: cardsPerSession(e.target.value) });
          }}
          onBlur={() => setText(String(cardsPerSession(text)))}
        />
      </div>
      <RetentionTargetSetting />
    </div>
  );
}

function RetentionTargetSetting() {
  const [value, setValue] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const stored = useRef<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    void ok(commands.dbGetFsrsParams()).then((p) => {
      if (alive && p && typeof p.desired_retention === "number") {
        stored.current = Math.round(p.desired_retention * 100);
        setValue(stored.current);
      }
    });
    return () => {
      alive = false;
    };
  }, []);
  if (value === null) return null;
  const commit = async () => {
    if (value === stored.current) return;
    setSaving(true);
    setError(null);
    try {
      const p = await settle(commands.dbSetDesiredRetention(value / 100));
      stored.current = Math.round(p.desired_retention * 100);
      setValue(stored.current);
    } catch (e) {
      // The target stays what it was, and the learner hears why.
      if (stored.current !== null) setValue(stored.current);
      setError(actionFailure("save your retention target", e));
    }
    setSaving(false);
  };
  return (
    <div className="retention">
      <label className="toggle-label" htmlFor="retention">{`Target retention — ${value}%`}</label>
      <p className="toggle-desc">
        How much you want to remember when a card comes back. Higher means shorter gaps and more reviews; lower means longer gaps and less work.{" "}
        <strong>{retentionNote(value)}</strong>
      </p>
      <input
        id="retention"
        type="range"
        min={70}
        max={97}
        step={1}
        value={value}
        disabled={saving}
        onChange={(e) => setValue(Number(e.target.value))}
        onPointerUp={() => void commit()}
        onKeyUp={() => void commit()}
      />
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
