// The bridge to the Qt shell: the shell runs Qt's QWebChannel client in every page of its own
// and exposes the page's bridge object as `window.__tessarineShell` (a promise). Commands go out
// as `invoke(id, name, argsJson)` and come back on the `replied(id, ok, json)` signal; the
// shell's own calls ("plugin:event|listen", ...) answer at once with {"ok", "value" | "error"}.
// Arguments longer than one message may carry go as parts, each sent once the one before it was
// taken, then `invokeParts(id, name)`: the shell reads every message whole on its one thread,
// and between the parts the other windows' calls get their turn.

import { Channel, setTransport, type InvokeArgs, type ShellEvent, type ShellTransport } from "./transport";

interface QtSignal<A extends unknown[]> {
  connect(handler: (...args: A) => void): void;
}

/** The page's bridge object as QWebChannel presents it. */
export interface NativeBridge {
  invoke(id: number, command: string, argsJson: string): void;
  /** One part of a call's arguments, from index 0; `done(false)` when the shell will refuse the call. */
  part?(id: number, index: number, text: string, done: (kept: boolean) => void): void;
  /** Runs the call whose arguments came in parts. */
  invokeParts?(id: number, command: string): void;
  shell(call: string, argsJson: string, done: (replyJson: string) => void): void;
  replied: QtSignal<[number, boolean, string]>;
  eventDelivered: QtSignal<[string, string, string]>;
  /** Messages of a call's channel argument, before the call's reply. */
  channelMessage?: QtSignal<[number, string]>;
}

interface ShellReply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

export interface QWebChannelTransport extends ShellTransport {
  /** The application's version ("1.3.0"). */
  version(): Promise<string>;
  /** Ends the application with `code`. */
  exit(code?: number): Promise<void>;
  /** Restarts the application. */
  restart(): Promise<void>;
}

type Handler = (event: ShellEvent<unknown>) => void;

/** The most characters of arguments one message carries (the shell refuses more). */
export const PART_CHARS = 256 * 1024;

/** `text` in pieces of at most `size` characters, never between the two halves of a surrogate pair. */
export function splitParts(text: string, size: number = PART_CHARS): string[] {
  const parts: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + size);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff && end - 1 > at) end -= 1;
    parts.push(text.slice(at, end));
    at = end;
  }
  return parts;
}

export function createQWebChannelTransport(bridge: Promise<NativeBridge>): QWebChannelTransport {
  let nextId = 1;
  let nextListener = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  // The channels of the calls in flight, by channel id.
  const channels = new Map<number, Channel<unknown>>();
  // event name -> listener id -> (target, handler)
  const listeners = new Map<string, Map<number, { target: string | null; handler: Handler }>>();
  // The calls go out one after another, in the order they were made, a call in parts whole.
  let sending: Promise<void> = Promise.resolve();

  const ready = bridge.then((b) => {
    b.replied.connect((id, ok, json) => {
      const p = pending.get(id);
      if (p === undefined) return; // another client's reply
      pending.delete(id);
      let value: unknown;
      try {
        value = JSON.parse(json);
      } catch {
        p.reject(new Error("unreadable reply from the desktop shell"));
        return;
      }
      if (ok) p.resolve(value);
      else p.reject(value);
    });
    b.channelMessage?.connect((id, json) => {
      const channel = channels.get(id);
      if (channel === undefined) return;
      try {
        channel.onmessage(JSON.parse(json));
      } catch {
        // an unreadable message is dropped; the call's reply still comes
      }
    });
    b.eventDelivered.connect((name, target, payloadJson) => {
      const forName = listeners.get(name);
      if (forName === undefined) return;
      let payload: unknown = null;
      try {
        payload = JSON.parse(payloadJson);
      } catch {
        return;
      }
      for (const [id, l] of [...forName]) {
        if (l.target !== null && target !== "" && l.target !== target) continue;
        l.handler({ event: name, id, payload });
      }
    });
    return b;
  });

  const shell = async (call: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const b = await ready;
    const reply = await new Promise<string>((resolve) => b.shell(call, JSON.stringify(args), resolve));
    const parsed = JSON.parse(reply) as ShellReply;
    if (!parsed.ok) throw parsed.error;
    return parsed.value;
  };

  return {
    async invoke(command: string, args?: InvokeArgs): Promise<unknown> {
      const b = await ready;
      const id = nextId++;
      const own = args === undefined ? [] : Object.values(args).filter((v): v is Channel<unknown> => v instanceof Channel);
      for (const c of own) channels.set(c.id, c);
      const release = () => own.forEach((c) => channels.delete(c.id));
      const argsJson = args === undefined ? "" : JSON.stringify(args);
      return new Promise((resolve, reject) => {
        pending.set(id, {
          resolve: (v) => {
            release();
            resolve(v);
          },
          reject: (e) => {
            release();
            reject(e);
          },
        });
        const send = async (): Promise<void> => {
          const part = b.part;
          const invokeParts = b.invokeParts;
          if (argsJson.length <= PART_CHARS || part === undefined || invokeParts === undefined) {
            b.invoke(id, command, argsJson);
            return;
          }
          const parts = splitParts(argsJson);
          for (let i = 0; i < parts.length; i++) {
            const kept = await new Promise<boolean>((done) => part.call(b, id, i, parts[i], done));
            if (!kept) break; // the shell refuses the call when it runs, and says why
          }
          invokeParts.call(b, id, command);
        };
        sending = sending.then(send).catch((e: unknown) => {
          pending.delete(id);
          release();
          reject(e);
        });
      });
    },
    async listen(event: string, target: string | null, handler: Handler): Promise<() => void> {
      await shell("plugin:event|listen", { event });
      const id = nextListener++;
      let forName = listeners.get(event);
      if (forName === undefined) {
        forName = new Map();
        listeners.set(event, forName);
      }
      forName.set(id, { target, handler });
      let done = false;
      return () => {
        if (done) return;
        done = true;
        listeners.get(event)?.delete(id);
        void shell("plugin:event|unlisten", { event }).catch(() => {});
      };
    },
    async emit(event: string, target: string | null, payload: unknown): Promise<void> {
      if (target === null) await shell("plugin:event|emit", { event, payload });
      else await shell("plugin:event|emit_to", { event, target, payload });
    },
    async version(): Promise<string> {
      return (await shell("plugin:app|version")) as string;
    },
    async exit(code = 0): Promise<void> {
      await shell("plugin:process|exit", { code });
    },
    async restart(): Promise<void> {
      await shell("plugin:process|restart");
    },
  };
}

declare global {
  interface Window {
    __tessarineShell?: Promise<NativeBridge>;
  }
}

let installed: QWebChannelTransport | null = null;

/** Installs the Qt bridge when the page runs inside the desktop shell; null elsewhere. */
export function installQWebChannelTransport(): QWebChannelTransport | null {
  if (installed !== null) return installed;
  const native = typeof window === "undefined" ? undefined : window.__tessarineShell;
  if (native === undefined) return null;
  installed = createQWebChannelTransport(native);
  setTransport(installed);
  return installed;
}

installQWebChannelTransport();
