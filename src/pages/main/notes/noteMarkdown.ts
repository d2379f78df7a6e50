// The two converters of the note editor: the stored Markdown dialect into the editor's HTML
// (`markdownToEditorHtml`, also used to paste Markdown), and the editor's content back into
// Markdown (`editorHtmlToMarkdown`, run on every change). Every text the learner can type comes
// back unchanged through any number of save-and-load rounds: whatever the reader would take for
// syntax is written with a backslash before it, and the reader takes every such backslash away.

import { emphasise, type EmphasisNode } from "../../../lib/markdown/emphasis";
import { buildLists, readListLine, type ListLine, type ListTree } from "../../../lib/markdown/lists";

const ZWSP = /\u200b/g;

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function escapeAttribute(text: string): string {
  return escapeHtml(text).replace(/"/g, "&quot;");
}

/** Link targets the notes may carry. */
export function allowedLinkTarget(target: string): boolean {
  return /^(https?|mailto):/i.test(target.trim());
}

// Characters a backslash makes literal. "|" is among them so that a table cell can hold one.
const ESCAPABLE = new Set(["\\", "`", "*", "_", "~", "[", "]", "(", ")", "#", ">", "+", "-", ".", "!", "<", "|"]);
const TAGS = ["<u>", "</u>", "<mark>", "</mark>"];

type Atom = { html: string } | { link: string; label: string } | { strike: string };

// Escapes, code, strike-through, the underline and highlight tags and links: the pieces that
// emphasis encloses whole.
function readAtom(text: string, i: number): { atom: Atom; length: number } | { text: string; length: number } | null {
  const c = text[i];
  if (c === "\\" && i + 1 < text.length && ESCAPABLE.has(text[i + 1])) return { text: text[i + 1], length: 2 };
  if (c === "`") {
    const close = text.indexOf("`", i + 1);
    if (close > i + 1) return { atom: { html: `<code>${escapeHtml(text.slice(i + 1, close).replace(/\\\|/g, "|"))}</code>` }, length: close + 1 - i };
  }
  if (text.startsWith("~~", i)) {
    const close = findCloser(text, "~~", i + 2);
    if (close > i + 2) return { atom: { strike: text.slice(i + 2, close) }, length: close + 2 - i };
  }
  if (c === "<") {
    const tag = TAGS.find((t) => text.slice(i, i + t.length).toLowerCase() === t);
    if (tag) return { atom: { html: tag }, length: tag.length };
  }
  if (c === "[") {
    const link = readLink(text, i);
    if (link) {
      const { whole, label, target } = link;
      const atom: Atom = allowedLinkTarget(target) ? { link: target.trim(), label } : { html: escapeHtml(whole) };
      return { atom, length: whole.length };
    }
  }
  return null;
}

function nodesToHtml(nodes: EmphasisNode<Atom>[]): string {
  let out = "";
  for (const node of nodes) {
    if (node.kind === "text") out += escapeHtml(node.text);
    else if (node.kind !== "atom") out += `<${node.kind}>${nodesToHtml(node.children)}</${node.kind}>`;
    else if ("html" in node.atom) out += node.atom.html;
    else if ("strike" in node.atom) out += `<s>${inlineMarkdownToHtml(node.atom.strike)}</s>`;
    else {
      const { link, label } = node.atom;
      out += `<a href="${escapeAttribute(link)}">${label === "" ? escapeHtml(link) : inlineMarkdownToHtml(label)}</a>`;
    }
  }
  return out;
}

/** Inline Markdown of the notes dialect into HTML. */
export function inlineMarkdownToHtml(text: string): string {
  return nodesToHtml(emphasise(text, readAtom, "notes"));
}

// "[label](target)" at `at`: the label up to the first unescaped "]", then a target in
// parentheses without ")" or white space.
function readLink(text: string, at: number): { whole: string; label: string; target: string } | null {
  let j = at + 1;
  while (j < text.length && text[j] !== "]") j += text[j] === "\\" ? 2 : 1;
  if (j >= text.length || text[j + 1] !== "(") return null;
  const rest = /^\(([^)\s]*)\)/.exec(text.slice(j + 1));
  if (!rest) return null;
  return { whole: text.slice(at, j + 1 + rest[0].length), label: text.slice(at + 1, j), target: rest[1] };
}

