// Settings › Notifications: the master switch, the kinds, reflection reports, quiet hours and the test notification.

import { useEffect, useState } from "react";
import { Check } from "lucide-react";
import { commands } from "../../../lib/bindings";
import { formatError } from "../../../lib/errors";
import { Toggle } from "./controls";
import { noServiceText, pushText } from "./desktopTexts";
import { ok } from "./replies";
import type { SectionContext } from "./SectionContext";
import { hourOfField, hourText } from "./settingsModel";

const SENT_MS = 2500;

export function NotificationsSection({ prefs, change, permission, setPermission, tray }: SectionContext) {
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
        description={pushText(tray)}
        checked={push}
        onChange={(v) => void setPush(v)}
      />
      {/* On this desktop the permission is "denied" only when no notification service answers on the session bus. */}
      {permission === "denied" && (
        <p className="settings-warn">{noServiceText(push)}</p>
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
