// The Qt bridge transport against a scripted bridge object: replies find their caller by id
// (and ignore other clients' ids), errors reject with the shell's value, the shell's own calls
// surface their refusals, and events reach only the listeners they are meant for.

import { describe, expect, it } from "vitest";
import { createQWebChannelTransport, type NativeBridge } from "./qwebchannel-transport";

type Listener<A extends unknown[]> = (...args: A) => void;

function signal<A extends unknown[]>() {
  const handlers: Listener<A>[] = [];
  return {
    connect: (h: Listener<A>) => void handlers.push(h),
    fire: (...args: A) => handlers.forEach((h) => h(...args)),
  };
}

function scriptedBridge(shellReply: (call: string, args: unknown) => unknown = () => ({ ok: true, value: null })) {
  const replied = signal<[number, boolean, string]>();
  const eventDelivered = signal<[string, string, string]>();
  const invoked: { id: number; command: string; args: string }[] = [];
  const shellCalls: { call: string; args: unknown }[] = [];
  const bridge: NativeBridge = {
    invoke: (id, command, args) => void invoked.push({ id, command, args }),
    shell: (call, args, done) => {
      shellCalls.push({ call, args: JSON.parse(args) });
      done(JSON.stringify(shellReply(call, JSON.parse(args))));
    },
    replied,
    eventDelivered,
  };
  return { bridge, replied, eventDelivered, invoked, shellCalls };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("QWebChannel transport", () => {
  it("routes each reply to its own call and ignores replies it does not hold", async () => {
    const b = scriptedBridge();
    const t = createQWebChannelTransport(Promise.resolve(b.bridge));
    const first = t.invoke("ping", { name: "a" });
    const second = t.invoke("db_count_sessions");
    await tick();
    expect(b.invoked.map((c) => [c.command, c.args])).toEqual([
      ["ping", '{"name":"a"}'],
      ["db_count_sessions", ""],
    ]);
    b.replied.fire(-7, true, '"someone else"'); // another client's id
    b.replied.fire(b.invoked[1].id, true, "3");
    b.replied.fire(b.invoked[0].id, false, '{"kind":"InvalidInput","message":"no"}');
    await expect(second).resolves.toBe(3);
    await expect(first).rejects.toEqual({ kind: "InvalidInput", message: "no" });
  });

  it("rejects with the refusal text of a shell call", async () => {
    const b = scriptedBridge((call) => ({ ok: false, error: `Command ${call} not allowed by ACL` }));
    const t = createQWebChannelTransport(Promise.resolve(b.bridge));
    await expect(t.listen("navigate", null, () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    await expect(t.restart()).rejects.toBe("Command plugin:process|restart not allowed by ACL");
  });

  it("answers the version and sends emits to one window or all", async () => {
    const b = scriptedBridge((call) => ({ ok: true, value: call === "plugin:app|version" ? "1.3.0" : null }));
    const t = createQWebChannelTransport(Promise.resolve(b.bridge));
    expect(await t.version()).toBe("1.3.0");
    await t.emit("a", null, { x: 1 });
    await t.emit("b", "hud", 2);
    expect(b.shellCalls.slice(1)).toEqual([
      { call: "plugin:event|emit", args: { event: "a", payload: { x: 1 } } },
      { call: "plugin:event|emit_to", args: { event: "b", target: "hud", payload: 2 } },
    ]);
  });

  it("delivers events by name and target until unlistened", async () => {
    const b = scriptedBridge();
    const t = createQWebChannelTransport(Promise.resolve(b.bridge));
    const all: unknown[] = [];
    const hudOnly: unknown[] = [];
    const stopAll = await t.listen("sync:progress", null, (e) => all.push(e.payload));
    await t.listen("sync:progress", "hud", (e) => hudOnly.push(e.payload));
    b.eventDelivered.fire("sync:progress", "", "1");
    b.eventDelivered.fire("sync:progress", "main", "2");
    b.eventDelivered.fire("other", "", "3");
    expect(all).toEqual([1, 2]);
    expect(hudOnly).toEqual([1]);
    stopAll();
    stopAll();
    b.eventDelivered.fire("sync:progress", "", "4");
    expect(all).toEqual([1, 2]);
    expect(hudOnly).toEqual([1, 4]);
    await tick();
    expect(b.shellCalls.filter((c) => c.call === "plugin:event|unlisten")).toHaveLength(1);
  });
});
