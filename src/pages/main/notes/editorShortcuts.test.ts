import { describe, expect, it } from "vitest";
import { blockShortcut, inlineShortcut } from "./editorShortcuts";

describe("blockShortcut", () => {
  it.each([
    ["#", { kind: "heading", level: 1 }],
    ["###", { kind: "heading", level: 3 }],
    ["####", { kind: "heading", level: 3 }],
    ["######", { kind: "heading", level: 3 }],
    ["#######", null],
    ["-", { kind: "bullets" }],
    ["+", { kind: "bullets" }],
    ["*", { kind: "bullets" }],
    ["12.", { kind: "numbers" }],
    [">", { kind: "quote" }],
    ["a -", null],
    ["1)", null],
    ["", null],
  ])("%j then a space", (before, shortcut) => {
    expect(blockShortcut(before)).toEqual(shortcut);
  });
});

describe("inlineShortcut", () => {
  it.each([
    ["say **word*", "*", { tag: "strong", text: "word", length: 7 }],
    ["say **word", "*", null], // the single-asterisk match is preceded by an asterisk
    ["__two words_", "_", { tag: "strong", text: "two words", length: 12 }],
    ["__init_", "_", null], // a name, not strong text
    ["snake_case", "_", null], // inside a word
    ["a * b ", "*", null], // blanks inside the markers
    ["x*y", "*", { tag: "em", text: "y", length: 2 }], // asterisks may mark inside a word
    ["~~gone~", "~", { tag: "s", text: "gone", length: 7 }],
    ["~gone", "~", null],
    ["a *soft", "*", { tag: "em", text: "soft", length: 5 }],
    ["a _soft", "_", { tag: "em", text: "soft", length: 5 }],
    ["run `ls -l", "`", { tag: "code", text: "ls -l", length: 6 }],
    ["* *", "*", null], // blank content
    ["*a_b", "*", null], // a marker inside
    ["*a", "x", null],
  ])("%j then %j", (before, typed, match) => {
    expect(inlineShortcut(before, typed)).toEqual(match);
  });
});
