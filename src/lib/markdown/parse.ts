// The small Markdown dialect with TeX maths that the backend writes: parsed into blocks and
// inline pieces. Nothing here produces markup; the display components build elements from it.

import { emphasise, type AtomReader, type EmphasisNode } from "./emphasis";
import { buildLists, readListLine, type ListLine, type ListTree } from "./lists";

export type Align = "left" | "center" | "right" | null;

export type Block =
  | { kind: "code"; text: string }
  | { kind: "heading"; level: number; text: string }
  | { kind: "hr" }
  | { kind: "math"; tex: string }
  | { kind: "table"; header: string[]; align: Align[]; rows: string[][] }
  | { kind: "quote"; lines: string[] }
  // `start`: the number the first item was written with, when it is not 1 (a list that goes on
  // after a blank line or a paragraph keeps its numbering).
  | { kind: "ol"; items: ListItem[]; start?: number }
  | { kind: "ul"; items: ListItem[] }
  | { kind: "p"; lines: string[] };

/** A list item: its text and the lists nested in it. */
export type ListItem = { text: string; lists: Block[] };

export type Inline =
  | { type: "text"; text: string }
  | { type: "code"; text: string }
  | { type: "math"; tex: string; display: boolean }
  | { type: "link"; href: string; children: Inline[] }
  | { type: "strong"; children: Inline[] }
  | { type: "em"; children: Inline[] }
  // The note editor's own marks (the "notes" dialect only).
  | { type: "del" | "u" | "mark"; children: Inline[] };

/**
 * "backend": the dialect the backend writes. "notes": the same, read as the note editor stores
 * its Markdown: backslash escapes of its marker characters, ~~strike-through~~, and underline and
 * highlight written as the tags u and mark (built as elements; no markup of the text is inserted).
 */
export type Dialect = "backend" | "notes";

const MAX_NESTING = 5;

// ---- preparation ------------------------------------------------------------------------------

const LIST_NUMBER = /(?:^|(?<=[\s.]))(\d{1,2})\.(?=[\s\p{L}])/gu;

/** Normalises line ends and breaks run-in numbered lists ("Steps: 1. a 2. b") into lines. */
export function prepare(text: string): string {
  let t = text.replace(/\r\n?/g, "\n");
  const numbers = new Set<string>();
  for (const m of t.matchAll(LIST_NUMBER)) numbers.add(String(Number(m[1])));
  if (numbers.has("1") && numbers.has("2")) {
    t = t.replace(/(^|[\s.])(\d{1,2})\.(?=\p{L})/gu, "$1$2. ");
    t = t.replace(/(\S)[ \t]+(\d{1,2})\.\s/g, "$1\n$2. ");
  }
  return t;
}

// ---- blocks -----------------------------------------------------------------------------------