// The next unescaped `marker` at or after `from`.
function findCloser(text: string, marker: string, from: number): number {
  for (let j = from; j <= text.length - marker.length; j++) {
    if (text[j] === "\\") {
      j += 1;
      continue;
    }
    if (text.startsWith(marker, j)) return j;
  }
  return -1;
}

const FENCE = /^\s*```/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^\s*([-*_])(\s*\1){2,}\s*$/;
const QUOTE = /^\s*>/;
// A list item that may break into a paragraph: one with text (an empty item would not).
const LIST_ITEM = /^[ \t]*([-*+]|\d+\.)[ \t]+\S/;

/** Cells of a table line: trimmed, one outer "|" dropped at each end, split at unescaped "|". */
export function tableCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\" && i + 1 < text.length) {
      cell += text[i] + text[i + 1];
      i += 1;
    } else if (text[i] === "|") {
      cells.push(cell.trim());
      cell = "";
    } else {
      cell += text[i];
    }
  }
  cells.push(cell.trim());
  return cells;
}

function hasUnescapedPipe(line: string): boolean {
  return /(^|[^\\])(\\\\)*\|/.test(line);
}

function isDelimiterLine(line: string): boolean {
  if (!line.includes("-")) return false;
  return tableCells(line).every((cell) => /^:?-+:?$/.test(cell));
}

function startsBlock(lines: string[], i: number): boolean {
  const line = lines[i];
  return (
    FENCE.test(line) ||
    HEADING.test(line) ||
    RULE.test(line) ||
    QUOTE.test(line) ||
    LIST_ITEM.test(line) ||
    (hasUnescapedPipe(line) && i + 1 < lines.length && isDelimiterLine(lines[i + 1]))
  );
}

function listHtml(tree: ListTree): string {
  const tag = tree.ordered ? "ol" : "ul";
  const items = tree.items.map((item) => `<li>${inlineMarkdownToHtml(item.text)}${item.lists.map(listHtml).join("")}</li>`);
  return `<${tag}>${items.join("")}</${tag}>`;
}

// A paragraph line's leading blanks, kept visible: the editor shows them as no-break spaces and
// writes them back as blanks.
function paragraphLine(line: string): string {
  const lead = /^[ \t]*/.exec(line)![0];
  return "&nbsp;".repeat(lead.replace(/\t/g, "  ").length) + inlineMarkdownToHtml(line.slice(lead.length));
}

/** The stored Markdown of a note into the editor's HTML. */
export function markdownToEditorHtml(markdown: string): string {
  const lines = markdown.replace(ZWSP, "").replace(/\r\n?/g, "\n").split("\n");
  let html = "";
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (line.trim() === "") {
      i += 1;
      continue;
    }
    if (FENCE.test(line)) {
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i += 1; // the closing fence, when there is one
      html += `<pre><code>${escapeHtml(body.join("\n"))}</code></pre>`;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      html += `<h${level}>${inlineMarkdownToHtml(heading[2].trim())}</h${level}>`;
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      html += "<hr>";
      i += 1;
      continue;
    }
    if (QUOTE.test(line)) {
      const parts: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i])) {
        parts.push(inlineMarkdownToHtml(lines[i].replace(/^\s*> ?/, "")));
        i += 1;
      }
      html += `<blockquote>${parts.join("<br>")}</blockquote>`;
      continue;
    }
    if (hasUnescapedPipe(line) && i + 1 < lines.length && isDelimiterLine(lines[i + 1])) {
      const header = tableCells(line);
      const width = header.length;
      const fit = (cells: string[]) => Array.from({ length: width }, (_, k) => cells[k] ?? "");
      html += "<table><thead><tr>";
      html += header.map((c) => `<th>${inlineMarkdownToHtml(c)}</th>`).join("");
      html += "</tr></thead><tbody>";
      i += 2;
      while (i < lines.length && lines[i].trim() !== "" && hasUnescapedPipe(lines[i])) {
        html += `<tr>${fit(tableCells(lines[i]))
          .map((c) => `<td>${inlineMarkdownToHtml(c)}</td>`)
          .join("")}</tr>`;
        i += 1;
      }
      html += "</tbody></table>";
      continue;
    }
    if (readListLine(line)) {
      const items: ListLine[] = [];
      for (let item: ListLine | null; i < lines.length && (item = readListLine(lines[i])); i++) items.push(item);
      html += buildLists(items).map(listHtml).join("");
      continue;
    }
    const parts: string[] = [];
    while (i < lines.length && lines[i].trim() !== "" && (parts.length === 0 || !startsBlock(lines, i))) {
      parts.push(paragraphLine(lines[i]));
      i += 1;
    }
    html += `<p>${parts.join("<br>")}</p>`;
  }
  return html;
}

// ---- Editor HTML to Markdown -----------------------------------------------------------------

const BLOCKS = new Set([
  "P",
  "DIV",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "UL",
  "OL",
  "LI",
  "BLOCKQUOTE",
  "PRE",
  "HR",
  "TABLE",
  "SECTION",
  "ARTICLE",
  "FIGURE",
]);

const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

function isBlock(node: Node): boolean {
  return node.nodeType === ELEMENT_NODE && BLOCKS.has(node.nodeName);
}

/** Text with every character the inline reader would take for syntax behind a backslash. */
export function escapeInline(text: string): string {
  const plain = text.replace(ZWSP, "");
  // Underscores between two letters or digits ("snake_case") can neither open nor close.
  return plain.replace(/[\\`*~[\]<>|]|_+/g, (c, at: number) =>
    c[0] === "_" && WORD.test(plain[at - 1] ?? "") && WORD.test(plain[at + c.length] ?? "") ? c : c.replace(/./g, "\\$&"),
  );
}

