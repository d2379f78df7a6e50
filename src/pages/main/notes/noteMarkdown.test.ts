// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { editorHtmlToMarkdown, inlineMarkdownToHtml, looksLikeMarkdown, markdownToEditorHtml } from "./noteMarkdown";

function area(html: string): HTMLElement {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div;
}

const save = (html: string) => editorHtmlToMarkdown(area(html));
const load = (markdown: string) => markdownToEditorHtml(markdown);
const shown = (markdown: string) => area(load(markdown)).textContent;

describe("markdownToEditorHtml", () => {
  it.each([
    ["# Title", "<h1>Title</h1>"],
    ["####### seven", "<p>####### seven</p>"],
    ["a\nb\n\nc", "<p>a<br>b</p><p>c</p>"],
    ["---", "<hr>"],
    [" * * * ", "<hr>"],
    ["> one\n>two", "<blockquote>one<br>two</blockquote>"],
    ["```\n<b>&\n```", "<pre><code>&lt;b&gt;&amp;</code></pre>"],
    ["```\nopen to the end", "<pre><code>open to the end</code></pre>"],
    [
      "| a | b |\n|:--|--:|\n| 1 |\n| 2 | 3 | 4 |",
      "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td></td></tr><tr><td>2</td><td>3</td></tr></tbody></table>",
    ],
    ["- a\n- b\n1. c", "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"],
    ["- a\n  - b\n- c", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"],
    ["  - deep\n- top", "<ul><li>deep</li><li>top</li></ul>"],
    ["text\n# heading", "<p>text</p><h1>heading</h1>"],
    ["\u200bzero\r\nwidth", "<p>zero<br>width</p>"],
  ])("%j", (markdown, html) => {
    expect(load(markdown)).toBe(html);
  });
});

// Loaded into the editor and saved back: emphasis by CommonMark's rules for words (an underscore
// inside a word or around a name marks nothing; asterisks may mark inside a word), lists nested
// under their item's text, empty items and leading blanks kept.
describe("a note's round trip through the editor", () => {
  it.each([
    ["snake_case_name and __init__", "<p>snake_case_name and __init__</p>", "snake_case_name and \\_\\_init\\_\\_"],
    ["foo*bar*baz and 5*6*78", "<p>foo<em>bar</em>baz and 5<em>6</em>78</p>", "foo*bar*baz and 5*6*78"],
    ["a * b * c", "<p>a * b * c</p>", "a \\* b \\* c"],
    ["x*(y)*z", "<p>x<em>(y)</em>z</p>", "x*(y)*z"],
    ["***both*** and **a *b***", "<p><em><strong>both</strong></em> and <strong>a <em>b</em></strong></p>", "***both*** and **a *b***"],
    ["- ", "<ul><li></li></ul>", "-"],
    ["-\n- b\n1.", "<ul><li></li><li>b</li></ul><ol><li></li></ol>", "-\n- b\n1."],
    ["    indented\n  two\nnone", "<p>&nbsp;&nbsp;&nbsp;&nbsp;indented<br>&nbsp;&nbsp;two<br>none</p>", "    indented\n  two\nnone"],
    ["1. a\n   - b\n2. c", "<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>", "1. a\n   - b\n2. c"],
    ["1. a\n  - b", "<ol><li>a<ul><li>b</li></ul></li></ol>", "1. a\n   - b"],
    ["- a\n    - b\n      - c\n- d", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>", "- a\n  - b\n    - c\n- d"],
  ])("%j", (markdown, html, saved) => {
    expect(load(markdown)).toBe(html);
    expect(save(load(markdown))).toBe(saved);
    expect(save(load(saved))).toBe(saved);
  });
});

describe("inlineMarkdownToHtml", () => {
  it.each([
    ["**b** and __b c__", "<strong>b</strong> and <strong>b c</strong>"],
    ["*e* _e_ * not *", "<em>e</em> <em>e</em> * not *"],
    ["~~s~~ `a<b`", "<s>s</s> <code>a&lt;b</code>"],
    ["<U>u</U> <mark>m</mark> <script>", "<u>u</u> <mark>m</mark> &lt;script&gt;"],
    ["[site](https://x.org) [](mailto:a@b.c)", '<a href="https://x.org">site</a> <a href="mailto:a@b.c">mailto:a@b.c</a>'],
    ["[bad](javascript:alert(1))", "[bad](javascript:alert(1))"],
    ["[bad](javascript:x)", "[bad](javascript:x)"],
    ['[q](https://x.org/?a="b")', '<a href="https://x.org/?a=&quot;b&quot;">q</a>'],
    ["\\*not\\* \\\\ \\| \\7", "*not* \\ | \\7"],
  ])("%j", (markdown, html) => {
    expect(inlineMarkdownToHtml(markdown)).toBe(html);
  });
});

describe("editorHtmlToMarkdown", () => {
  it.each([
    ["<h2>Sub <b>bold</b></h2>", "## Sub **bold**"],
    ["<h3></h3><p>x</p>", "x"],
    ["<p>a<br>b  </p><p>c</p>", "a\nb\n\nc"],
    ["loose <b> text </b>", "loose  **text**"],
    ["<ul><li>a<ul><li>b</li></ul></li></ul><ol><li>c</li><li>d</li></ol>", "- a\n  - b\n1. c\n2. d"],
    ["<blockquote><p>q</p><p>r</p></blockquote>", "> q\n>\n> r"],
    ["<pre>code\n\n</pre>", "```\ncode\n```"],
    ["<p><span style=\"font-weight: 700\">w</span><span style=\"font-style: italic\">i</span></p>", "**w***i*"],
    ['<p><a href="javascript:x">label</a> <a href="https://a.b">ok</a></p>', "label [ok](https://a.b)"],
    ["<table><tr><th>a</th></tr><tr><td>1</td><td>2</td></tr></table>", "| a | |\n| --- | --- |\n| 1 | 2 |"],
    ["<p>- dash</p>", "\\- dash"],
  ])("%j", (html, markdown) => {
    expect(save(html)).toBe(markdown);
  });
});

describe("round trips", () => {
  it("loads the three-line list body and saves it back unchanged", () => {
    const body = "- a\n- b\n1. c";
    expect(save(load(body))).toBe(body);
  });

  // Every text here must look the same after any number of save-and-load rounds.
  const corpus = [
    "<p>1. not a list</p>",
    "<p>2026. A year</p>",
    "<p>- dash</p>",
    "<p>+ plus</p>",
    "<p># not a heading</p>",
    "<p>&gt; not a quote</p>",
    "<p>---</p>",
    "<p>***</p>",
    "<p>```</p>",
    "<p>first line<br>- second line<br>3. third</p>",
    "<p>a | b</p><p>-|-</p>",
    "<p>a | b<br>-|-</p>",
    "<table><tr><th>x|y</th><th>z</th></tr><tr><td>a|b</td><td>c\\|d</td></tr></table>",
    "<table><tr><th>code</th></tr><tr><td><code>a|b</code></td></tr></table>",
    "<p>stars * and _under_ and ~tilde~ and `tick` and [brackets](x) and &lt;u&gt;</p>",
    "<p>back\\slash \\* \\\\</p>",
    "<p><em><strong>both</strong> ends</em> <strong>end <em>in</em></strong></p>",
    "<p><strong><em>nested</em></strong></p>",
    "<p><code>a`b</code> <code>plain</code></p>",
    '<p><a href="https://x.org/a_(b)">paren link</a> <a href="https://x.org">[x]</a></p>',
    "<h4>#hash heading</h4>",
    "<ul><li>1. inner</li><li># h</li></ul>",
    "<blockquote><p>- q</p></blockquote>",
    "<p><u>under</u><mark>mark</mark> &amp; amp</p>",
    "<p><strong>*</strong> <em>*</em> <strong>\\</strong></p>",
    "<p>a | b<br>:--</p>",
    "<p><code>a|b</code><br>-</p>",
    '<p><a href="https://x.org/a b|c)d">odd target</a></p>',
    '<table><tr><th><a href="https://x.org/a|b">bar link</a></th><th>h</th></tr></table>',
    "<p>+</p><p>1.</p><p>*</p>",
    "<p>snake_case_name __init__ _lead trail_</p>",
    "<p>&nbsp;&nbsp;two leading<br>&nbsp;one</p>",
    "<ul><li></li><li>b<ol><li></li></ol></li></ul>",
    "<p>x<em>(y)</em>z <strong>a</strong>b<em>c</em></p>",
  ];

  it.each(corpus)("%s", (html) => {
    const original = area(html).textContent;
    let markdown = save(html);
    expect(shown(markdown)).toBe(original);
    for (let round = 0; round < 4; round++) {
      const again = save(load(markdown));
      expect(again).toBe(markdown);
      markdown = again;
    }
  });

  it("keeps a table's columns when a cell holds a bar", () => {
    const html = "<table><tr><th>h1</th><th>h2</th></tr><tr><td>a|b</td><td>c</td></tr></table>";
    let markdown = save(html);
    for (let round = 0; round < 5; round++) markdown = save(load(markdown));
    const table = area(load(markdown));
    expect(Array.from(table.querySelectorAll("td")).map((td) => td.textContent)).toEqual(["a|b", "c"]);
  });

  it("keeps code holding a bar as code inside a table cell", () => {
    const html = "<table><tr><th>h</th><th>i</th></tr><tr><td><code>a|b</code></td><td>c</td></tr></table>";
    const markdown = save(html);
    expect(markdown).toBe("| h | i |\n| --- | --- |\n| `a\\|b` | c |");
    expect(load(markdown)).toContain("<td><code>a|b</code></td><td>c</td>");
  });

  // Seeded random texts over the characters the two converters treat specially, in every kind
  // of block and inline element: the text and the elements survive, and the Markdown is stable.
  it("survives random texts in every element", () => {
    const alphabet = [..."ab 1.-*_~`|\\#><[]()!+:/0"];
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const esc = (t: string) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    const attr = (t: string) => esc(t).replace(/"/g, "&quot;");
    const shapes = [
      (t: string) => `<p>${esc(t)}<br>${esc(t)}</p>`,
      (t: string) => `<h2>${esc(t)}</h2><blockquote>${esc(t)}</blockquote>`,
      (t: string) => `<ul><li>${esc(t)}<ol><li><em>${esc(t)}</em></li></ol></li></ul>`,
      (t: string) => `<table><tr><th>${esc(t)}</th><th>h</th></tr><tr><td><strong>${esc(t)}</strong><code>${esc(t)}</code></td><td>${esc(t)}</td></tr></table>`,
      (t: string) => `<p><em>${esc(t)}<strong>${esc(t)}</strong></em>${esc(t)}<s>${esc(t)}</s><code>${esc(t)}</code></p>`,
      (t: string) => `<p><a href="https://x.y/${attr(t)}">${esc(t)}</a><u>${esc(t)}</u><mark>${esc(t)}</mark></p>`,
    ];
    // Elements by kind and text; code holding a backtick, or a backslash before a bar, is kept
    // as text, not as code.
    const outline = (root: HTMLElement) =>
      Array.from(root.querySelectorAll("h2,li,th,td,blockquote,:not(pre)>code,strong,em,s,u,mark,a"))
        .filter((e) => !(e.nodeName === "CODE" && /`|\\\|/.test(e.textContent ?? "")))
        .map((e) => `${e.nodeName}:${(e.textContent ?? "").replace(/\s+/g, "")}`);
    const failures: string[] = [];
    for (let k = 0; k < 1500 && failures.length < 5; k++) {
      let text = "";
      const length = 1 + Math.floor(random() * 12);
      for (let c = 0; c < length; c++) text += alphabet[Math.floor(random() * alphabet.length)];
      if (text.trim() === "") continue;
      const before = area(shapes[k % shapes.length](text));
      const markdown = save(before.innerHTML);
      const after = area(load(markdown));
      const same =
        (after.textContent ?? "").replace(/\s+/g, "") === (before.textContent ?? "").replace(/\s+/g, "") &&
        outline(after).join("|") === outline(before).join("|") &&
        save(after.innerHTML) === markdown;
      if (!same) failures.push(`${before.innerHTML} -> ${JSON.stringify(markdown)}`);
    }
    expect(failures).toEqual([]);
  });

  it("reads a numbered paragraph back without a visible backslash", () => {
    expect(shown(save("<p>1. first</p>"))).toBe("1. first");
    expect(load(save("<p>1. first</p>"))).toBe("<p>1. first</p>");
  });
});

describe("looksLikeMarkdown", () => {
  it.each([
    ["# Heading", true],
    ["  - item", true],
    ["12. item", true],
    ["> quote", true],
    ["```js", true],
    ["some **bold** text", true],
    ["a `code` bit", true],
    ["plain words - with dash", false],
    ["#hashtag", false],
  ])("%j", (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});
