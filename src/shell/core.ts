// Commands: the pages call the application through `invoke`.

import { transport, type InvokeArgs } from "./transport";
// Inside the desktop shell, its bridge is the transport from page start-up on.
import "./qwebchannel-transport";

export type { InvokeArgs, ShellEvent, ShellTransport } from "./transport";
export { Channel, setTransport } from "./transport";

/**
 * Calls the command `command` with its arguments under their camelCase keys. Resolves with the
 * command's result; rejects with its error value, or with an Error when the shell cannot be reached.
 */
export async function invoke<T = unknown>(command: string, args?: InvokeArgs): Promise<T> {
  const t = transport();
  const reply = args === undefined ? t.invoke(command) : t.invoke(command, args);
  return (await reply) as T;
}
