// An in-memory bridge for tests: commands answer from a scripted table, events are fired by the
// test, and every call is kept in a log.

import { Channel, type InvokeArgs, type ShellEvent, type ShellTransport } from "./transport";
import type { DownloadEvent } from "./updater";

/**
 * How a scripted command answers: `ok` resolves with the value; `error` rejects with the value (an
 * `AppError` object, or a text as the shell's own refusals are); `fail` rejects with an Error, as
 * a broken bridge does; `pending` never settles (until the test answers it through `release`).
 * A function computes the reply from the arguments.
 */
export type ScriptedReply =
  | { ok: unknown }
  | { error: unknown }
  | { fail: string }
  | { pending: true }
  | ((args: InvokeArgs | undefined) => unknown | Promise<unknown>);

export type CommandScript = Record<string, ScriptedReply>;

export interface LoggedCall {
  command: string;
  /** The argument object, or undefined for a call without arguments. */
  args: InvokeArgs | undefined;
}

/**
 * The update the scripted shell offers (`scriptUpdater`). `events` are the download's progress
 * reports, sent in order before the download settles (by default: Started with the package's
 * length, two Progress chunks, Finished); `downloadError` makes the download reject with that
 * value after its events; `hold` leaves it pending until `release("plugin:updater|download_and_install", ...)`.
 */
export interface ScriptedUpdate {
  version: string;
  currentVersion?: string;
  body?: string;
  date?: string;
  events?: DownloadEvent[];
  downloadError?: unknown;
  hold?: boolean;
}

interface Listener {
  id: number;
  event: string;
  target: string | null;
  handler: (event: ShellEvent<unknown>) => void;
}

interface Held {
  command: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export class MemoryTransport implements ShellTransport {
  readonly calls: LoggedCall[] = [];
  readonly emitted: { event: string; target: string | null; payload: unknown }[] = [];
  private readonly script: CommandScript;
  private listeners: Listener[] = [];
  private held: Held[] = [];
  private nextId = 1;

  private readonly rest: ScriptedReply | undefined;

  /** `rest` answers every command the script does not name (by default: an unknown command). */
  constructor(script: CommandScript = {}, rest?: ScriptedReply) {
    this.script = { ...script };
    this.rest = rest;
  }

  /** Replaces the answer of one command. */
  reply(command: string, reply: ScriptedReply): void {
    this.script[command] = reply;
  }

  invoke(command: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ command, args });
    const reply = this.script[command] ?? this.rest;
    if (reply === undefined) return Promise.reject(`unknown command ${command}`);
    if (typeof reply === "function") {
      try {
        return Promise.resolve(reply(args));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    if ("ok" in reply) return Promise.resolve(structuredCopy(reply.ok));
    if ("error" in reply) return Promise.reject(structuredCopy(reply.error));
    if ("fail" in reply) return Promise.reject(new Error(reply.fail));
    return new Promise((resolve, reject) => this.held.push({ command, resolve, reject }));
  }

  /**
   * Scripts the shell's updater: the check offers `offer` (null: no update; `{ checkError }`: the
   * check rejects with that value), the download reports its events, and restarting answers at
   * once. The calls are logged like any other ("plugin:updater|check",
   * "plugin:updater|download_and_install" with its `rid`, "plugin:process|restart").
   */
  scriptUpdater(offer: ScriptedUpdate | null | { checkError: unknown }): void {
    const rid = 1;
    if (offer === null) this.reply("plugin:updater|check", { ok: null });
    else if ("checkError" in offer) this.reply("plugin:updater|check", { error: offer.checkError });
    else
      this.reply("plugin:updater|check", {
        ok: {
          rid,
          version: offer.version,
          currentVersion: offer.currentVersion ?? "1.3.0",
          ...(offer.body === undefined ? {} : { body: offer.body }),
          ...(offer.date === undefined ? {} : { date: offer.date }),
        },
      });
    const update = offer !== null && !("checkError" in offer) ? offer : null;
    this.reply("plugin:updater|download_and_install", (args) => {
      if (update === null || args?.rid !== rid) return Promise.reject("this update is no longer offered; check for updates again");
      const channel = args.onEvent instanceof Channel ? (args.onEvent as Channel<DownloadEvent>) : null;
      const events: DownloadEvent[] = update.events ?? [
        { event: "Started", data: { contentLength: 300 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 200 } },
        { event: "Finished" },
      ];
      for (const e of events) channel?.onmessage(structuredCopy(e));
      if (update.hold) {
        return new Promise((resolve, reject) =>
          this.held.push({ command: "plugin:updater|download_and_install", resolve, reject }),
        );
      }
      if (update.downloadError !== undefined) return Promise.reject(structuredCopy(update.downloadError));
      return null;
    });
    this.reply("plugin:process|restart", { ok: null });
    this.reply("plugin:resources|close", { ok: null });
  }

  /** Settles the oldest pending call of `command`; false when none is pending. */
  release(command: string, outcome: { ok: unknown } | { error: unknown }): boolean {
    const i = this.held.findIndex((h) => h.command === command);
    if (i < 0) return false;
    const [h] = this.held.splice(i, 1);
    if ("ok" in outcome) h.resolve(outcome.ok);
    else h.reject(outcome.error);
    return true;
  }

  async listen(event: string, target: string | null, handler: (event: ShellEvent<unknown>) => void): Promise<() => void> {
    const id = this.nextId++;
    this.listeners.push({ id, event, target, handler });
    return () => {
      this.listeners = this.listeners.filter((l) => l.id !== id);
    };
  }

  async emit(event: string, target: string | null, payload: unknown): Promise<void> {
    this.emitted.push({ event, target, payload });
    this.fire(event, payload, target);
  }

  /** Delivers an application event to the listeners of `event` (all windows when `target` is null). */
  fire(event: string, payload: unknown, target: string | null = null): void {
    for (const l of [...this.listeners]) {
      if (l.event !== event) continue;
      if (l.target !== null && target !== null && l.target !== target) continue;
      l.handler({ event, id: l.id, payload: structuredCopy(payload) });
    }
  }

  /** The number of live subscriptions to `event`. */
  listenerCount(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  /** The logged calls of one command. */
  callsOf(command: string): LoggedCall[] {
    return this.calls.filter((c) => c.command === command);
  }
}

// Replies cross the bridge as JSON; copying keeps a test's fixture from being changed by a page.
function structuredCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
