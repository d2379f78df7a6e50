// Whether this desktop shows Tessarine's tray icon, as the shell tells it ("plugin:tray|get_by_id":
// the icon while a notification area shows it, else null). With a tray, closing the main window
// only hides it and the tray menu carries the consent prompts; without one, closing quits.

import { useEffect, useState } from "react";
import { invoke } from "@tessarine/shell/core";

export const TRAY_ID = "main";

/** True or false as the shell answers; null when it could not say. */
export async function readTray(): Promise<boolean | null> {
  try {
    const tray = await invoke<unknown>("plugin:tray|get_by_id", { id: TRAY_ID });
    return tray !== null && tray !== undefined;
  } catch {
    return null;
  }
}

/**
 * The tray as last read: null until the shell has answered (or when it could not). Read again
 * each time the window gains the focus, since a panel with a notification area may start or end
 * while Tessarine runs.
 */
export function useTray(): boolean | null {
  const [tray, setTray] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => void readTray().then((t) => live && setTray(t));
    read();
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, []);
  return tray;
}
