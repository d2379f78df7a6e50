// One ended reading session is acted on once, whichever window of the app acts first. The assess
// overlay and the main window's post-reading prompt both hear of the same session; the first to
// defer it or to turn it into flashcards claims its id here, and the other only closes its prompt.
//
// Claims live in local storage, which every window of the app's origin shares, so a claim made in
// one window is seen by the others (and announced to them through the "storage" event). Without
// usable storage the claims fall back to this window's memory.

const KEY = "tessarine-sessions-handled";
/** The newest claims kept; older ones are forgotten (a session ends only once). */
const KEEP = 200;

const memory = new Set<string>();

function storage(): Storage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

function readClaims(store: Storage): string[] {
  try {
    const value: unknown = JSON.parse(store.getItem(KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/** True when some window already claimed this session. */
export function isSessionHandled(sessionId: string): boolean {
  if (memory.has(sessionId)) return true;
  const store = storage();
  return store !== null && readClaims(store).includes(sessionId);
}

/**
 * Claims the session for this window: true the first time it is asked for a session id in any
 * window of the app, false ever after (the caller must then leave the session alone).
 */
export function claimSession(sessionId: string): boolean {
  if (isSessionHandled(sessionId)) return false;
  memory.add(sessionId);
  const store = storage();
  if (store !== null) {
    try {
      const claims = readClaims(store).filter((id) => id !== sessionId);
      claims.push(sessionId);
      store.setItem(KEY, JSON.stringify(claims.slice(-KEEP)));
    } catch {
      // Storage full or refused: this window's memory still holds the claim.
    }
  }
  return true;
}

/**
 * Calls `onClaimed` with the ids that another window claims from now on; returns the function that
 * stops listening.
 */
export function watchSessionClaims(onClaimed: (sessionId: string) => void): () => void {
  if (typeof window === "undefined") return () => {};
  const handler = (e: StorageEvent) => {
    if (e.key !== KEY) return;
    let before: unknown;
    let after: unknown;
    try {
      before = JSON.parse(e.oldValue ?? "[]");
      after = JSON.parse(e.newValue ?? "[]");
    } catch {
      return;
    }
    if (!Array.isArray(after)) return;
    const old = new Set(Array.isArray(before) ? before : []);
    for (const id of after) if (typeof id === "string" && !old.has(id)) onClaimed(id);
  };
  window.addEventListener("storage", handler);
  return () => window.removeEventListener("storage", handler);
}

/** Forgets every claim of this window's memory (tests). */
export function resetSessionClaimsForTests(): void {
  memory.clear();
  storage()?.removeItem(KEY);
}
