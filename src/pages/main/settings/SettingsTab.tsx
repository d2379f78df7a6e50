// Settings: the learner's preferences and the settings kept elsewhere (consent lists, capture
// areas, speech models, retention target, notification permission), by section.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Check } from "lucide-react";
import { commands, type ModelStatus, type Prefs, type TrackingListing, type WindowInfo } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { isRecord } from "../../../lib/json";
import type { TabProps } from "../shared/types";
import { LoadFailure } from "../shared/LoadFailure";
import { useTray } from "../shared/useTray";
import { createPrefsSaver, PrefsError } from "./prefsSaver";
import { actionFailure } from "../../../lib/errors";
import { attempt, ok } from "./replies";
import type { SectionContext } from "./SectionContext";
import { firstSection, offeredSections, readStored, STORAGE_KEY, type SectionId } from "./sections";
import { NotificationsSection } from "./NotificationsSection";
import { RecallStyleSection } from "./RecallStyleSection";
import { TrackingSection } from "./TrackingSection";
import { WatchAlongSection } from "./WatchAlongSection";
import { FlashcardsSection } from "./FlashcardsSection";
import { DeveloperSection } from "./DeveloperSection";
import { AboutSection } from "./AboutSection";
import "./settings.css";

const SAVED_MS = 2000;

const isWindowInfo = (v: unknown): v is WindowInfo => isRecord(v) && typeof v.app === "string";

