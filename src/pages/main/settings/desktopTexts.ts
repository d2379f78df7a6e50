// The Settings texts that depend on the desktop Tessarine runs on: whether it shows a tray, runs
// a notification service and whether this build can transcribe speech. Each says only what is
// true there; a fact not known yet gets the words that are true either way.

/** `tray`: true, false, or null while unknown. */
export function trackingCardText(tray: boolean | null): string {
  const card = "A small card over the page you're reading, to approve tracking or stop it. Turn it off to keep your screen clear";
  if (tray === true) return `${card} — the same prompts stay in the Tessarine tray menu.`;
  if (tray === false) return `${card} — with no tray on this desktop, the prompts then show only here in Settings, while it is open.`;
  return `${card}.`;
}

export function pushText(tray: boolean | null): string {
  if (tray === true) return "Gentle reminders delivered by your system — even when Tessarine is tucked away in the tray.";
  if (tray === false) return "Gentle reminders delivered by your system while Tessarine runs. This desktop has no tray, so closing Tessarine's window quits it and the reminders stop.";
  return "Gentle reminders delivered by your system while Tessarine runs.";
}

/** The warning when no notification service answers; `push`: whether the switch is on. */
export function noServiceText(push: boolean): string {
  const none = "No notification service is running on this desktop, so Tessarine can't show notifications";
  return push ? `${none} until it runs one.` : `${none}. Once your desktop runs one, switch this on.`;
}

/** `engine`: whether this build can transcribe speech; null while unknown. Without it, only captions tell what is said. */
export function captureText(engine: boolean | null): string {
  const what = engine === true ? "a video or a podcast" : "a video with captions";
  return `When a tracked window is playing ${what}, Tessarine captures what is said instead of the page around it — so a lecture becomes notes, not a sidebar full of recommendations.`;
}

/** `engine`: whether this build can transcribe speech; null while unknown. */
export function transcribeText(engine: boolean | null): string {
  const captions = "Most videos publish captions, and Tessarine reads those at once.";
  if (engine === true) return `${captions} When there are none, it can listen and write the transcript itself. This runs entirely on this computer: no audio and no transcript ever leaves it.`;
  if (engine === false) return `${captions} This build of Tessarine was compiled without on-device transcription, so where there are none it cannot write the transcript itself.`;
  return captions;
}
