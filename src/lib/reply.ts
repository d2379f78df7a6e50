// How a command's answer reaches a page's code. The bindings answer an error reply as a value
// ({status: "error"}) and reject only when the call itself broke, so `.catch()` on a command
// never sees the command's own refusal. `settle` turns both into a rejection: a page awaits the
// data and catches every failure in one place, with the command's reason kept.

import type { AppError, Result } from "./bindings";
import { ReplyError } from "./errors";

/** The reply's data; an error reply rejects with a `ReplyError` carrying the command's `AppError`. */
export async function settle<T>(reply: Promise<Result<T, AppError>>): Promise<T> {
  const r = await reply;
  if (r.status === "ok") return r.data;
  throw new ReplyError(r.error);
}