export function SettingsTab(_props: TabProps) {
  const dev = import.meta.env.DEV === true;
  const sections = useMemo(() => offeredSections(dev), [dev]);
  const [active, setActive] = useState<SectionId>(() => firstSection(readStored(), sections));
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [listing, setListing] = useState<TrackingListing | null>(null);
  const [pending, setPending] = useState<WindowInfo | null>(null);
  const [permission, setPermission] = useState("prompt");
  const [models, setModels] = useState<ModelStatus[] | null>(null);
  // Failed reads of the consent listing and the speech models, said as such in their sections.
  const [listingFailure, setListingFailure] = useState<unknown>(null);
  const [modelsFailure, setModelsFailure] = useState<unknown>(null);
  const tray = useTray();
  const saver = useMemo(() => createPrefsSaver(), []);
  const inFlight = useRef(0);
  const alive = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tabRefs = useRef<Partial<Record<SectionId, HTMLButtonElement | null>>>({});

  const [prefsFailed, setPrefsFailed] = useState<unknown>(null);
  const reloadPrefs = useCallback(async () => {
    const r = await attempt(commands.prefsGet());
    if (!alive.current) return;
    if ("data" in r && isRecord(r.data)) {
      setPrefs(r.data);
      setPrefsFailed(null);
    } else setPrefsFailed("failure" in r ? (r.failure ?? "unknown") : { kind: "Internal", message: "The preferences could not be read." });
  }, []);
  const reloadListing = useCallback(async () => {
    const l = await attempt(commands.trackingList());
    if (!alive.current) return;
    if ("data" in l && isRecord(l.data)) {
      setListing(l.data);
      setListingFailure(null);
    } else setListingFailure("failure" in l ? (l.failure ?? "unknown") : "unknown");
  }, []);
  const reloadModels = useCallback(async () => {
    const m = await attempt(commands.mediaSttModels());
    if (!alive.current) return;
    if ("data" in m) {
      setModels(Array.isArray(m.data) ? m.data : []);
      setModelsFailure(null);
    } else setModelsFailure(m.failure ?? "unknown");
  }, []);

  useEffect(() => {
    alive.current = true;
    void reloadPrefs();
    void reloadListing();
    void reloadModels();
    void ok(commands.notificationsPermissionStatus()).then((p) => {
      if (p && alive.current) setPermission(p);
    });
    return () => {
      alive.current = false;
      if (savedTimer.current) clearTimeout(savedTimer.current);
    };
  }, [reloadPrefs, reloadListing, reloadModels]);

  useAppEvent<unknown>("reading:tracking-request", (e) => {
    let payload = e.payload;
    if (typeof payload === "string") {
      try {
        payload = JSON.parse(payload);
      } catch {
        return;
      }
    }
    if (!isWindowInfo(payload)) return;
    setPending(payload);
    setActive("tracked-windows");
  });

  const shown = useRef<Prefs | null>(null);
  shown.current = prefs;
  /**
   * Shows the change at once and saves only the changed keys over a fresh read of the stored
   * record. A change that could not be saved goes back on screen (unless a later change has
   * replaced it) and the status line says why.
   */
  const change = useCallback(
    async (changes: Partial<Prefs>) => {
      const keys = Object.keys(changes) as (keyof Prefs)[];
      const before: Partial<Prefs> = {};
      for (const k of keys) (before as Record<string, unknown>)[k] = shown.current?.[k];
      setPrefs((p) => (p ? ({ ...p, ...changes } as Prefs) : p));
      setSaving(true);
      setError(null);
      inFlight.current++;
      try {
        const written = await saver.save(changes);
        inFlight.current--;
        if (!alive.current) return;
        if (inFlight.current === 0) {
          setPrefs(written);
          setSaving(false);
        }
        setSaved(true);
        if (savedTimer.current) clearTimeout(savedTimer.current);
        savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
      } catch (e) {
        inFlight.current--;
        if (!alive.current) return;
        if (inFlight.current === 0) setSaving(false);
        setSaved(false);
        setPrefs((p) => {
          if (!p) return p;
          const back = { ...p } as Record<string, unknown>;
          for (const k of keys) if (Object.is(back[k], changes[k])) back[k] = (before as Record<string, unknown>)[k];
          return back as Prefs;
        });
        setError(actionFailure("save this change", e instanceof PrefsError ? e.error : e));
      }
      void reloadListing();
    },
    [saver, reloadListing],
  );

  const choose = (id: SectionId) => {
    setActive(id);
    try {
      window.localStorage.setItem(STORAGE_KEY, id);
    } catch {
      // Storage refused: the choice lasts for this visit only.
    }
  };
  const onSectionKey = (e: KeyboardEvent) => {
    const i = sections.findIndex((s) => s.id === active);
    let next = -1;
    if (e.key === "ArrowDown" || e.key === "ArrowRight") next = (i + 1) % sections.length;
    else if (e.key === "ArrowUp" || e.key === "ArrowLeft") next = (i - 1 + sections.length) % sections.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = sections.length - 1;
    if (next < 0) return;
    e.preventDefault();
    choose(sections[next].id);
    tabRefs.current[sections[next].id]?.focus();
  };

  if (!prefs)
    return (
      <div className="settings">
        <h1>Settings</h1>
        {prefsFailed !== null ? (
          <LoadFailure title="Couldn't load your preferences." error={prefsFailed} onRetry={() => void reloadPrefs()} />
        ) : (
          <p className="muted">Loading preferences…</p>
        )}
      </div>
    );

  const section = sections.find((s) => s.id === active) ?? sections[0];
  const ctx: SectionContext = {
    prefs,
    change,
    listing,
    listingFailure,
    setListing,
    pending,
    setPending,
    permission,
    setPermission,
    tray,
    models,
    modelsFailure,
    reloadModels,
    reloadPrefs,
    reloadListing,
  };

  return (
    <div className="settings">
      <header>
        <h1>Settings</h1>
        <p className="muted">Customise how Tessarine works for you.</p>
      </header>
      <div className="settings-body">
        <div className="settings-tabs" role="tablist" aria-orientation="vertical" aria-label="Settings sections" onKeyDown={onSectionKey}>
          {sections.map((s) => (
            <button
              key={s.id}
              ref={(el) => {
                tabRefs.current[s.id] = el;
              }}
              type="button"
              role="tab"
              id={`settings-tab-${s.id}`}
              aria-selected={s.id === section.id}
              aria-controls="settings-panel"
              tabIndex={s.id === section.id ? 0 : -1}
              className={`settings-tab ${s.id === section.id ? "settings-tab--on" : ""}`}
              onClick={() => choose(s.id)}
            >
              {s.label}
              {s.id === "developer" && <span className="dev-badge">DEV</span>}
              {s.id === "tracked-windows" && pending && section.id !== s.id && <span className="attention-dot" role="img" aria-label="Needs attention" />}
            </button>
          ))}
        </div>
        <section className="settings-panel" id="settings-panel" role="tabpanel" aria-labelledby={`settings-tab-${section.id}`}>
          <h2>
            {section.label}
            {section.id === "developer" && <span className="dev-badge">DEV</span>}
          </h2>
          <p className="muted settings-summary">{section.summary}</p>
          {section.id === "notifications" && <NotificationsSection {...ctx} />}
          {section.id === "recall-style" && <RecallStyleSection {...ctx} />}
          {section.id === "tracked-windows" && <TrackingSection {...ctx} />}
          {section.id === "watch-along" && <WatchAlongSection {...ctx} />}
          {section.id === "flashcards" && <FlashcardsSection {...ctx} />}
          {section.id === "developer" && <DeveloperSection />}
        </section>
      </div>
      <AboutSection />
      <p className="settings-status" aria-live="polite">
        {saving ? "Saving…" : saved ? (
          <span className="settings-saved">
            <Check size={14} aria-hidden /> Saved
          </span>
        ) : null}
        {error && <span className="form-error">{error}</span>}
      </p>
    </div>
  );
}

