// The generated wrappers at run time: an ok reply, an error reply, a bridge failure and a call
// without arguments. Runs against the golden file rendered from the sample registry (which has
// commands of every shape) and against the application's own bindings.

import { afterEach, describe, expect, it } from "vitest";
import { setTransport, type InvokeArgs, type ShellTransport } from "@tessarine/shell/core";
import { commands as sample } from "../../desktop/tests/fixtures/contract/bindings.golden";
import { commands } from "./bindings";

type Call = { command: string; args: unknown[] };

function fakeShell(answer: (command: string, args?: InvokeArgs) => Promise<unknown>): Call[] {
  const calls: Call[] = [];
  const transport: ShellTransport = {
    invoke(command: string, ...rest: [InvokeArgs?]) {
      calls.push({ command, args: rest });
      return answer(command, rest[0]);
    },
    listen: async () => () => {},
    emit: async () => {},
  };
  setTransport(transport);
  return calls;
}

afterEach(() => setTransport(null));

describe("generated command wrappers", () => {
  it("answers ok with the command's result, arguments under their camelCase keys", async () => {
    const calls = fakeShell(async (_, args) => (args as { sessionId: string }).sessionId === "s1" ? null : "?");
    await expect(sample.getSession("s1", null)).resolves.toEqual({ status: "ok", data: null });
    expect(calls).toEqual([{ command: "get_session", args: [{ sessionId: "s1", limit: null }] }]);

    fakeShell(async (_, args) => `pong: ${(args as { name: string }).name}`);
    await expect(commands.ping("Ada")).resolves.toEqual({ status: "ok", data: "pong: Ada" });
  });

  it("answers error with the rejected value", async () => {
    const error = { kind: "InvalidInput", message: "name must not be empty" };
    fakeShell(() => Promise.reject(error));
    await expect(commands.ping(" ")).resolves.toEqual({ status: "error", error });
    fakeShell(() => Promise.reject("invalid args `name` for command `ping`: command ping missing required key name"));
    const r = await sample.echo("x");
    expect(r.status).toBe("error");
  });

  it("rethrows a failure of the bridge itself", async () => {
    fakeShell(() => Promise.reject(new TypeError("bridge gone")));
    await expect(sample.echo("x")).rejects.toThrow("bridge gone");
    setTransport(null);
    await expect(commands.ping("x")).rejects.toThrow("the desktop shell is not connected");
  });

  it("calls a command without arguments by its name alone", async () => {
    const calls = fakeShell(async () => 7);
    await expect(sample.noArgs()).resolves.toEqual({ status: "ok", data: 7 });
    expect(calls).toEqual([{ command: "no_args", args: [] }]);
  });
});