const WORD = /[\p{L}\p{N}]/u;

// A line the block reader would take for the start of another block gets a backslash before its
// marker: headings, quotes, bullets, numbers (before the dot, which the inline reader unescapes,
// so the digits stay as typed), rules, and a leading "|" that could start a table.
function escapeLineStart(line: string): string {
  let m = /^(\s*)(#{1,6}\s)/.exec(line);
  if (m) return `${m[1]}\\${line.slice(m[1].length)}`;
  // A bullet or a number alone on its line is an empty list item.
  m = /^(\s*)[-+](\s|$)/.exec(line);
  if (m) return `${m[1]}\\${line.slice(m[1].length)}`;
  m = /^(\s*\d+)\.(\s|$)/.exec(line);
  if (m) return `${m[1]}\\${line.slice(m[1].length)}`;
  if (RULE.test(line)) {
    const at = line.search(/[-*_]/);
    return `${line.slice(0, at)}\\${line.slice(at)}`;
  }
  if (/^\s*```/.test(line)) return line.replace("`", "\\`");
  // A lone delimiter-like line (":--", "-") would turn a line above holding a bar into a table.
  if (isDelimiterLine(line)) {
    const at = line.indexOf("-");
    return `${line.slice(0, at)}\\${line.slice(at)}`;
  }
  return line;
}

function styleOf(element: Element): CSSStyleDeclaration | null {
  return (element as HTMLElement).style ?? null;
}

// Wraps content in a marker pair, keeping surrounding white space outside the markers.
function wrap(content: string, open: string, close = open): string {
  if (content.trim() === "") return content;
  const lead = /^\s*/.exec(content)?.[0] ?? "";
  const trail = /\s*$/.exec(content)?.[0] ?? "";
  return `${lead}${open}${content.slice(lead.length, content.length - trail.length)}${close}${trail}`;
}

// Emphasis and strong text are written with asterisks, which may stand inside a word; nested
// runs ("***both***") are read back as they were written.
function strongMarker(): [string] {
  return ["**"];
}
function emphasisMarker(): [string] {
  return ["*"];
}

function inlineOf(node: Node): string {
  if (node.nodeType === TEXT_NODE) return escapeInline(node.textContent ?? "");
  if (node.nodeType !== ELEMENT_NODE) return "";
  const element = node as Element;
  const name = element.nodeName;
  const inner = () => Array.from(element.childNodes).map(inlineOf).join("");
  switch (name) {
    case "BR":
      return "\n";
    case "CODE": {
      const raw = (element.textContent ?? "").replace(ZWSP, "");
      if (raw.trim() === "") return "";
      // Code is not read further, so a backtick (which would end it) inside it is written as
      // escaped text instead. A "|" is written "\|" so that no line holds a bare bar outside a
      // table, and the reader turns "\|" inside code back into "|"; code holding a backslash
      // right before a bar cannot say so and is written as escaped text as well.
      if (raw.includes("`") || raw.includes("\\|")) return escapeInline(raw);
      return `\`${raw.replace(/\|/g, "\\|")}\``;
    }
    case "STRONG":
    case "B":
      return wrap(inner(), ...strongMarker());
    case "EM":
    case "I":
      return wrap(inner(), ...emphasisMarker());
    case "S":
    case "STRIKE":
    case "DEL":
      return wrap(inner(), "~~");
    case "U":
    case "INS":
      return wrap(inner(), "<u>", "</u>");
    case "MARK":
      return wrap(inner(), "<mark>", "</mark>");
    case "A": {
      const target = element.getAttribute("href") ?? "";
      const content = inner();
      if (allowedLinkTarget(target)) {
        // The reader ends a target at ")" or white space, and a table cell at a bare "|": those
        // are written percent-encoded, which names the same address.
        const written = target.trim().replace(/[)|\s]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);
        return `[${content === "" ? escapeInline(target.trim()) : content}](${written})`;
      }
      return content;
    }
    default: {
      let content = inner();
      const style = styleOf(element);
      if (!style) return content;
      const weight = style.fontWeight;
      if (weight === "bold" || weight === "bolder" || (/^\d+$/.test(weight) && Number(weight) >= 600)) {
        content = wrap(content, ...strongMarker());
      }
      if (style.fontStyle === "italic") content = wrap(content, ...emphasisMarker());
      const decoration = `${style.textDecoration} ${style.textDecorationLine}`;
      if (decoration.includes("underline")) content = wrap(content, "<u>", "</u>");
      if (decoration.includes("line-through")) content = wrap(content, "~~");
      return content;
    }
  }
}