const FENCE = /^\s*```/;
const BLANK = /^\s*$/;
const HEADING = /^(#{1,6})\s(.*)$/;
const RULE = /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/;
const MATH_OPEN = /^\s*(\$\$|\\\[|\\begin\{[A-Za-z]+\*?\})/;
const QUOTE = /^\s*> ?/;
const OL = /^\s*\d+\.\s/;
const UL = /^\s*[-*+]\s/;

function cells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|")) t = t.slice(0, -1);
  return t.split("|").map((c) => c.trim());
}

function isSeparator(line: string | undefined): boolean {
  if (line === undefined || !line.includes("-")) return false;
  return cells(line).every((c) => /^:?-+:?$/.test(c));
}

function startsTable(lines: string[], i: number): boolean {
  return lines[i].includes("|") && isSeparator(lines[i + 1]);
}

function startsBlock(lines: string[], i: number): boolean {
  const l = lines[i];
  return FENCE.test(l) || HEADING.test(l) || QUOTE.test(l) || OL.test(l) || UL.test(l) || RULE.test(l) || MATH_OPEN.test(l) || startsTable(lines, i);
}

function alignOf(cell: string): Align {
  const left = cell.startsWith(":");
  const right = cell.endsWith(":");
  if (left && right) return "center";
  if (right) return "right";
  if (left) return "left";
  return null;
}

/**
 * Reads a display formula starting at line i. Returns the block, the index of the line after it
 * and, when text follows the closer on its line, that text: it goes on as a paragraph.
 */
function readMath(lines: string[], i: number): { block: Block; next: number; rest: string | null } {
  const first = lines[i];
  const m = MATH_OPEN.exec(first)!;
  const opener = m[1];
  const env = opener.startsWith("\\begin");
  const closer = opener === "$$" ? "$$" : opener === "\\[" ? "\\]" : "\\end{";
  const openEnd = m.index + m[0].length;
  // For "$$" and "\[" the formula starts after the opener; an environment keeps its whole line.
  const head = env ? first.slice(first.indexOf("\\begin")) : first.slice(openEnd);
  const searchFrom = env ? openEnd - first.indexOf("\\begin") : 0;

  // The formula's part of a line holding the closer, and what follows the closer.
  const cut = (text: string, from: number): { tex: string; rest: string } | null => {
    const at = text.indexOf(closer, from);
    if (at < 0) return null;
    if (!env) return { tex: text.slice(0, at), rest: text.slice(at + closer.length) };
    const brace = text.indexOf("}", at + closer.length);
    return brace < 0 ? null : { tex: text.slice(0, brace + 1), rest: text.slice(brace + 1) };
  };

  const collected: string[] = [];
  let closed: { tex: string; rest: string } | null = cut(head, searchFrom);
  let next = i + 1;
  if (closed === null) {
    collected.push(head);
    for (; next < lines.length && closed === null; next++) {
      closed = cut(lines[next], 0);
      if (closed === null) collected.push(lines[next]);
    }
  }
  if (closed !== null) {
    collected.push(closed.tex);
    const tex = collected.join("\n").trim();
    const rest = closed.rest.trim() === "" ? null : closed.rest.trimStart();
    return { block: tex !== "" ? { kind: "math", tex } : { kind: "p", lines: collected }, next, rest };
  }
  return { block: { kind: "p", lines: collected }, next, rest: null };
}

function listBlock(tree: ListTree): Block {
  const items = tree.items.map((item) => ({ text: item.text, lists: item.lists.map(listBlock) }));
  if (!tree.ordered) return { kind: "ul", items };
  return Number.isSafeInteger(tree.start) && tree.start !== 1 ? { kind: "ol", items, start: tree.start } : { kind: "ol", items };
}

export function parseBlocks(text: string | null | undefined): Block[] {
  if (!text) return [];
  const lines = prepare(text).split("\n");
  const blocks: Block[] = [];
  let i = 0;
  // A paragraph opened by `first`: the following lines up to a blank line or a block's start.
  const paragraph = (first: string[]): Block => {
    const para = [...first];
    while (i < lines.length && !BLANK.test(lines[i]) && !startsBlock(lines, i)) para.push(lines[i++]);
    return { kind: "p", lines: para };
  };
  while (i < lines.length) {
    const line = lines[i];
    if (FENCE.test(line)) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i++; // the closing fence
      blocks.push({ kind: "code", text: body.join("\n") });
      continue;
    }
    if (BLANK.test(line)) {
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1].length, text: heading[2].trim() });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: "hr" });
      i++;
      continue;
    }
    if (MATH_OPEN.test(line)) {
      const { block, next, rest } = readMath(lines, i);
      blocks.push(block);
      i = next;
      if (rest !== null) blocks.push(paragraph([rest]));
      continue;
    }
    if (startsTable(lines, i)) {
      const header = cells(line);
      const align = cells(lines[i + 1]).slice(0, header.length).map(alignOf);
      while (align.length < header.length) align.push(null);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i].includes("|") && !BLANK.test(lines[i])) {
        const row = cells(lines[i++]).slice(0, header.length);
        while (row.length < header.length) row.push("");
        rows.push(row);
      }
      blocks.push({ kind: "table", header, align, rows });
      continue;
    }
    const run = (re: RegExp, strip: (l: string) => string): string[] => {
      const out: string[] = [];
      while (i < lines.length && re.test(lines[i])) out.push(strip(lines[i++]));
      return out;
    };
    if (QUOTE.test(line)) {
      blocks.push({ kind: "quote", lines: run(QUOTE, (l) => l.replace(QUOTE, "")) });
      continue;
    }
    if (readListLine(line)) {
      const items: ListLine[] = [];
      for (let item: ListLine | null; i < lines.length && (item = readListLine(lines[i])); i++) items.push(item);
      blocks.push(...buildLists(items).map(listBlock));
      continue;
    }
    i++;
    blocks.push(paragraph([line]));
  }
  return blocks;
}

// ---- inline -----------------------------------------------------------------------------------

function pushText(out: Inline[], text: string): void {
  if (text === "") return;
  const last = out[out.length - 1];
  if (last && last.type === "text") last.text += text;
  else out.push({ type: "text", text });
}

const isSpace = (c: string) => /\s/.test(c);

// The characters the note editor writes with a backslash before them ("(" stays an opener of
// inline maths).
const NOTE_ESCAPES = new Set(["\\", "`", "*", "_", "~", "[", "]", ")", "#", ">", "+", "-", ".", "!", "<"]);

