// Keyboard shortcuts as the learner's own platform writes them: the Mac's symbols there, "Ctrl+"
// everywhere else (the application's accelerators are CmdOrCtrl+...).

function currentPlatform(): string {
  if (typeof navigator === "undefined") return "";
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return data?.platform || navigator.platform || "";
}

export function onMac(platform: string = currentPlatform()): boolean {
  return /mac/i.test(platform);
}

/** "⌘⇧H" on a Mac, "Ctrl+Shift+H" elsewhere: the CmdOrCtrl+Shift accelerator of `key`. */
export function commandShiftKey(key: string, platform?: string): string {
  return onMac(platform) ? `⌘⇧${key}` : `Ctrl+Shift+${key}`;
}

/** "⌘↵" on a Mac, "Ctrl+Enter" elsewhere. */
export function commandEnter(platform?: string): string {
  return onMac(platform) ? "⌘↵" : "Ctrl+Enter";
}