function oneLine(text: string): string {
  return text.replace(/\n/g, " ").trim();
}

// A block's Markdown without the blank lines around it and the blanks at its end; blanks at the
// start of its first line are the learner's indentation and stay.
function trimBlock(text: string): string {
  return text.replace(/^(?:[ \t\u00a0]*\n)+/, "").replace(/\s+$/, "");
}

function gatheredRun(nodes: Node[]): string | null {
  let text = nodes.map(inlineOf).join("");
  text = text
    .split("\n")
    // Leading blanks show in the editor as no-break spaces; they are written as blanks.
    .map((line) => line.replace(/[ \t]+$/, "").replace(/^[ \u00a0]+/, (lead) => " ".repeat(lead.length)))
    .join("\n")
    .replace(/^\n+|\n+$/g, "");
  if (text.trim() === "") return null;
  return text.split("\n").map(escapeLineStart).join("\n");
}

function listLines(list: Element, indent: string): string[] {
  const numbered = list.nodeName === "OL";
  const lines: string[] = [];
  let number = 1;
  for (const child of Array.from(list.children)) {
    if (child.nodeName !== "LI") continue;
    const inline: Node[] = [];
    const nested: Element[] = [];
    for (const node of Array.from(child.childNodes)) {
      if (node.nodeName === "UL" || node.nodeName === "OL") nested.push(node as Element);
      else inline.push(node);
    }
    const marker = numbered ? `${number++}. ` : "- ";
    const text = oneLine(inline.map(inlineOf).join(""));
    lines.push(text === "" ? `${indent}${marker.trimEnd()}` : `${indent}${marker}${text}`);
    // Nested lists go under the item's text, as CommonMark nests them.
    for (const list of nested) lines.push(...listLines(list, indent + " ".repeat(marker.length)));
  }
  return lines;
}

