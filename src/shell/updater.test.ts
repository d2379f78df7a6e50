// The updater module over both transports: the scripted one the pages' tests use, and the Qt
// bridge, where the download's progress comes on the call's channel before its reply.

import { afterEach, describe, expect, it } from "vitest";
import { MemoryTransport } from "./memory-transport";
import { createQWebChannelTransport, type NativeBridge } from "./qwebchannel-transport";
import { setTransport } from "./transport";
import { check, relaunch, type DownloadEvent } from "./updater";

afterEach(() => setTransport(null));

describe("updater over the scripted shell", () => {
  it("offers nothing, an update with its notes, or the check's failure", async () => {
    const t = new MemoryTransport();
    setTransport(t);
    t.scriptUpdater(null);
    expect(await check()).toBeNull();

    t.scriptUpdater({ version: "1.4.0", body: "Faster start", date: "2026-12-01T00:00:00Z" });
    const update = await check();
    expect(update).toMatchObject({ version: "1.4.0", currentVersion: "1.3.0", body: "Faster start", date: "2026-12-01T00:00:00Z" });

    t.scriptUpdater({ checkError: "updates are turned off: this build has no update signing key" });
    await expect(check()).rejects.toBe("updates are turned off: this build has no update signing key");
  });

  it("reports the download's events in order, then restarts", async () => {
    const t = new MemoryTransport();
    setTransport(t);
    t.scriptUpdater({ version: "1.4.0" });
    const update = await check();
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen.map((e) => e.event)).toEqual(["Started", "Progress", "Progress", "Finished"]);
    expect(seen[0]).toEqual({ event: "Started", data: { contentLength: 300 } });
    await relaunch();
    expect(t.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("rejects a failed download with the shell's text after the events it sent", async () => {
    const t = new MemoryTransport();
    setTransport(t);
    t.scriptUpdater({
      version: "1.4.0",
      events: [{ event: "Started", data: {} }],
      downloadError: "the update signature does not match the package",
    });
    const seen: DownloadEvent[] = [];
    const update = await check();
    await expect(update!.downloadAndInstall((e) => seen.push(e))).rejects.toBe(
      "the update signature does not match the package",
    );
    expect(seen).toEqual([{ event: "Started", data: {} }]);
  });
});

describe("updater over the Qt bridge", () => {
  function bridge() {
    const handlers = {
      replied: [] as ((id: number, ok: boolean, json: string) => void)[],
      channel: [] as ((id: number, json: string) => void)[],
    };
    const invoked: { id: number; command: string; args: string }[] = [];
    const native: NativeBridge = {
      invoke: (id, command, args) => void invoked.push({ id, command, args }),
      shell: (_call, _args, done) => done('{"ok":true,"value":null}'),
      replied: { connect: (h) => void handlers.replied.push(h) },
      eventDelivered: { connect: () => {} },
      channelMessage: { connect: (h) => void handlers.channel.push(h) },
    };
    return {
      native,
      invoked,
      reply: (id: number, ok: boolean, json: string) => handlers.replied.forEach((h) => h(id, ok, json)),
      message: (id: number, json: string) => handlers.channel.forEach((h) => h(id, json)),
    };
  }
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it("names the offered update and routes its channel's messages until the reply", async () => {
    const b = bridge();
    setTransport(createQWebChannelTransport(Promise.resolve(b.native)));
    const checking = check();
    await tick();
    expect(b.invoked[0].command).toBe("plugin:updater|check");
    b.reply(b.invoked[0].id, true, '{"rid":7,"version":"1.4.0","currentVersion":"1.3.0","body":null}');
    const update = await checking;
    expect(update).not.toBeNull();
    expect(update!.body).toBeUndefined();

    const seen: DownloadEvent[] = [];
    const installing = update!.downloadAndInstall((e) => seen.push(e));
    await tick();
    const call = b.invoked[1];
    expect(call.command).toBe("plugin:updater|download_and_install");
    const args = JSON.parse(call.args) as { rid: number; onEvent: { __channel__: number } };
    expect(args.rid).toBe(7);
    const channel = args.onEvent.__channel__;
    b.message(channel + 1000, '{"event":"Finished"}'); // another call's channel
    b.message(channel, '{"event":"Started","data":{"contentLength":10}}');
    b.message(channel, '{"event":"Progress","data":{"chunkLength":10}}');
    b.message(channel, '{"event":"Finished"}');
    b.reply(call.id, true, "null");
    await installing;
    b.message(channel, '{"event":"Finished"}'); // after the reply: nobody listens
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
  });

  it("surfaces the shell's refusal and a reply that is no update", async () => {
    const b = bridge();
    setTransport(createQWebChannelTransport(Promise.resolve(b.native)));
    const refused = check();
    await tick();
    b.reply(b.invoked[0].id, false, '"Command plugin:updater|check not allowed by ACL"');
    await expect(refused).rejects.toBe("Command plugin:updater|check not allowed by ACL");
    const odd = check();
    await tick();
    b.reply(b.invoked[1].id, true, '{"version":3}');
    await expect(odd).rejects.toThrow("answered the update check");
  });
});
