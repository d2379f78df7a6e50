// The typing shortcuts of the note editor, as text rules: a block marker typed at the start of a
// block followed by a space, and an inline pair closed by its last marker character.

export type BlockShortcut =
  | { kind: "heading"; level: 1 | 2 | 3 }
  | { kind: "bullets" }
  | { kind: "numbers" }
  | { kind: "quote" };

/** What a space typed after `before` (the block's text up to the caret) turns the block into. */
export function blockShortcut(before: string): BlockShortcut | null {
  const hashes = /^(#{1,6})$/.exec(before);
  if (hashes) return { kind: "heading", level: Math.min(hashes[1].length, 3) as 1 | 2 | 3 };
  if (/^[-*+]$/.test(before)) return { kind: "bullets" };
  if (/^\d+\.$/.test(before)) return { kind: "numbers" };
  if (before === ">") return { kind: "quote" };
  return null;
}

export type InlineTag = "strong" | "s" | "em" | "code";
export type InlineShortcut = { tag: InlineTag; text: string; /** characters of `before` the match takes */ length: number };

const INNER = "([^*_~`\\n]+)";
// An underscore after a letter or digit is inside a word; a word between doubled underscores is
// a name. Neither is marked, as the reader does not mark them either.
const WORD = /[\p{L}\p{N}]/u;
const NAME = /^[\p{L}\p{N}]+$/u;
const RULES: Array<[RegExp, InlineTag]> = [
  [new RegExp(`\\*\\*${INNER}\\*\\*$`), "strong"],
  [new RegExp(`__${INNER}__$`), "strong"],
  [new RegExp(`~~${INNER}~~$`), "s"],
  [new RegExp(`\\*${INNER}\\*$`), "em"],
  [new RegExp(`_${INNER}_$`), "em"],
  [new RegExp(`\`${INNER}\`$`), "code"],
];

/**
 * The element that typing `typed` after `before` (the caret's text node up to the caret) closes:
 * the first rule, in order, whose match ends with the typed character, encloses text that is not
 * blank, and is not preceded by the typed character itself.
 */
export function inlineShortcut(before: string, typed: string): InlineShortcut | null {
  if (!["*", "_", "~", "`"].includes(typed)) return null;
  const full = before + typed;
  for (const [rule, tag] of RULES) {
    const m = rule.exec(full);
    if (!m || m[1].trim() === "") continue;
    const before = full[m.index - 1] ?? "";
    if (before === typed) continue;
    if (tag !== "code" && (/^\s/.test(m[1]) || /\s$/.test(m[1]))) continue; // "a * b *" marks nothing
    if (typed === "_" && (WORD.test(before) || (tag === "strong" && NAME.test(m[1])))) continue; // snake_case, __init__
    return { tag, text: m[1], length: m[0].length - 1 };
  }
  return null;
}
