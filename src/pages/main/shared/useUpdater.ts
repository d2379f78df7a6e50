// The update check, download and restart, for the views that offer updates. Each view using the
// hook holds its own state and runs a silent check when it is shown.

import { useCallback, useEffect, useRef, useState } from "react";
import { check as checkForUpdate, relaunch, type Update } from "@tessarine/shell/updater";
import { replyErrorText } from "../../../lib/errors";

export type UpdateStatus = "idle" | "checking" | "available" | "upToDate" | "downloading" | "ready" | "error";

export interface UpdateState {
  status: UpdateStatus;
  version: string | null;
  notes: string | null;
  /** 0 to 1. */
  progress: number;
  error: string | null;
}

export interface Updater extends UpdateState {
  check(silent?: boolean): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

const INITIAL: UpdateState = { status: "idle", version: null, notes: null, progress: 0, error: null };

// The shell rejects with its own text, an AppError-like object or an Error.
const message = (e: unknown): string => replyErrorText(e, "");

export function useUpdater(): Updater {
  const [state, setState] = useState<UpdateState>(INITIAL);
  const update = useRef<Update | null>(null);
  const alive = useRef(true);
  const set = useCallback((patch: Partial<UpdateState>) => {
    if (alive.current) setState((s) => ({ ...s, ...patch }));
  }, []);

  const check = useCallback(
    async (silent = false) => {
      set(silent ? { error: null } : { error: null, status: "checking" });
      try {
        const found = await checkForUpdate();
        if (found) {
          update.current = found;
          set({ status: "available", version: found.version, notes: found.body ?? null });
        } else {
          update.current = null;
          if (!silent) set({ status: "upToDate" });
        }
      } catch (e) {
        if (!silent) set({ status: "error", error: message(e) });
      }
    },
    [set],
  );

  const install = useCallback(async () => {
    const found = update.current;
    if (!found) return;
    set({ status: "downloading", progress: 0, error: null });
    let total = 0;
    let received = 0;
    try {
      await found.downloadAndInstall((e) => {
        if (e.event === "Started") total = e.data.contentLength ?? 0;
        else if (e.event === "Progress") {
          received += e.data.chunkLength;
          if (total > 0) set({ progress: Math.min(1, received / total) });
        } else if (e.event === "Finished") set({ progress: 1 });
      });
      set({ status: "ready" });
      await relaunch();
    } catch (e) {
      set({ status: "error", error: message(e) });
    }
  }, [set]);

  const dismiss = useCallback(() => set({ status: "idle" }), [set]);

  useEffect(() => {
    alive.current = true;
    void check(true);
    return () => {
      alive.current = false;
    };
  }, [check]);

  return { ...state, check, install, dismiss };
}
