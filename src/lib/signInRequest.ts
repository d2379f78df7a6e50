// An overlay that needs a signed-in learner asks the main window to open its sign-in dialog.
// Overlays may not sign in themselves (only the main window holds the account commands), so the
// request travels through local storage, which every window of the app's origin shares, while
// `window_navigate` brings the main window forward on its Account tab.

import { commands } from "./bindings";

const KEY = "tessarine-sign-in-request";

/** Shows the main window on the Account tab with its sign-in dialog open. */
export async function requestSignIn(): Promise<void> {
  try {
    window.localStorage.setItem(KEY, String(Date.now()));
  } catch {
    // Storage refused: the Account tab still offers "Sign in or create account".
  }
  await commands.windowNavigate("account").catch(() => undefined);
}

/** Calls `onRequest` for each sign-in request another window makes; returns the function that stops listening. */
export function watchSignInRequests(onRequest: () => void): () => void {
  const handler = (e: StorageEvent) => {
    if (e.key === KEY && e.newValue !== null) onRequest();
  };
  window.addEventListener("storage", handler);
  return () => window.removeEventListener("storage", handler);
}
