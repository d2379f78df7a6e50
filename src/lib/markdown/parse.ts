// The small Markdown dialect with TeX maths that the backend writes: parsed into blocks and
// inline pieces. Nothing here produces markup; the display components build elements from it.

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
  | { kind: "ol"; items: string[]; start?: number }
  | { kind: "ul"; items: string[] }
  | { kind: "p"; lines: string[] };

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
    if (OL.test(line)) {
      const start = Number(/\d+/.exec(line)![0]);
      const items = run(OL, (l) => l.replace(OL, ""));
      blocks.push(Number.isSafeInteger(start) && start !== 1 ? { kind: "ol", items, start } : { kind: "ol", items });
      continue;
    }
    if (UL.test(line)) {
      blocks.push({ kind: "ul", items: run(UL, (l) => l.replace(UL, "")) });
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

/** Splits one code-free stretch into maths pieces and plain text. */
function scanMath(s: string, out: Inline[], dialect: Dialect): void {
  let plain = "";
  const flush = () => {
    if (plain) parseEmphasis(plain, 0, out, dialect);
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
        out.push({ type: "math", tex: s.slice(i + 2, end), display: false });
        i = end + 2;
        continue;
      }
    }
    if (dialect === "notes" && c === "\\" && NOTE_ESCAPES.has(s[i + 1] ?? "")) {
      // An escaped character is text as it stands: no later rule reads it as a marker.
      flush();
      pushText(out, s[i + 1]);
      i += 2;
      continue;
    }
    if (c === "$" && s[i + 1] === "$") {
      const end = s.indexOf("$$", i + 3);
      if (end >= 0) {
        flush();
        out.push({ type: "math", tex: s.slice(i + 2, end), display: true });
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
          out.push({ type: "math", tex, display: false });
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
      if (depth === 0) return { length: j + 1 - at, label: s.slice(at + 1, close), target: s.slice(close + 2, j) };
      depth--;
    }
  }
  return null;
}

/** The length of the run of `c` characters at `at`. */
function runLength(s: string, at: number, c: string): number {
  let k = 0;
  while (s[at + k] === c) k++;
  return k;
}

/**
 * Where the run of `n` `c` characters (1: emphasis, 2: strong text) that closes an opener ends
 * its content, searching from `from`: runs of the other length are skipped with their own
 * content, so emphasis holds strong text and strong text holds emphasis ("*a **b** c*"). A run
 * longer than needed closes with its first characters. Emphasis does not cross a line feed.
 * -1 when nothing closes; `depth` bounds the skipping of nested runs.
 */
function closer(s: string, from: number, c: string, n: 1 | 2, depth = 0): number {
  let j = from;
  while (j < s.length) {
    if (n === 1 && s[j] === "\n") return -1;
    if (s[j] !== c) {
      j++;
      continue;
    }
    const k = runLength(s, j, c);
    if (k >= n && (k === n || k > 2)) return j;
    // A run of the other length opens content of its own: it is passed over whole.
    const other = k === 1 ? 1 : 2;
    const inner = depth < MAX_NESTING ? closer(s, j + other, c, other, depth + 1) : -1;
    j = inner > j + other ? inner + other : j + k;
  }
  return -1;
}

/** Strong text or emphasis of `c` at `at`: its content and its whole length. */
function delimited(s: string, at: number, c: string): { type: "strong" | "em"; inner: string; length: number } | null {
  if (s[at] !== c) return null;
  for (const n of [2, 1] as const) {
    if (runLength(s, at, c) < n) continue;
    const end = closer(s, at + n, c, n);
    if (end > at + n) return { type: n === 2 ? "strong" : "em", inner: s.slice(at + n, end), length: end + n - at };
  }
  return null;
}

function match(re: RegExp, s: string, at: number): RegExpExecArray | null {
  re.lastIndex = at;
  return re.exec(s);
}

/** Links, strong text and emphasis of a plain stretch; `depth` elements already enclose it. */
function parseEmphasis(s: string, depth: number, out: Inline[], dialect: Dialect): void {
  if (depth >= MAX_NESTING) {
    pushText(out, s);
    return;
  }
  let plainFrom = 0;
  let i = 0;
  while (i < s.length) {
    let span: ReturnType<typeof delimited> = null;
    let length = 0;
    let node: Inline | Inline[] | null = null;
    const link = readLink(s, i);
    const mark = dialect === "notes" ? noteMark(s, i) : null;
    if (link) {
      const children: Inline[] = [];
      parseEmphasis(link.label, depth + 1, children, dialect);
      node = allowedTarget(link.target) ? { type: "link", href: link.target.trim(), children } : children;
      length = link.length;
    } else if (mark) {
      const children: Inline[] = [];
      parseEmphasis(mark.inner, depth + 1, children, dialect);
      node = { type: mark.type, children };
      length = mark.length;
    } else if ((span = delimited(s, i, "*") ?? delimited(s, i, "_"))) {
      const children: Inline[] = [];
      parseEmphasis(span.inner, depth + 1, children, dialect);
      node = { type: span.type, children };
      length = span.length;
    }
    if (node) {
      pushText(out, s.slice(plainFrom, i));
      if (Array.isArray(node)) for (const n of node) n.type === "text" ? pushText(out, n.text) : out.push(n);
      else out.push(node);
      i += length;
      plainFrom = i;
    } else {
      i++;
    }
  }
  pushText(out, s.slice(plainFrom));
}

/** Strike-through, underline or highlight of the notes dialect at `at`. */
function noteMark(s: string, at: number): { type: "del" | "u" | "mark"; inner: string; length: number } | null {
  for (const [re, type] of [[STRIKE, "del"], [UNDERLINE, "u"], [HIGHLIGHT, "mark"]] as const) {
    const m = match(re, s, at);
    if (m) return { type, inner: m[1], length: m[0].length };
  }
  return null;
}

export function parseInline(text: string | null | undefined, dialect: Dialect = "backend"): Inline[] {
  const out: Inline[] = [];
  if (!text) return out;
  // In the notes dialect a backslash before a backtick makes it text, not a code span's edge.
  const code = dialect === "notes" ? /(?<!\\)`([^`]+)`/g : /`([^`]+)`/g;
  let from = 0;
  for (const m of text.matchAll(code)) {
    scanMath(text.slice(from, m.index), out, dialect);
    out.push({ type: "code", text: m[1] });
    from = m.index! + m[0].length;
  }
  scanMath(text.slice(from), out, dialect);
  return out;
}
