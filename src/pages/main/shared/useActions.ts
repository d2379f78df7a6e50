// A page's actions (a button that asks a command to change something): each says when it fails,
// in a sentence with the command's reason, and a press while the same action still runs sends
// nothing more. Whatever the action would have changed stays as it was until it succeeds.

import { useCallback, useEffect, useRef, useState } from "react";
import { actionFailure } from "../../../lib/errors";

/** A failed action: which one (its key, to place the sentence beside its item) and the sentence. */
export interface FailedAction {
  key: string;
  text: string;
}

export type ActionResult<T> = { ok: true; value: T } | { ok: false };

export interface Actions {
  /**
   * Runs `action` under `key` unless an action of that key is running. A failure (a rejection:
   * `settle` makes an error reply one) becomes "Couldn't {what}: {reason}." and replaces any
   * earlier failure; a success clears the failure of its key.
   */
  run<T>(key: string, what: string, action: () => Promise<T>): Promise<ActionResult<T>>;
  /** Whether an action of `key` is running. */
  busy(key: string): boolean;
  /** The last failure, or null. */
  failure: FailedAction | null;
  /** The failure's sentence when it is of `key`, else null. */
  failureOf(key: string): string | null;
  /** Says a failure found without running an action (a button whose target is unknown). */
  fail(key: string, text: string): void;
  dismiss(): void;
}

export function useActions(): Actions {
  const [failure, setFailure] = useState<FailedAction | null>(null);
  const [running, setRunning] = useState<ReadonlySet<string>>(() => new Set());
  const live = useRef(new Set<string>());
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const run = useCallback(async <T,>(key: string, what: string, action: () => Promise<T>): Promise<ActionResult<T>> => {
    if (live.current.has(key)) return { ok: false };
    live.current.add(key);
    setRunning(new Set(live.current));
    try {
      const value = await action();
      if (alive.current) setFailure((f) => (f?.key === key ? null : f));
      return { ok: true, value };
    } catch (e) {
      if (alive.current) setFailure({ key, text: actionFailure(what, e) });
      return { ok: false };
    } finally {
      live.current.delete(key);
      if (alive.current) setRunning(new Set(live.current));
    }
  }, []);

  const fail = useCallback((key: string, text: string) => setFailure({ key, text }), []);
  const dismiss = useCallback(() => setFailure(null), []);
  return {
    run,
    busy: (key) => running.has(key),
    failure,
    failureOf: (key) => (failure?.key === key ? failure.text : null),
    fail,
    dismiss,
  };
}
