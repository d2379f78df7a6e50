// The two reading permissions, each a card that folds open when action is needed. Accessibility
// is the desktop's own switch: the card says when it is off, turns it on, and says which open
// applications must be restarted before their text can be read. A check that failed says so and
// offers to check again: it is never shown as a permission that is off.

import { useCallback, useEffect, useState } from "react";
import { CircleCheck, ChevronDown, MonitorSmartphone, ShieldCheck } from "lucide-react";
import { commands, type AppError, type Result } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";
import { Shimmer } from "../shared/Loading";
import { FailureNote } from "../shared/LoadFailure";

/** "loading", "failed" (the check itself failed), or the `PermissionStatus` the check answered. */
type Status = "loading" | "failed" | string;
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
  /** Said when the check itself failed. */
  failedBody: string;
  ok: string;
  grant: string;
  // Said once the learner turned it on from the card.
  afterGrant?: string;
}

// What recognition reads on this desktop: an application that publishes no text at all, and an
// area the learner drew; never a browser without its page in the accessibility tree.
const SCREEN_BODY =
  "Some applications publish no readable text at all. Tessarine reads those, and any capture area you draw, from the window's own picture. Frames are processed on your device and never stored or uploaded.";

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
    failedBody: "Tessarine couldn't check whether your desktop's accessibility service is on.",
    ok: "Reading along with you now.",
    grant: "Turn on",
    afterGrant:
      "Accessibility is on. Applications that were already open — Chromium among them — show their text only after you restart them.",
  },
  screen: {
    title: "Screen Recording",
    granted: "Reading windows that publish no text",
    denied: "Turn on so windows without readable text can be read",
    unsupported: "No window pictures on this desktop",
    body: SCREEN_BODY,
    deniedBody: SCREEN_BODY,
    unsupportedBody: "This desktop hands out no pictures of its windows, so windows without readable text cannot be read.",
    failedBody: "Tessarine couldn't check whether it may read windows from their pictures on this desktop.",
    ok: "Windows without readable text are covered.",
    grant: "Grant Access…",
  },
};

type Outcome<T> = { ok: true; data: T } | { ok: false; error: string; failure: unknown };

async function call<T>(reply: Promise<Result<T, AppError>>): Promise<Outcome<T>> {
  try {
    const r = await reply;
    return r.status === "ok" ? { ok: true, data: r.data } : { ok: false, error: permissionErrorText(r.error), failure: r.error };
  } catch (e) {
    return { ok: false, error: permissionErrorText(e), failure: e };
  }
}

export function PermissionCards() {
  const [status, setStatus] = useState<Record<Which, Status>>({ accessibility: "loading", screen: "loading" });
  // Of the actions: their own sentences (the platform's fixed texts), shown as they are.
  const [errors, setErrors] = useState<Record<Which, string | null>>({ accessibility: null, screen: null });
  // Of a failed check: the failure, whose text goes under "Details".
  const [checkFailures, setCheckFailures] = useState<Record<Which, unknown>>({ accessibility: null, screen: null });
  const [busy, setBusy] = useState(false);
  const [granted, setGranted] = useState<Record<Which, boolean>>({ accessibility: false, screen: false });

  const read = useCallback(async () => {
    const [a, s] = await Promise.all([call(commands.systemCheckPermissions()), call(commands.systemCheckScreenRecording())]);
    setStatus({ accessibility: a.ok ? String(a.data) : "failed", screen: s.ok ? String(s.data) : "failed" });
    setCheckFailures({ accessibility: a.ok ? null : a.failure, screen: s.ok ? null : s.failure });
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
        <PermissionCard
          key={w}
          which={w}
          status={status[w]}
          error={errors[w]}
          checkFailure={checkFailures[w]}
          busy={busy}
          justGranted={granted[w]}
          onAct={(k) => void act(w, k)}
          onCheck={() => void read()}
        />
      ))}
    </div>
  );
}

function PermissionCard({
  which,
  status,
  error,
  checkFailure,
  busy,
  justGranted,
  onAct,
  onCheck,
}: {
  which: Which;
  status: Status;
  error: string | null;
  checkFailure: unknown;
  busy: boolean;
  justGranted: boolean;
  onAct: (k: "grant" | "settings") => void;
  onCheck: () => void;
}) {
  const t = TEXTS[which];
  const needsLook = status === "denied" || status === "failed";
  // Open at first when action is needed, and again whenever it becomes needed (in the same render).
  const [open, setOpen] = useState(needsLook);
  const [neededLook, setNeededLook] = useState(needsLook);
  if (needsLook !== neededLook) {
    setNeededLook(needsLook);
    if (needsLook) setOpen(true);
  }
  const subtitle =
    status === "loading"
      ? "Checking permission…"
      : status === "failed"
        ? "Couldn't check this permission"
        : status === "granted"
          ? t.granted
          : status === "denied"
            ? t.denied
            : t.unsupported;
  const body = status === "failed" ? t.failedBody : status === "denied" ? t.deniedBody : status === "unsupported" ? t.unsupportedBody : t.body;
  const tone = status === "granted" ? "ok" : needsLook ? "warn" : "";
  const badge = status === "granted" ? "Active" : status === "denied" ? "Action needed" : status === "failed" ? "Unknown" : "N/A";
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
          <span className={`perm-badge perm-badge--${tone || "na"}`}>{badge}</span>
        )}
        <ChevronDown size={16} aria-hidden className={`perm-chevron ${open ? "perm-chevron--open" : ""}`} />
      </button>
      {open && (
        <div className="perm-body" id={bodyId}>
          <p>{body}</p>
          {status === "failed" && (
            <>
              <FailureNote error={checkFailure} />
              <div className="perm-actions">
                <button type="button" className="btn btn-secondary" onClick={onCheck}>
                  Check again
                </button>
              </div>
            </>
          )}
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
