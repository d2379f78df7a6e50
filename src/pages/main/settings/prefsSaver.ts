// Writing preference changes without reverting anyone else's.
//
// The record shown in Settings was read when the tab opened. Meanwhile the tray, the tracking
// card, a consent action or a drawn region may have changed the stored preferences, and the
// scheduler keeps its debounce anchors there. So each save reads the stored record afresh and
// writes back only the keys the learner changed; saves run one after another.

import { commands, type Prefs } from "../../../lib/bindings";
import { isRecord } from "../../../lib/json";

export class PrefsError extends Error {
  constructor(readonly error: unknown) {
    super(isRecord(error) ? (typeof error.message === "string" && error.message !== "" ? error.message : String(error.kind ?? "unknown")) : String(error));
    this.name = "PrefsError";
  }
}

async function readPrefs(): Promise<Prefs> {
  const r = await commands.prefsGet();
  if (r.status !== "ok") throw new PrefsError(r.error);
  if (!isRecord(r.data)) throw new PrefsError({ kind: "Internal", message: "The preferences could not be read." });
  return r.data as Prefs;
}

export interface PrefsSaver {
  /** Merges `changes` into the stored record and writes it; resolves to the record written. */
  save(changes: Partial<Prefs>): Promise<Prefs>;
}

export function createPrefsSaver(): PrefsSaver {
  let chain: Promise<unknown> = Promise.resolve();
  return {
    save(changes) {
      const run = chain.then(async () => {
        const merged = { ...(await readPrefs()), ...changes } as Prefs;
        const r = await commands.prefsSet(merged);
        if (r.status !== "ok") throw new PrefsError(r.error);
        return merged;
      });
      chain = run.catch(() => {});
      return run;
    },
  };
}
