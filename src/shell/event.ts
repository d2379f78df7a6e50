// Events the application emits to the pages, and events the pages send.

import { transport, type ShellEvent } from "./transport";

export type Event<T> = ShellEvent<T>;
export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Only events sent to (or from) this window; all windows when absent. */
  target?: string;
}

/** Calls `handler` for every event named `event` until the returned function is called. */
export async function listen<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn> {
  return transport().listen(event, options?.target ?? null, handler as (e: ShellEvent<unknown>) => void);
}

/** Calls `handler` for the next event named `event` only. */
export async function once<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let done = false;
  const stop = () => {
    done = true;
    unlisten?.();
  };
  unlisten = await listen<T>(
    event,
    (e) => {
      if (done) return;
      stop();
      handler(e);
    },
    options,
  );
  if (done) unlisten();
  return stop;
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  return transport().emit(event, null, payload ?? null);
}

/** Sends an event to the window `target` only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return transport().emit(event, target, payload ?? null);
}
