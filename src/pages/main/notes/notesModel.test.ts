import { describe, expect, it } from "vitest";
import type { Note } from "../../../lib/bindings";
import { editableBody, folderCounts, folderDeleteText, folderLabel, noteAge, noteTags, shownTitle, visibleNotes } from "./notesModel";

function note(id: string, fields: Partial<Note> = {}): Note {
  return {
    id, folder_id: null, material_id: null, session_id: null, page: null, source_uri: null, source_text: "", title: null, body_md: null,
    tags_json: "[]", concept_ids_json: "[]", created_at: 0, updated_at: 0, deleted: false, dirty: false, ...fields,
  };
}

describe("a note's title, body and tags", () => {
  it.each([
    [{ title: "  Cells  ", source_text: "x" }, "Cells"],
    [{ title: "   ", source_text: "y".repeat(80) }, "y".repeat(60)],
    [{ title: null, source_text: "" }, "Untitled note"],
  ])("title of %j", (fields, title) => {
    expect(shownTitle(note("n", fields))).toBe(title);
  });

  it("edits the stored body, else the highlight", () => {
    expect(editableBody(note("n", { body_md: "", source_text: "s" }))).toBe("");
    expect(editableBody(note("n", { body_md: null, source_text: "s" }))).toBe("s");
  });

  it.each([
    ['["a","b"]', ["a", "b"]],
    ['["a",1,null,{"x":1}]', ["a"]],
    ['{"a":1}', []],
    ["not json", []],
    ["", []],
    [null, []],
  ])("tags of %j", (json, tags) => {
    expect(noteTags(json)).toEqual(tags);
  });
});

describe("the list", () => {
  const notes = [
    note("a", { folder_id: "f1", title: "Photosynthesis", source_text: "light" }),
    note("b", { folder_id: "f1", source_text: "Chlorophyll is GREEN" }),
    note("c", { folder_id: null, body_md: "green tea" }),
  ];

  it("filters by folder and by a trimmed, case-blind search of title, highlight and body", () => {
    expect(visibleNotes(notes, null, "").map((n) => n.id)).toEqual(["a", "b", "c"]);
    expect(visibleNotes(notes, "f1", "").map((n) => n.id)).toEqual(["a", "b"]);
    expect(visibleNotes(notes, null, "  Green ").map((n) => n.id)).toEqual(["b", "c"]);
    expect(visibleNotes(notes, "f1", "photo").map((n) => n.id)).toEqual(["a"]);
  });

  it("counts every note and the notes of each folder", () => {
    expect(Object.fromEntries(folderCounts(notes))).toEqual({ all: 3, f1: 2 });
  });

  it("names the folder, an unknown one and none", () => {
    const folders = [{ id: "f1", name: "Biology" }] as unknown as Parameters<typeof folderLabel>[1];
    expect([note("x", { folder_id: "f1" }), note("y", { folder_id: "gone" }), note("z")].map((n) => folderLabel(n, folders))).toEqual([
      "Biology",
      "Filed",
      "Unfiled",
    ]);
  });

  const NOW = Date.UTC(2025, 1, 10, 12);
  it.each([
    [59_000, "just now"],
    [60_000, "1m"],
    [3_599_000, "59m"],
    [3_600_000, "1h"],
    [86_399_000, "23h"],
    [86_400_000, "1d"],
    [29 * 86_400_000, "29d"],
  ])("age %d ms", (ago, text) => {
    expect(noteAge(NOW - ago, NOW)).toBe(text);
  });

  it("gives a month-old note its date and words the folder deletion", () => {
    expect(noteAge(Date.UTC(2025, 0, 1, 12), NOW)).toBe("1 Jan '25");
    expect(folderDeleteText("Bio", 1)).toBe("Delete “Bio”? Its 1 note will be unfiled.");
    expect(folderDeleteText("Bio", 0)).toBe("Delete “Bio”? Its 0 notes will be unfiled.");
  });
});