// The text that emphasis reads: code spans and formulas each stand in it as one placeholder
// character, at the positions the map holds, so that emphasis encloses them whole.
const PLACE = "\ufffc";
interface Stretch {
  text: string;
  pieces: Map<number, Inline>;
}

function place(into: Stretch, piece: Inline): void {
  into.pieces.set(into.text.length, piece);
  into.text += PLACE;
}

/** Adds one code-free stretch to `into`: its formulas as pieces, the rest as text. */
function scanMath(s: string, into: Stretch, dialect: Dialect): void {
  let plain = "";
  const flush = () => {
    into.text += plain;
    plain = "";
  };
  let i = 0;
  while (i < s.length) {
    const c = s[i];
    if (c === "\\" && s[i + 1] === "$") {
      plain += "$";
      i += 2;
      continue;
    }
    if (c === "\\" && s[i + 1] === "(") {
      const end = s.indexOf("\\)", i + 3);
      if (end >= 0) {
        flush();
        place(into, { type: "math", tex: s.slice(i + 2, end), display: false });
        i = end + 2;
        continue;
      }
    }
    if (dialect === "notes" && c === "\\" && NOTE_ESCAPES.has(s[i + 1] ?? "")) {
      // Kept for the emphasis reader, which takes the escaped character as text; here it only
      // keeps an escaped backslash from escaping what follows it.
      plain += c + s[i + 1];
      i += 2;
      continue;
    }
    if (c === "$" && s[i + 1] === "$") {
      const end = s.indexOf("$$", i + 3);
      if (end >= 0) {
        flush();
        place(into, { type: "math", tex: s.slice(i + 2, end), display: true });
        i = end + 2;
        continue;
      }
    }
    if (c === "$") {
      let end = -1;
      for (let j = i + 2; j < s.length; j++) {
        if (s[j] === "$" && s[j - 1] !== "\\") {
          end = j;
          break;
        }
      }
      if (end >= 0) {
        const tex = s.slice(i + 1, end);
        if (!isSpace(tex[0]) && !isSpace(tex[tex.length - 1])) {
          flush();
          place(into, { type: "math", tex, display: false });
          i = end + 1;
          continue;
        }
      }
    }
    plain += c;
    i++;
  }
  flush();
}

const STRIKE = /~~([^~]+)~~/y;
const UNDERLINE = /<u>([\s\S]+?)<\/u>/iy;
const HIGHLIGHT = /<mark>([\s\S]+?)<\/mark>/iy;

function allowedTarget(target: string): boolean {
  return /^(https?:|mailto:)/i.test(target.trim());
}

/**
 * A link at `at`: its text in square brackets, directly followed by its target in parentheses.
 * Parentheses inside the target pair up, so "[Light](https://en.wikipedia.org/wiki/Light_(physics))"
 * keeps its whole address.
 */
function readLink(s: string, at: number): { length: number; label: string; target: string } | null {
  if (s[at] !== "[") return null;
  const close = s.indexOf("]", at + 1);
  if (close < 0 || s[close + 1] !== "(") return null;
  let depth = 0;
  for (let j = close + 2; j < s.length; j++) {
    if (s[j] === "(") depth++;
    else if (s[j] === ")") {
      if (depth > 0) {
        depth--;
        continue;
      }
      const target = s.slice(close + 2, j);
      return target.includes(PLACE) ? null : { length: j + 1 - at, label: s.slice(at + 1, close), target };
    }
  }
  return null;
}

// `from`: where the atom's label or content starts in the stretch.
type Atom =
  | { type: "piece"; piece: Inline }
  | { type: "link"; at: number; raw: string; from: number; label: string; target: string }
  | { type: "del" | "u" | "mark"; at: number; raw: string; from: number; inner: string };

/**
 * The pieces that emphasis encloses whole: code spans and formulas, links, and the notes
 * dialect's escapes and marks. `base`: where `s` starts in the stretch.
 */
