// Settings: the learner's preferences and the settings kept elsewhere (consent lists, capture
// areas, speech models, retention target, notification permission), by section.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Check, Download, Trash2 } from "lucide-react";
import { commands, type ModelProgress, type ModelStatus, type Prefs, type TrackingListing, type WindowInfo } from "../../../lib/bindings";
import { useAppEvent } from "../../../lib/events";
import { isRecord } from "../../../lib/json";
import { formatError } from "../../../lib/errors";
import type { TabProps } from "../shared/types";
import { useUpdater } from "../shared/useUpdater";
import { useAppVersion } from "../shared/appVersion";
import { LoadFailure } from "../shared/LoadFailure";
import { createPrefsSaver, PrefsError } from "./prefsSaver";
import { TrackedSourcesList, type Entry } from "./TrackedSourcesList";
import { cardsPerSession, hourOfField, hourText, keyDisplayName, redrawShortcut, requestNoun, retentionNote } from "./settingsModel";
import "./settings.css";

export const STORAGE_KEY = "tessarine-settings-tab";
const SAVED_MS = 2000;
const SENT_MS = 2500;

export type SectionId = "notifications" | "recall-style" | "tracked-windows" | "watch-along" | "flashcards" | "developer";

interface Section {
  id: SectionId;
  label: string;
  summary: string;
}

const ALL_SECTIONS: Section[] = [
  { id: "notifications", label: "Notifications", summary: "Choose what Tessarine tells you about, and when it stays quiet." },
  { id: "recall-style", label: "Recall style", summary: "How recall prompts reach you while you read." },
  { id: "tracked-windows", label: "Tracking", summary: "Decide which apps and pages Tessarine is allowed to read." },
  { id: "watch-along", label: "Watch along", summary: "Capture what you watch and listen to, not just what you read." },
  { id: "flashcards", label: "Flashcards", summary: "Tune how much practice each reading session produces." },
  { id: "developer", label: "Developer", summary: "Destructive tools for local development only." },
];

export function offeredSections(dev: boolean): Section[] {
  return ALL_SECTIONS.filter((s) => dev || s.id !== "developer");
}

/** The section to open: the stored one when it is offered, else the first. */
export function firstSection(stored: string | null, sections: readonly Section[]): SectionId {
  return sections.find((s) => s.id === stored)?.id ?? sections[0].id;
}

