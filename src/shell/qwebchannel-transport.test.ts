// The Qt bridge transport against a scripted bridge object: replies find their caller by id
// (and ignore other clients' ids), errors reject with the shell's value, the shell's own calls
// surface their refusals, and events reach only the listeners they are meant for.

import { describe, expect, it } from "vitest";
import { createQWebChannelTransport, PART_CHARS, splitParts, type NativeBridge } from "./qwebchannel-transport";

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

  it("sends long arguments in parts, each after the one before was taken, and keeps the calls in order", async () => {
    const b = scriptedBridge();
    const log: string[] = [];
    const acks: ((kept: boolean) => void)[] = [];
    b.bridge.part = (id, index, text, done) => {
      log.push(`part ${id} ${index} ${text.length}`);
      acks.push(done);
    };
    b.bridge.invokeParts = (id, command) => void log.push(`run ${id} ${command}`);
    const invoke = b.bridge.invoke;
    b.bridge.invoke = (id, command, args) => {
      log.push(`invoke ${id} ${command}`);
      invoke(id, command, args);
    };
    const t = createQWebChannelTransport(Promise.resolve(b.bridge));
    const big = "x".repeat(2 * PART_CHARS + 5);
    void t.invoke("scan_frame", { rgbaBase64: big });
    void t.invoke("ping", { name: "after" });
    await tick();
    // One part in flight at a time; the later call waits for the whole of the earlier one.
    expect(log).toEqual(["part 1 0 262144"]);
    acks.shift()!(true);
    await tick();
    acks.shift()!(true);
    await tick();
    acks.shift()!(true);
    await tick();
    const sent = JSON.stringify({ rgbaBase64: big }).length;
    expect(log).toEqual([
      "part 1 0 262144",
      "part 1 1 262144",
      `part 1 2 ${sent - 2 * PART_CHARS}`,
      "run 1 scan_frame",
      "invoke 2 ping",
    ]);
  });

  it("stops sending parts the shell will not take and lets it answer the call", async () => {
    const b = scriptedBridge();
    const parts: number[] = [];
    b.bridge.part = (_id, index, _text, done) => {
      parts.push(index);
      done(index < 1);
    };
    const run: number[] = [];
    b.bridge.invokeParts = (id) => void run.push(id);
    const t = createQWebChannelTransport(Promise.resolve(b.bridge));
    const call = t.invoke("scan_frame", { rgbaBase64: "y".repeat(5 * PART_CHARS) });
    await tick();
    await tick();
    expect(parts).toEqual([0, 1]);
    expect(run).toEqual([1]);
    b.replied.fire(1, false, '{"kind":"InvalidInput","message":"this request is too large"}');
    await expect(call).rejects.toEqual({ kind: "InvalidInput", message: "this request is too large" });
  });

  it("never cuts a character in two", () => {
    const text = "a" + "\u{1F600}".repeat(10); // 21 UTF-16 units, pairs from index 1
    const parts = splitParts(text, 4);
    expect(parts.join("")).toBe(text);
    for (const p of parts) {
      expect(p.length).toBeLessThanOrEqual(4);
      const last = p.charCodeAt(p.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
    }
    expect(splitParts("", 4)).toEqual([]);
  });
});
