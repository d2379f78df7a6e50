// Error wording over every form an error reaches a page in, and the tolerant JSON reader.

import { describe, expect, it } from "vitest";
import { actionFailure, describeError, errorKind, failureDetail, failureHint, formatError, ReplyError, replyErrorText } from "./errors";
import { isRecord, isString, readJson, readPayload } from "./json";

describe("describeError", () => {
  it.each<[string, unknown, string]>([
    ["no error", null, "An unexpected error occurred."],
    ["undefined", undefined, "An unexpected error occurred."],
    ["a refusal of the shell as plain text", "invalid args `name` for command `ping`", "invalid args `name` for command `ping`"],
    ["an empty text", "", "An unexpected error occurred."],
    ["an error with text", { kind: "Database", message: "disk full" }, "disk full"],
    ["a kind without message", { kind: "Internal" }, "Internal"],
    ["an object without kind", { message: "bridge said no" }, "bridge said no"],
    ["an object with neither", { code: 7 }, '{"code":7}'],
    ["an empty object", {}, "An unexpected error occurred."],
    ["a number", 42, "42"],
    ["unauthorized", { kind: "Unauthorized" }, "You are not signed in."],
    ["not found", { kind: "NotFound" }, "Resource not found."],
    ["quota with hours and minutes", { kind: "RateLimited", message: "3660" }, "Daily AI quota reached. Resets in 1 hour 1 minute."],
    ["quota with plural parts", { kind: "RateLimited", message: "7320" }, "Daily AI quota reached. Resets in 2 hours 2 minutes."],
    ["quota under a minute", { kind: "RateLimited", message: "30" }, "Daily AI quota reached. Resets shortly."],
    ["quota of zero", { kind: "RateLimited", message: "0" }, "Daily AI quota reached. Try again tomorrow."],
    ["quota not a number", { kind: "RateLimited", message: "soon" }, "Daily AI quota reached. Try again tomorrow."],
    ["quota without message", { kind: "RateLimited" }, "Daily AI quota reached. Try again tomorrow."],
    ["an unreachable backend, never the transport's text", { kind: "Network", message: "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms" }, "Can't reach the Tessarine server. Check your connection and try again."],
    ["a backend refusal with a detail for people", { kind: "Backend", message: '409: {"detail":"Email already registered"}' }, "Email already registered"],
    ["a backend refusal without one", { kind: "Backend", message: "502: <html>Bad gateway</html>" }, "The Tessarine server could not do that just now (error 502). Try again later."],
    ["a backend text of its own", { kind: "Backend", message: "This account has been suspended. Please contact support." }, "This account has been suspended. Please contact support."],
    ["a reply carried as a thrown failure", new ReplyError({ kind: "RateLimited", message: "3660" }), "Daily AI quota reached. Resets in 1 hour 1 minute."],
  ])("%s", (_, error, text) => {
    expect(describeError(error)).toBe(text);
  });

  it("never throws, even on values JSON cannot write", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(describeError(cyclic)).toBe("An unexpected error occurred.");
    expect(describeError(10n)).toBe("10");
  });
});

describe("formatError and replyErrorText", () => {
  it("words a page's own Error by its message", () => {
    expect(formatError(new Error("Nothing was captured."))).toBe("Nothing was captured.");
    expect(formatError({ kind: "NotFound" })).toBe("Resource not found.");
  });

  it("keeps the kind of a carried reply and of a bare one", () => {
    const carried = new ReplyError({ kind: "Unauthorized" });
    expect([formatError(carried), errorKind(carried), errorKind({ kind: "Network", message: "x" }), errorKind(new Error("x")), errorKind("text")]).toEqual([
      "You are not signed in.", "Unauthorized", "Network", null, null,
    ]);
  });

  it.each<[unknown, string]>([
    ["refused", "refused"],
    [{ kind: "Backend", message: "502" }, "502"],
    [{ kind: "Unauthorized" }, "Unauthorized"],
    [{ message: "only text" }, "only text"],
    [{}, "unknown error"],
    [null, "unknown error"],
  ])("replyErrorText(%j) is %j", (error, text) => {
    expect(replyErrorText(error)).toBe(text);
  });
});

describe("a failed read's hint and details", () => {
  // The learner's sentence says what could not be loaded; these say what to do and what failed.
  it.each<[string, unknown, string | null, string | null]>([
    ["the store's own words stay out of the sentence", { kind: "Database", message: "disk I/O error" }, null, "database error: disk I/O error"],
    ["carried as a thrown failure", new ReplyError({ kind: "Internal", message: "prefs.json is unreadable" }), null, "internal error: prefs.json is unreadable"],
    ["an unreachable server is something to act on", { kind: "Network", message: "Couldn't connect to server" }, "Can't reach the Tessarine server. Check your connection and try again.", "network error: Couldn't connect to server"],
    ["a session that ended", { kind: "Unauthorized" }, "You are not signed in.", "unauthorized"],
    ["a kind without a text", { kind: "NotFound" }, null, "not found"],
    ["a kind the page does not know", { kind: "Weird", message: "x" }, null, "Weird: x"],
    ["a refusal of the shell as text", "invalid args `id` for command `db_get_kwl`", null, "invalid args `id` for command `db_get_kwl`"],
    ["an error raised in the page", new Error("bridge gone"), null, "bridge gone"],
    ["nothing", null, null, null],
    ["an empty object", {}, null, null],
  ])("%s", (_, error, hint, detail) => {
    expect([failureHint(error), failureDetail(error)]).toEqual([hint, detail]);
  });
});

describe("readJson", () => {
  const shape = (v: unknown): v is { id: string } => isRecord(v) && isString(v.id);
  it.each<[string, unknown, unknown]>([
    ["a valid text", '{"id":"a"}', { id: "a" }],
    ["broken JSON", '{"id":', null],
    ["the wrong shape", '{"id":3}', null],
    ["not a text", 5, null],
    ["JSON null", "null", null],
  ])("%s", (_, text, value) => {
    expect(readJson(text, shape)).toEqual(value);
  });

  it("takes a payload decoded or as JSON text", () => {
    expect(readPayload({ id: "x" }, shape)).toEqual({ id: "x" });
    expect(readPayload('{"id":"x"}', shape)).toEqual({ id: "x" });
    expect(readPayload("{oops", shape)).toBeNull();
    expect(readPayload(["id"], shape)).toBeNull();
  });
});

describe("actionFailure", () => {
  it.each<[string, unknown, string]>([
    ["the command's own reason, ended as a sentence", { kind: "InvalidInput", message: "the material's source is a program or script and is not opened" }, "Couldn't open the source: the material's source is a program or script and is not opened."],
    ["a reason that is a sentence already", { kind: "Unauthorized" }, "Couldn't open the source: You are not signed in."],
    ["a reply carried as a thrown failure", new ReplyError({ kind: "Network", message: "timeout" }), "Couldn't open the source: Can't reach the Tessarine server. Check your connection and try again."],
    ["a failure of the page itself", new Error("the bridge is gone"), "Couldn't open the source: the bridge is gone."],
    ["nothing to go on", undefined, "Couldn't open the source: An unexpected error occurred."],
  ])("%s", (_, error, text) => expect(actionFailure("open the source", error)).toBe(text));
});