function readStored(): string | null {
  try {
    return window.localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (isRecord(e)) {
    if (typeof e.message === "string" && e.message !== "") return e.message;
    if (typeof e.kind === "string") return e.kind;
  }
  return String(e);
}

/** A read's answer, or its failure. */
async function attempt<T>(reply: Promise<{ status: "ok"; data: T } | { status: "error"; error: unknown }>): Promise<{ data: T } | { failure: unknown }> {
  try {
    const r = await reply;
    return r.status === "ok" ? { data: r.data } : { failure: r.error };
  } catch (e) {
    return { failure: e };
  }
}

/** A reply's answer, or null when it failed. */
async function ok<T>(reply: Promise<{ status: "ok"; data: T } | { status: "error"; error: unknown }>): Promise<T | null> {
  const r = await attempt(reply);
  return "data" in r ? r.data : null;
}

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

  /** Shows the change at once and saves only the changed keys over a fresh read of the stored record. */
  const change = useCallback(
    async (changes: Partial<Prefs>) => {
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
        setError(e instanceof PrefsError ? e.message : errorText(e));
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

interface SectionContext {
  prefs: Prefs;
  change: (changes: Partial<Prefs>) => Promise<void>;
  listing: TrackingListing | null;
  /** The failure of the last read of the listing, or null. */
  listingFailure: unknown;
  setListing: (l: TrackingListing) => void;
  pending: WindowInfo | null;
  setPending: (w: WindowInfo | null) => void;
  permission: string;
  setPermission: (p: string) => void;
  models: ModelStatus[] | null;
  /** The failure of the last read of the models, or null. */
  modelsFailure: unknown;
  reloadModels: () => Promise<void>;
  reloadPrefs: () => Promise<void>;
  reloadListing: () => Promise<void>;
}

function Toggle({ label, description, checked, disabled = false, onChange }: { label: string; description?: ReactNode; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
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

function Radios<T extends string>({ name, value, options, disabled = false, onChange }: { name: string; value: T; options: { id: T; label: string; text: string }[]; disabled?: boolean; onChange: (v: T) => void }) {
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

function NotificationsSection({ prefs, change, permission, setPermission }: SectionContext) {
  const [sent, setSent] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testError, setTestError] = useState<string | null>(null);
  const push = prefs.push_enabled === true;
  useEffect(() => {
    if (!sent) return;
    const t = setTimeout(() => setSent(false), SENT_MS);
    return () => clearTimeout(t);
  }, [sent]);

  const setPush = async (on: boolean) => {
    if (!on) {
      void change({ push_enabled: false });
      return;
    }
    const answer = (await ok(commands.notificationsRequestPermission())) ?? "denied";
    setPermission(answer);
    void change({ push_enabled: answer === "granted" });
  };
  const test = async () => {
    setTesting(true);
    setSent(false);
    setTestError(null);
    let failure: string | null = null;
    try {
      const reply = await commands.notifyTest();
      if (reply.status === "error") failure = formatError(reply.error);
    } catch (e) {
      failure = formatError(e);
    }
    const p = await ok(commands.notificationsPermissionStatus());
    if (p) setPermission(p);
    setTesting(false);
    // "Sent" only for a notification the desktop took.
    if (failure === null) setSent(true);
    else setTestError(`Couldn't send the test notification: ${failure}`);
  };
  const on = (v: boolean | undefined, dflt: boolean) => (v === undefined ? dflt : v);

  return (
    <div className="settings-group">
      <Toggle
        label="Push notifications"
        // True with a tray icon (a closed window only hides) and without one (closing ends the app),
        // which no reply tells the page apart.
        description="Gentle reminders delivered by your system — even when Tessarine's window is out of sight."
        checked={push}
        onChange={(v) => void setPush(v)}
      />
      {/* On this desktop the permission is "denied" only when no notification service answers on the session bus. */}
      {permission === "denied" && (
        <p className="settings-warn">
          No notification service is running on this desktop, so Tessarine can't show notifications. Once your desktop runs one, switch this back on.
        </p>
      )}
      <Toggle label="Review reminders" description="When recalls are due — the nudge that keeps knowledge from fading." checked={on(prefs.notify_review, true)} disabled={!push} onChange={(v) => void change({ notify_review: v })} />
      <Toggle label="Streak reminders" description="An evening heads-up when today's streak is still at risk." checked={on(prefs.notify_streak, true)} disabled={!push} onChange={(v) => void change({ notify_streak: v })} />
      <Toggle
        label="Unfinished reading"
        description="An occasional reminder about something you read but never put into review. Never while recalls are due."
        checked={on(prefs.notify_backlog, true)}
        disabled={!push}
        onChange={(v) => void change({ notify_backlog: v })}
      />
      <Toggle label="Learning insights" description="What you're improving on, what's slipping, and what to focus on next." checked={on(prefs.notify_insights, true)} disabled={!push} onChange={(v) => void change({ notify_insights: v })} />
      <h3>Reflection reports</h3>
      <p className="muted settings-hint">Auto-generate a learning reflection and notify you when it's ready. The Reflection page is always available regardless of these.</p>
      <Toggle label="Daily reflection" description="A short recap of what you learned each day." checked={on(prefs.reflect_daily, false)} disabled={!push} onChange={(v) => void change({ reflect_daily: v })} />
      <Toggle label="Weekly reflection" description="A summary of the week with what's slipping and what to focus on." checked={on(prefs.reflect_weekly, false)} disabled={!push} onChange={(v) => void change({ reflect_weekly: v })} />
      <Toggle label="Monthly reflection" description="A big-picture look back at your month of learning." checked={on(prefs.reflect_monthly, false)} disabled={!push} onChange={(v) => void change({ reflect_monthly: v })} />
      <h3>Quiet hours</h3>
      <Toggle
        label="Pause notifications overnight"
        description={`No notifications from ${hourText(prefs.quiet_hours_start)} to ${hourText(prefs.quiet_hours_end)}.`}
        checked={prefs.quiet_hours_enabled === true}
        onChange={(v) => void change({ quiet_hours_enabled: v })}
      />
      {prefs.quiet_hours_enabled && (
        <div className="quiet-hours">
          <label className="field">
            <span>From</span>
            <input type="time" step={3600} value={hourText(prefs.quiet_hours_start)} onChange={(e) => void change({ quiet_hours_start: hourOfField(e.target.value) })} />
          </label>
          <label className="field">
            <span>To</span>
            <input type="time" step={3600} value={hourText(prefs.quiet_hours_end)} onChange={(e) => void change({ quiet_hours_end: hourOfField(e.target.value) })} />
          </label>
        </div>
      )}
      <div>
        <button type="button" className="btn btn-secondary" disabled={testing} onClick={() => void test()}>
          Send test notification
        </button>
        {sent && (
          <span className="settings-saved" role="status">
            <Check size={14} aria-hidden /> Sent
          </span>
        )}
        {testError && (
          <p className="form-error" role="alert">
            {testError}
          </p>
        )}
      </div>
    </div>
  );
}

function RecallStyleSection({ prefs, change }: SectionContext) {
  return (
    <Radios
      name="Recall style"
      value={prefs.notification_style === "none" ? "none" : "hud"}
      options={[
        { id: "hud", label: "HUD overlay", text: "Full recall card appears while you read." },
        { id: "none", label: "None", text: "Recalls accumulate; review in the dashboard." },
      ]}
      onChange={(v) => void change({ notification_style: v })}
    />
  );
}

function TrackingSection({ prefs, change, listing, listingFailure, setListing, pending, setPending, reloadPrefs, reloadListing }: SectionContext) {
  const mode = prefs.tracking_mode === "all" || prefs.tracking_mode === "none" ? prefs.tracking_mode : "ask";
  const off = mode === "none";

  const replace = async (reply: ReturnType<typeof commands.trackingList>) => {
    const l = await ok(reply);
    if (l) setListing(l);
    return l;
  };
  const asked = (): WindowInfo | null =>
    pending && { app: pending.app, title: pending.title ?? null, pid: pending.pid ?? 0, source_uri: pending.source_uri ?? null, consent: pending.consent ?? null };
  const resolve = async (choice: "allow" | "block") => {
    const w = asked();
    if (!w) return;
    const l = await replace(commands.trackingResolve(w, choice));
    if (l) setPending(null);
  };
  // "Later": nothing is decided, and the application closes the question until it asks again.
  const later = () => {
    const w = asked();
    if (w) void commands.trackingNotNow(w).catch(() => undefined);
    setPending(null);
  };
  const move = async (e: Entry, to: "allow" | "block") => {
    if (e.kind === "app") {
      await replace(to === "allow" ? commands.trackingAllowApp(e.key, e.title) : commands.trackingBlockApp(e.key, e.title));
      if (pending?.app === e.key) setPending(null);
    } else await replace(to === "allow" ? commands.trackingAllowSource(e.key, null) : commands.trackingBlockSource(e.key));
  };
  const forget = async (e: Entry) => {
    await replace(e.kind === "app" ? commands.trackingForgetApp(e.key) : commands.trackingForgetSource(e.key));
  };
  const clearRegion = async (key: string) => {
    const r = await ok(commands.captureRegionClear(key));
    if (r !== null) await reloadPrefs();
  };
  const resetCard = async () => {
    await ok(commands.trackerResetPosition());
    await reloadPrefs();
  };

  return (
    <div className="settings-group">
      {pending?.app && <TrackingRequest request={pending} onAnswer={(c) => void resolve(c)} onLater={later} />}
      <Radios
        name="Tracking mode"
        value={mode}
        options={[
          { id: "ask", label: "Ask each time", text: "Show a prompt when a new window appears (recommended)." },
          { id: "all", label: "Track everything", text: "Capture from every window automatically." },
          { id: "none", label: "Track nothing", text: "Pause reading capture entirely." },
        ]}
        onChange={(v) => void change({ tracking_mode: v })}
      />
      <Toggle
        label="Show the tracking card"
        description="A small card over the page you're reading, to approve tracking or stop it. Turn it off to keep your screen clear — the same prompts stay in the Tessarine tray menu."
        checked={prefs.tracking_overlay !== false}
        disabled={off}
        onChange={(v) => void change({ tracking_overlay: v })}
      />
      <h3>What gets captured</h3>
      <Radios
        name="What gets captured"
        value={prefs.capture_mode_default === "region" ? "region" : "auto"}
        disabled={off}
        options={[
          { id: "auto", label: "Find the text automatically", text: "Tessarine picks out the article and skips menus, sidebars and comments. Right for almost every page." },
          {
            id: "region",
            label: "Let me draw the area (guided)",
            text: "The first time each new page or document is tracked, you draw a box around the text you're reading. Only what's inside it is captured, and the box stays on screen while you read.",
          },
        ]}
        onChange={(v) => void change({ capture_mode_default: v })}
      />
      <Toggle
        label="Outline the area while capturing"
        description="Keeps a thin border around the area being captured, so you can always see what Tessarine is reading. It never blocks clicks."
        checked={prefs.capture_region_outline !== false}
        disabled={off}
        onChange={(v) => void change({ capture_region_outline: v })}
      />
      <p className="muted settings-hint">
        Press <kbd>{redrawShortcut()}</kbd> to redraw the area of the current page. Every drawn area is listed under “Authored”.
      </p>
      {(prefs.overlay_x != null || prefs.overlay_y != null) && (
        <div className="toggle-row">
          <div className="toggle-text">
            <span className="toggle-label">Move the card back</span>
            <span className="toggle-desc">Returns the tracking card to the top of your screen.</span>
          </div>
          <button type="button" className="btn btn-secondary" onClick={() => void resetCard()}>
            Move the card back
          </button>
        </div>
      )}
      <TrackedSourcesList
        prefs={prefs}
        listing={listing}
        unread={listing === null && listingFailure !== null ? { error: listingFailure, retry: () => void reloadListing() } : null}
        onClearRegion={(k) => void clearRegion(k)}
        onMove={(e, to) => void move(e, to)}
        onForget={(e) => void forget(e)}
      />
    </div>
  );
}

function TrackingRequest({ request, onAnswer, onLater }: { request: WindowInfo; onAnswer: (c: "allow" | "block") => void; onLater: () => void }) {
  const { scope, noun } = requestNoun(request.consent ?? null);
  const key = request.consent?.key ?? null;
  return (
    <div className="tracking-request" role="alertdialog" aria-label="Track this source?">
      <h3>{scope === "media" ? `Capture this ${noun}?` : `Track this ${noun}?`}</h3>
      <dl>
        <div>
          <dt>App</dt>
          <dd>{request.app}</dd>
        </div>
        {scope === "app" ? (
          <div>
            <dt>Document</dt>
            <dd>{request.title || "(no title)"}</dd>
          </div>
        ) : (
          <div>
            <dt>{scope === "media" ? "Playing" : "Source"}</dt>
            <dd title={key ?? undefined}>{keyDisplayName(key, request.title)}</dd>
          </div>
        )}
      </dl>
      {scope === "media" && <p className="muted">{`Approving captures only this ${noun}. Anything else that plays here will ask you again.`}</p>}
      {scope === "source" && (
        <p className="muted">{`Approving will track all pages on ${keyDisplayName(key)}, not just this tab — but never the videos it plays, which are asked about one at a time.`}</p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-primary" onClick={() => onAnswer("allow")}>
          Allow
        </button>
        <button type="button" className="btn btn-secondary" onClick={() => onAnswer("block")}>
          Never
        </button>
        <button type="button" className="btn btn-ghost" onClick={onLater}>
          Later
        </button>
      </div>
    </div>
  );
}

/** The state text of a speech model. */
export function modelState(m: ModelStatus, progress: ModelProgress | null): string {
  if (!m.supported) return "Not available in this build.";
  if (progress && progress.id === m.id && !progress.done) return progress.total > 0 ? `Downloading… ${Math.round((progress.downloaded / progress.total) * 100)}%` : "Downloading…";
  if (m.ready) return "Downloaded and ready.";
  return "Not downloaded yet.";
}

const isProgress = (v: unknown): v is ModelProgress => isRecord(v) && typeof v.id === "string" && typeof v.downloaded === "number" && typeof v.total === "number" && typeof v.done === "boolean";

function WatchAlongSection({ prefs, change, models, modelsFailure, reloadModels }: SectionContext) {
  const [progress, setProgress] = useState<ModelProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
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
    try {
      const r = await commands.mediaSttDownload(id);
      if (r.status !== "ok") setError(errorText(r.error));
    } catch (e) {
      setError(errorText(e));
    }
    setProgress(null);
    void reloadModels();
  };
  const remove = async (id: string) => {
    await ok(commands.mediaSttRemove(id));
    void reloadModels();
  };

  const allUnsupported = models !== null && models.length > 0 && models.every((m) => !m.supported);
  return (
    <div className="settings-group">
      <Toggle
        label="Capture what you watch and listen to"
        description="When a tracked window is playing a video or a podcast, Tessarine captures what is said instead of the page around it — so a lecture becomes notes, not a sidebar full of recommendations."
        checked={capture}
        onChange={(v) => void change({ media_capture: v })}
      />
      <Toggle
        label="Transcribe when there are no captions"
        description="Most videos publish captions, and Tessarine reads those at once. When there are none, it can listen and write the transcript itself. This runs entirely on this computer: no audio and no transcript ever leaves it."
        checked={transcribe}
        disabled={!capture}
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
                    <button type="button" className="icon-btn" aria-label={`Delete the ${m.label} model`} onClick={() => void remove(m.id)}>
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
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

function FlashcardsSection({ prefs, change }: SectionContext) {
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
    const p = await ok(commands.dbSetDesiredRetention(value / 100));
    if (p) {
      stored.current = Math.round(p.desired_retention * 100);
      setValue(stored.current);
    } else setError("Couldn't save your retention target.");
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

function DeveloperSection() {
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

function AboutSection() {
  const u = useUpdater();
  const version = useAppVersion();
  const p = Math.round(u.progress * 100);
  const line =
    u.status === "checking"
      ? "Checking for updates…"
      : u.status === "available"
        ? `Version ${u.version} is available.`
        : u.status === "downloading"
          ? `Downloading… ${p}%`
          : u.status === "ready"
            ? "Update installed — restarting…"
            : u.status === "upToDate"
              ? "You're on the latest version."
              : u.status === "error"
                ? u.error || "Update check failed."
                : "Keep Tessarine up to date.";
  return (
    <section className="card about" aria-labelledby="about-title">
      <h2 id="about-title">About &amp; updates</h2>
      <p>
        <strong>Tessarine</strong>
        {version ? ` v${version}` : ""}
      </p>
      <p className="muted">{line}</p>
      <button
        type="button"
        className="btn btn-secondary"
        disabled={u.status === "checking" || u.status === "downloading"}
        onClick={() => void (u.status === "available" ? u.install() : u.check(false))}
      >
        {u.status === "available" ? "Update now" : u.status === "checking" ? "Checking…" : "Check for updates"}
      </button>
    </section>
  );
}
