// How the shell module reaches the desktop shell. The application installs the bridge to the Qt
// shell (over QWebChannel) at start-up; tests install their own.

export type InvokeArgs = Record<string, unknown>;

export interface ShellEvent<T> {
  /** The event's name, such as "sync:progress". */
  event: string;
  /** The listener's id. */
  id: number;
  payload: T;
}

export interface ShellTransport {
  /**
   * Runs a command. Resolves with the command's JSON result; rejects with the command's error
   * value (an `AppError` object, or a text when the call itself was refused), or with an Error
   * when the bridge itself failed. `args` is absent for commands without arguments.
   */
  invoke(command: string, args?: InvokeArgs): Promise<unknown>;
  /** Subscribes to an event, from any window or only from the window `target`; resolves to the unsubscribe call. */
  listen(event: string, target: string | null, handler: (event: ShellEvent<unknown>) => void): Promise<() => void>;
  /** Sends an event to every window, or to the window `target` only. */
  emit(event: string, target: string | null, payload: unknown): Promise<void>;
}

let nextChannelId = 1;

/**
 * A stream of messages that a command sends back while it runs (download progress, say). Passed
 * as an argument, it crosses the bridge as {"__channel__": id}; its messages arrive before the
 * command's reply.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

let current: ShellTransport | null = null;

/** Installs the bridge (null removes it). */
export function setTransport(transport: ShellTransport | null): void {
  current = transport;
}

export function transport(): ShellTransport {
  if (current === null) throw new Error("the desktop shell is not connected");
  return current;
}