function atomReader(dialect: Dialect, pieces: Map<number, Inline>, base: number): AtomReader<Atom> {
  return (s, at) => {
    const piece = pieces.get(base + at);
    if (piece && s[at] === PLACE) return { atom: { type: "piece", piece }, length: 1 };
    if (dialect === "notes" && s[at] === "\\" && NOTE_ESCAPES.has(s[at + 1] ?? "")) return { text: s[at + 1], length: 2 };
    const link = readLink(s, at);
    if (link) {
      const atom: Atom = { type: "link", at: base + at, raw: s.slice(at, at + link.length), from: base + at + 1, label: link.label, target: link.target };
      return { atom, length: link.length };
    }
    const mark = dialect === "notes" ? noteMark(s, at) : null;
    if (mark) {
      const atom: Atom = { type: mark.type, at: base + at, raw: s.slice(at, at + mark.length), from: base + at + mark.open, inner: mark.inner };
      return { atom, length: mark.length };
    }
    return null;
  };
}

/** Text of the stretch as written, its pieces in place. */
function pushWritten(s: string, base: number, pieces: Map<number, Inline>, out: Inline[]): void {
  let from = 0;
  for (let i = 0; i < s.length; i++) {
    const piece = s[i] === PLACE ? pieces.get(base + i) : undefined;
    if (!piece) continue;
    pushText(out, s.slice(from, i));
    out.push(piece);
    from = i + 1;
  }
  pushText(out, s.slice(from));
}

interface Context {
  dialect: Dialect;
  pieces: Map<number, Inline>;
}

/** Links, strong text and emphasis of `s`, which starts at `base` of the stretch; `depth` elements already enclose it. */
function parseEmphasis(s: string, base: number, depth: number, out: Inline[], cx: Context): void {
  if (depth >= MAX_NESTING) {
    pushWritten(s, base, cx.pieces, out);
    return;
  }
  build(emphasise(s, atomReader(cx.dialect, cx.pieces, base), cx.dialect === "notes" ? "notes" : "commonmark"), depth, out, cx);
}

// Elements beyond the fifth level stay as the characters they were written with.
function build(nodes: EmphasisNode<Atom>[], depth: number, out: Inline[], cx: Context): void {
  for (const node of nodes) {
    if (node.kind === "text") {
      pushText(out, node.text);
    } else if (node.kind !== "atom") {
      if (depth >= MAX_NESTING) {
        const marker = node.marker.repeat(node.kind === "strong" ? 2 : 1);
        pushText(out, marker);
        build(node.children, depth, out, cx);
        pushText(out, marker);
        continue;
      }
      const children: Inline[] = [];
      build(node.children, depth + 1, children, cx);
      out.push({ type: node.kind, children });
    } else {
      const atom = node.atom;
      if (atom.type === "piece") {
        out.push(atom.piece);
        continue;
      }
      if (depth >= MAX_NESTING) {
        pushWritten(atom.raw, atom.at, cx.pieces, out);
        continue;
      }
      const children: Inline[] = [];
      parseEmphasis(atom.type === "link" ? atom.label : atom.inner, atom.from, depth + 1, children, cx);
      if (atom.type !== "link") out.push({ type: atom.type, children });
      else if (allowedTarget(atom.target)) out.push({ type: "link", href: atom.target.trim(), children });
      else for (const n of children) n.type === "text" ? pushText(out, n.text) : out.push(n);
    }
  }
}

function match(re: RegExp, s: string, at: number): RegExpExecArray | null {
  re.lastIndex = at;
  return re.exec(s);
}

/** Strike-through, underline or highlight of the notes dialect at `at`. */
function noteMark(s: string, at: number): { type: "del" | "u" | "mark"; inner: string; length: number; open: number } | null {
  for (const [re, type, open] of [[STRIKE, "del", 2], [UNDERLINE, "u", 3], [HIGHLIGHT, "mark", 6]] as const) {
    const m = match(re, s, at);
    if (m) return { type, inner: m[1], length: m[0].length, open };
  }
  return null;
}

export function parseInline(text: string | null | undefined, dialect: Dialect = "backend"): Inline[] {
  const out: Inline[] = [];
  if (!text) return out;
  // In the notes dialect a backslash before a backtick makes it text, not a code span's edge.
  const code = dialect === "notes" ? /(?<!\\)`([^`]+)`/g : /`([^`]+)`/g;
  const stretch: Stretch = { text: "", pieces: new Map() };
  let from = 0;
  for (const m of text.matchAll(code)) {
    scanMath(text.slice(from, m.index), stretch, dialect);
    place(stretch, { type: "code", text: m[1] });
    from = m.index! + m[0].length;
  }
  scanMath(text.slice(from), stretch, dialect);
  parseEmphasis(stretch.text, 0, 0, out, { dialect, pieces: stretch.pieces });
  return out;
}