function tableMarkdown(table: Element): string {
  const rows = Array.from(table.querySelectorAll("tr")).map((row) =>
    Array.from(row.children)
      .filter((cell) => cell.nodeName === "TD" || cell.nodeName === "TH")
      .map((cell) =>
        oneLine(Array.from(cell.childNodes).map(inlineOf).join("")),
      ),
  );
  if (rows.length === 0) return "";
  const width = Math.max(1, ...rows.map((r) => r.length));
  const line = (cells: string[]) =>
    `| ${Array.from({ length: width }, (_, k) => cells[k] ?? "").join(" | ")} |`.replace(/ {2}\|/g, " |");
  const [head, ...body] = rows;
  return [line(head), line(new Array(width).fill("---")), ...body.map(line)].join("\n");
}

function blockMarkdown(element: Element): string | null {
  const name = element.nodeName;
  if (/^H[1-6]$/.test(name)) {
    const text = oneLine(Array.from(element.childNodes).map(inlineOf).join(""));
    return text === "" ? null : `${"#".repeat(Number(name[1]))} ${text}`;
  }
  switch (name) {
    case "HR":
      return "---";
    case "PRE": {
      const text = (element.textContent ?? "").replace(ZWSP, "").replace(/\n+$/, "");
      return `\`\`\`\n${text}\n\`\`\``;
    }
    case "UL":
    case "OL":
      return listLines(element, "").join("\n") || null;
    case "TABLE":
      return tableMarkdown(element) || null;
    case "BLOCKQUOTE": {
      const inner = blocksOf(element);
      if (inner === "") return null;
      return inner
        .split("\n")
        .map((line) => (line === "" ? ">" : `> ${line}`))
        .join("\n");
    }
    default:
      return blocksOf(element) || null;
  }
}

function blocksOf(parent: Node): string {
  const blocks: Array<{ text: string; list: string | null }> = [];
  let run: Node[] = [];
  const flush = () => {
    const text = gatheredRun(run);
    if (text !== null) blocks.push({ text, list: null });
    run = [];
  };
  for (const node of Array.from(parent.childNodes)) {
    if (isBlock(node)) {
      flush();
      const text = blockMarkdown(node as Element);
      const list = node.nodeName === "UL" || node.nodeName === "OL" ? node.nodeName : null;
      if (text !== null && text.trim() !== "") blocks.push({ text, list });
    } else {
      run.push(node);
    }
  }
  flush();
  // A bulleted list right after a numbered one (or the other way round) is written without a
  // blank line between them: the change of kind already ends the first list when it is read.
  let out = "";
  blocks.forEach((block, i) => {
    const previous = blocks[i - 1];
    if (i > 0) out += previous.list && block.list && previous.list !== block.list ? "\n" : "\n\n";
    out += block.text;
  });
  return trimBlock(out);
}

/** The editable area's content as the notes' Markdown. */
export function editorHtmlToMarkdown(area: Node): string {
  return blocksOf(area);
}

/** Whether pasted plain text looks like Markdown. */
export function looksLikeMarkdown(text: string): boolean {
  return /^\s*(#{1,6}\s|[-*+]\s|\d+\.\s|>\s|```)/m.test(text) || /\*\*[^*]+\*\*|`[^`]+`/.test(text);
}
