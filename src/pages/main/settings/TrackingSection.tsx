// Settings › Tracking: a pending tracking request, the tracking mode, what gets captured, the
// tracking card's place and the consent lists.

import { commands, type WindowInfo } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";
import { settle } from "../../../lib/reply";
import { useActions } from "../shared/useActions";
import { Radios, Toggle } from "./controls";
import { trackingCardText } from "./desktopTexts";
import type { SectionContext } from "./SectionContext";
import { keyDisplayName, redrawShortcut, requestNoun } from "./settingsModel";
import { TrackedSourcesList, type Entry } from "./TrackedSourcesList";

const REQUEST = "request";
const RESET_CARD = "reset-card";

export function TrackingSection({ prefs, change, listing, listingFailure, setListing, pending, setPending, reloadPrefs, reloadListing, tray }: SectionContext) {
  const mode = prefs.tracking_mode === "all" || prefs.tracking_mode === "none" ? prefs.tracking_mode : "ask";
  const off = mode === "none";

  const actions = useActions();
  const replace = async (key: string, what: string, reply: () => ReturnType<typeof commands.trackingList>) => {
    const r = await actions.run(key, what, () => settle(reply()));
    if (r.ok && isRecord(r.value)) setListing(r.value);
    return r.ok;
  };
  const asked = (): WindowInfo | null =>
    pending && { app: pending.app, title: pending.title ?? null, pid: pending.pid ?? 0, source_uri: pending.source_uri ?? null, consent: pending.consent ?? null };
  const resolve = async (choice: "allow" | "block") => {
    const w = asked();
    if (!w) return;
    if (await replace(REQUEST, choice === "allow" ? "allow tracking" : "block tracking", () => commands.trackingResolve(w, choice))) setPending(null);
  };
  // "Later": nothing is decided, and the application closes the question until it asks again.
  const later = () => {
    const w = asked();
    if (w) void commands.trackingNotNow(w).catch(() => undefined);
    setPending(null);
  };
  const move = async (e: Entry, to: "allow" | "block") => {
    const what = `${to} ${e.name}`;
    if (e.kind === "app") {
      const moved = await replace(e.id, what, () => (to === "allow" ? commands.trackingAllowApp(e.key, e.title) : commands.trackingBlockApp(e.key, e.title)));
      if (moved && pending?.app === e.key) setPending(null);
    } else await replace(e.id, what, () => (to === "allow" ? commands.trackingAllowSource(e.key, null) : commands.trackingBlockSource(e.key)));
  };
  const forget = async (e: Entry) => {
    await replace(e.id, `forget ${e.name}`, () => (e.kind === "app" ? commands.trackingForgetApp(e.key) : commands.trackingForgetSource(e.key)));
  };
  const clearRegion = async (key: string) => {
    const r = await actions.run(`region:${key}`, "clear the capture area", () => settle(commands.captureRegionClear(key)));
    if (r.ok) await reloadPrefs();
  };
  const resetCard = async () => {
    const r = await actions.run(RESET_CARD, "move the card back", () => settle(commands.trackerResetPosition()));
    if (r.ok) await reloadPrefs();
  };

  return (
    <div className="settings-group">
      {pending?.app && (
        <TrackingRequest request={pending} busy={actions.busy(REQUEST)} failure={actions.failureOf(REQUEST)} onAnswer={(c) => void resolve(c)} onLater={later} />
      )}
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
        description={trackingCardText(tray)}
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
          <button type="button" className="btn btn-secondary" disabled={actions.busy(RESET_CARD)} onClick={() => void resetCard()}>
            Move the card back
          </button>
        </div>
      )}
      {actions.failureOf(RESET_CARD) && (
        <p className="form-error" role="alert">
          {actions.failureOf(RESET_CARD)}
        </p>
      )}
      <TrackedSourcesList
        prefs={prefs}
        listing={listing}
        unread={listing === null && listingFailure !== null ? { error: listingFailure, retry: () => void reloadListing() } : null}
        onClearRegion={(k) => void clearRegion(k)}
        onMove={(e, to) => void move(e, to)}
        onForget={(e) => void forget(e)}
        busy={actions.busy}
        failureOf={actions.failureOf}
      />
    </div>
  );
}

function TrackingRequest({
  request,
  busy,
  failure,
  onAnswer,
  onLater,
}: {
  request: WindowInfo;
  busy: boolean;
  failure: string | null;
  onAnswer: (c: "allow" | "block") => void;
  onLater: () => void;
}) {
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
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => onAnswer("allow")}>
          Allow
        </button>
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => onAnswer("block")}>
          Never
        </button>
        <button type="button" className="btn btn-ghost" onClick={onLater}>
          Later
        </button>
      </div>
      {failure && (
        <p className="form-error" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}

