// The two reading permissions, each a card that folds open when action is needed. Accessibility
// is the desktop's own switch: the card says when it is off, turns it on, and says which open
// applications must be restarted before their text can be read.

import { useCallback, useEffect, useState } from "react";
import { CircleCheck, ChevronDown, MonitorSmartphone, ShieldCheck } from "lucide-react";
import { commands, type AppError, type Result } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";
import { Shimmer } from "../shared/Loading";

type Status = "loading" | string;
type Which = "accessibility" | "screen";

/** The text of a failed permission call: the text itself, else its message, else the error as JSON. */
export function permissionErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (isRecord(error) && typeof error.message === "string") return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

interface CardTexts {
  title: string;
  granted: string;
  denied: string;
  unsupported: string;
  body: string;
  deniedBody: string;
  unsupportedBody: string;
  ok: string;
  grant: string;
  // Said once the learner turned it on from the card.
  afterGrant?: string;
}

const TEXTS: Record<Which, CardTexts> = {
  accessibility: {
    title: "Accessibility",
    granted: "Reading along — building your Second Brain",
    denied: "Switched off on this desktop",
    unsupported: "No accessibility service on this desktop",
    body: "Tessarine reads along with you to build your Second Brain. Everything stays on your device — AI is always opt-in statelessly.",
    deniedBody:
      "Tessarine reads other windows through your desktop's accessibility service, and it is switched off. Turn it on to let Tessarine read along with you. Everything stays on your device.",
    unsupportedBody: "This desktop has no accessibility service, so Tessarine cannot read the text of other windows.",
    ok: "Reading along with you now.",
    grant: "Turn on",
    afterGrant:
      "Accessibility is on. Applications that were already open — Chromium among them — show their text only after you restart them.",
  },
  screen: {
    title: "Screen Recording",
    granted: "Reading pages that publish no text",
    denied: "Turn on so scanned PDFs and Firefox can be read",
    unsupported: "No window pictures on this desktop",
    body: "Some windows publish no readable text at all — scanned PDFs, and browsers with their accessibility service switched off. Tessarine reads those from the screen instead. Frames are processed on your device and never stored or uploaded.",
    deniedBody:
      "Some windows publish no readable text at all — scanned PDFs, and browsers with their accessibility service switched off. Tessarine reads those from the screen instead. Frames are processed on your device and never stored or uploaded.",
    unsupportedBody: "This desktop hands out no pictures of its windows, so windows without readable text cannot be read.",
    ok: "Pages without readable text are covered.",
    grant: "Grant Access…",
  },
};

async function call<T>(reply: Promise<Result<T, AppError>>): Promise<{ ok: true; data: T } | { ok: false; error: string }> {
  try {
    const r = await reply;
    return r.status === "ok" ? { ok: true, data: r.data } : { ok: false, error: permissionErrorText(r.error) };
  } catch (e) {
    return { ok: false, error: permissionErrorText(e) };
  }
}

export function PermissionCards() {
  const [status, setStatus] = useState<Record<Which, Status>>({ accessibility: "loading", screen: "loading" });
  const [errors, setErrors] = useState<Record<Which, string | null>>({ accessibility: null, screen: null });
  const [busy, setBusy] = useState(false);
  const [granted, setGranted] = useState<Record<Which, boolean>>({ accessibility: false, screen: false });

  const read = useCallback(async () => {
    const [a, s] = await Promise.all([call(commands.systemCheckPermissions()), call(commands.systemCheckScreenRecording())]);
    setStatus({ accessibility: a.ok ? String(a.data) : "denied", screen: s.ok ? String(s.data) : "denied" });
    setErrors((e) => ({ accessibility: a.ok ? e.accessibility : a.error, screen: s.ok ? e.screen : s.error }));
  }, []);

  useEffect(() => {
    void read();
    const onFocus = () => void read();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [read]);

  const act = async (which: Which, kind: "grant" | "settings") => {
    setBusy(true);
    try {
      if (kind === "grant") {
        const r = await call(which === "accessibility" ? commands.systemRequestAccessibility() : commands.systemRequestScreenRecording());
        if (r.ok) {
          setStatus((s) => ({ ...s, [which]: String(r.data) }));
          setErrors((e) => ({ ...e, [which]: null }));
          if (r.data === "granted") setGranted((g) => ({ ...g, [which]: true }));
        } else {
          setErrors((e) => ({ ...e, [which]: r.error }));
        }
      } else {
        const r = await call(which === "accessibility" ? commands.systemOpenSettings() : commands.systemOpenScreenRecordingSettings());
        if (!r.ok) setErrors((e) => ({ ...e, [which]: r.error }));
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="perm-row">
      {(["accessibility", "screen"] as const).map((w) => (
        <PermissionCard key={w} which={w} status={status[w]} error={errors[w]} busy={busy} justGranted={granted[w]} onAct={(k) => void act(w, k)} />
      ))}
    </div>
  );
}

function PermissionCard({
  which,
  status,
  error,
  busy,
  justGranted,
  onAct,
}: {
  which: Which;
  status: Status;
  error: string | null;
  busy: boolean;
  justGranted: boolean;
  onAct: (k: "grant" | "settings") => void;
}) {
  const t = TEXTS[which];
  const [open, setOpen] = useState(status === "denied");
  useEffect(() => {
    if (status === "denied") setOpen(true);
  }, [status]);
  const subtitle = status === "loading" ? "Checking permission…" : status === "granted" ? t.granted : status === "denied" ? t.denied : t.unsupported;
  const body = status === "denied" ? t.deniedBody : status === "unsupported" ? t.unsupportedBody : t.body;
  const tone = status === "granted" ? "ok" : status === "denied" ? "warn" : "";
  const Icon = which === "accessibility" ? ShieldCheck : MonitorSmartphone;
  const bodyId = `perm-body-${which}`;
  return (
    <section className={`perm-card ${tone ? `perm-card--${tone}` : ""}`}>
      <button type="button" className="perm-head" aria-expanded={open} aria-controls={bodyId} onClick={() => setOpen((o) => !o)}>
        <span className="perm-icon">
          <Icon size={18} aria-hidden />
        </span>
        <span className="perm-titles">
          <span className="perm-title">{t.title}</span>
          <span className="perm-sub">{subtitle}</span>
        </span>
        {status === "loading" ? (
          <Shimmer width={64} height={20} radius={999} />
        ) : (
          <span className={`perm-badge perm-badge--${tone || "na"}`}>{status === "granted" ? "Active" : status === "denied" ? "Action needed" : "N/A"}</span>
        )}
        <ChevronDown size={16} aria-hidden className={`perm-chevron ${open ? "perm-chevron--open" : ""}`} />
      </button>
      {open && (
        <div className="perm-body" id={bodyId}>
          <p>{body}</p>
          {status === "denied" && (
            <div className="perm-actions">
              <button type="button" className="btn btn-primary" disabled={busy} onClick={() => onAct("grant")}>
                {t.grant}
              </button>
              <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => onAct("settings")}>
                System Settings
              </button>
            </div>
          )}
          {status === "granted" && (
            <p className="perm-ok">
              <CircleCheck size={15} aria-hidden /> {justGranted && t.afterGrant ? t.afterGrant : t.ok}
            </p>
          )}
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
    </section>
  );
}
