import { describe, expect, it } from "vitest";
import { readCaptured } from "./captured";

describe("readCaptured", () => {
  it.each([
    [{ note_id: "n1", source_text: "hi", extra: 1 }, { note_id: "n1", source_text: "hi", extra: 1 }],
    ['{"note_id":"n1","source_text":"hi"}', { note_id: "n1", source_text: "hi" }],
    ['{"note_id":"n1"', null],
    ['"n1"', null],
    [{ note_id: "", source_text: "hi" }, null],
    [{ note_id: 7, source_text: "hi" }, null],
    [null, null],
  ])("%j", (payload, captured) => {
    expect(readCaptured(payload)).toEqual(captured);
  });
});
