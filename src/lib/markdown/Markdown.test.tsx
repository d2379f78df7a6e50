// The Markdown dialect end to end: text in, page elements out.

import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installShell } from "../../test-support/shell";
import { InlineMarkdown, Markdown } from "./Markdown";
import { parseBlocks, prepare } from "./parse";

afterEach(cleanup);

function md(text: string | null | undefined, className?: string): HTMLElement {
  const { container } = render(<Markdown text={text} className={className} />);
  return container.firstElementChild as HTMLElement;
}
const all = (el: Element, sel: string) => [...el.querySelectorAll(sel)];
const texts = (el: Element, sel: string) => all(el, sel).map((e) => e.textContent);

type Case = [string, string | null | undefined, (root: HTMLElement) => void];

const cases: Case[] = [
  ["empty text renders an empty container", "", (r) => expect(r.outerHTML).toBe('<div class="md"></div>')],
  ["absent text renders an empty container", null, (r) => expect(r.childElementCount).toBe(0)],
  ["escaped dollars are plain dollars", "costs \\$5 and \\$6", (r) => {
    expect(r.textContent).toBe("costs $5 and $6");
    expect(all(r, ".md__math-inline")).toHaveLength(0);
  }],
  ["one letter between dollars is inline maths", "let $x$ be", (r) => {
    expect(all(r, ".md__math-inline")).toHaveLength(1);
    expect(r.querySelector(".md__math-inline annotation")?.textContent).toBe("x");
  }],
  ["dollar content starting or ending with a blank stays text", "pay $5 now and $6 later", (r) => {
    expect(all(r, ".md__math-inline")).toHaveLength(0);
    expect(r.textContent).toBe("pay $5 now and $6 later");
  }],
  ["a $$ line of its own is a display block", "$$a^2+b^2$$", (r) => {
    expect(r.firstElementChild?.className).toBe("md__math");
    expect(r.querySelector(".katex-display")).not.toBeNull();
  }],
  ["$$ inside a sentence is display maths at that place", "so $$x=1$$ holds", (r) => {
    const p = r.querySelector("p.md__p")!;
    expect(p.querySelector(".md__math .katex-display")).not.toBeNull();
    expect(p.textContent).toMatch(/^so .* holds$/);
  }],
  ["an aligned environment on one line is one block keeping both markers", "\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", (r) => {
    expect(r.childElementCount).toBe(1);
    expect(r.querySelector(".md__math annotation")?.textContent).toBe("\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}");
  }],
  ["an unclosed $$ swallows the rest into one paragraph", "$$ x = 1\n# not a heading\n- nor a list", (r) => {
    expect(r.childElementCount).toBe(1);
    expect(r.firstElementChild?.tagName).toBe("P");
    expect(r.textContent).toBe(" x = 1# not a heading- nor a list");
  }],
  ["text after $$ on the closer's line goes on as a paragraph", "$$E=mc^2$$ is the famous relation.\nIt links mass and energy.", (r) => {
    expect(r.querySelector(".md__math annotation")?.textContent).toBe("E=mc^2");
    expect(r.querySelector("p")?.innerHTML).toBe("is the famous relation.<br>It links mass and energy.");
  }],
  ["text after \\] on the closer's line is kept", "\\[x\\] where $x$ is real", (r) => {
    expect(r.querySelector(".md__math annotation")?.textContent).toBe("x");
    expect(r.querySelector("p")?.textContent).toMatch(/^where .* is real$/);
  }],
  ["text after an environment's end is kept, also when it closes lines later", "\\begin{aligned} a &= b \\end{aligned} hence b.\n\n\\begin{cases}\nx\n\\end{cases} so c.", (r) => {
    expect(all(r, ".md__math annotation").map((a) => a.textContent)).toEqual(["\\begin{aligned} a &= b \\end{aligned}", "\\begin{cases}\nx\n\\end{cases}"]);
    expect(texts(r, "p")).toEqual(["hence b.", "so c."]);
  }],
  ["a formula closing on a later line keeps the text after it", "$$\na+b\n$$ then more", (r) => {
    expect(r.querySelector(".md__math annotation")?.textContent).toBe("a+b");
    expect(texts(r, "p")).toEqual(["then more"]);
  }],
  ["a multi-line display formula", "$$\n\\frac{1}{2}\n$$\nafter", (r) => {
    expect(r.querySelector(".md__math annotation")?.textContent).toBe("\\frac{1}{2}");
    expect(texts(r, "p")).toEqual(["after"]);
  }],
  ["# and a word is a level-1 heading", "# Title", (r) => expect(r.querySelector("h1.md__h")?.textContent).toBe("Title")],
  ["seven # or # without a blank is paragraph text", "####### seven\n\n#tag", (r) => {
    expect(all(r, ".md__h")).toHaveLength(0);
    expect(texts(r, "p")).toEqual(["####### seven", "#tag"]);
  }],
  ["three hyphens alone are a rule", "above\n\n---\n\nbelow", (r) => expect(all(r, "hr.md__hr")).toHaveLength(1)],
  ["spaced hyphens are a list item", "- - -", (r) => {
    expect(all(r, "hr")).toHaveLength(0);
    expect(texts(r, "ul.md__ul li")).toEqual(["- -"]);
  }],
  ["separator colons align left, centre and right", "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |", (r) => {
    const align = all(r, ".md__table-wrap table.md__table th").map((th) => (th as HTMLElement).style.textAlign);
    expect(align).toEqual(["left", "center", "right"]);
    expect(all(r, "td").map((td) => (td as HTMLElement).style.textAlign)).toEqual(["left", "center", "right"]);
  }],
  ["short rows are padded and long rows cut", "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |", (r) => {
    expect(all(r, "tbody tr").map((tr) => tr.children.length)).toEqual([2, 2]);
    expect(texts(r, "tbody td")).toEqual(["1", "", "1", "2"]);
  }],
  ["a line with | but no separator is paragraph text", "a | b\nc | d", (r) => {
    expect(all(r, "table")).toHaveLength(0);
    expect(r.querySelector("p")?.innerHTML).toBe("a | b<br>c | d");
  }],
  ["emphasis nests inside strong text", "**bold _and em_ too**", (r) => {
    expect(r.querySelector("strong > em")?.textContent).toBe("and em");
  }],
  ["strong text nests inside emphasis, of either marker", "*a **b** c* and _d __e f__ g_", (r) => {
    expect(texts(r, "em")).toEqual(["a b c", "d e f g"]);
    expect(texts(r, "em > strong")).toEqual(["b", "e f"]);
    expect(r.textContent).toBe("a b c and d e f g");
  }],
  ["emphasis nests inside strong text of the same marker", "**a *b* c** and ***d** e*", (r) => {
    expect(texts(r, "p > strong > em")).toEqual(["b"]);
    expect(r.querySelector("p > em > strong")?.textContent).toBe("d");
    expect(r.textContent).toBe("a b c and d e");
  }],
  ["a strong marker left open inside emphasis stays text", "*a ** b*", (r) => {
    expect(texts(r, "em")).toEqual(["a ** b"]);
    expect(all(r, "strong")).toHaveLength(0);
  }],
  ["emphasis does not run across a line feed", "*a\nb*", (r) => expect(all(r, "em")).toHaveLength(0)],
  ["a sixth level of nested markers stays as plain characters", "*1 **2 *3 **4 *5 **6** 5* 4** 3* 2** 1*", (r) => {
    expect(all(r, "em, strong")).toHaveLength(5);
    expect(r.textContent).toBe("1 2 3 4 5 **6** 5 4 3 2 1");
  }],
  ["strong, strong and a link nest", "**a __b [c](https://x.y) d__ e**", (r) => {
    expect(r.querySelector("strong > strong > a")?.textContent).toBe("c");
    expect(r.textContent).toBe("a b c d e");
  }],
  ["an allowed link keeps its address and opens no browsing context of the page", "see [docs](https://example.org/x)", (r) => {
    const a = r.querySelector("a")!;
    expect([a.getAttribute("href"), a.target, a.rel]).toEqual(["https://example.org/x", "", "noreferrer noopener"]);
  }],
  ["parentheses inside a link target pair up", "[Light](https://en.wikipedia.org/wiki/Light_(physics)) and (see [x](https://x.y))", (r) => {
    expect(all(r, "a").map((a) => a.getAttribute("href"))).toEqual(["https://en.wikipedia.org/wiki/Light_(physics)", "https://x.y"]);
    expect(r.textContent).toBe("Light and (see x)");
  }],
  ["a link target left open stays text", "[a](https://x.y/(b", (r) => {
    expect(all(r, "a")).toHaveLength(0);
    expect(r.textContent).toBe("[a](https://x.y/(b");
  }],
  ["a link of any other scheme shows only its text", "[click](javascript:void 0) [data](data:text/html,x) [m](MAILTO:a@b.c)", (r) => {
    expect(all(r, "a").map((a) => a.getAttribute("href"))).toEqual(["MAILTO:a@b.c"]);
    expect(r.textContent).toBe("click data m");
  }],
  ["backticks protect dollars and markers", "`$x$ **no**` and $y$", (r) => {
    expect(r.querySelector("code.inline-code")?.textContent).toBe("$x$ **no**");
    expect(all(r, ".md__math-inline")).toHaveLength(1);
  }],
  ["a TeX error shows its source in muted code while the rest renders", "ok $\\frac{1}{$ and $$\\badcommand{$$\n\n$y$", (r) => {
    expect(r.querySelector("code.inline-code.md__math-raw")?.textContent).toBe("\\frac{1}{");
    expect(all(r, ".md__math-raw")).toHaveLength(2);
    expect(all(r, ".md__math-inline .katex")).toHaveLength(1);
  }],
  ["a display formula with an error is preformatted source", "$$\\frac{$$", (r) => {
    expect(r.querySelector("pre.md__code.md__math-raw")?.textContent).toBe("\\frac{");
  }],
  ["markup in the text is shown as text", '<img src=x onerror="alert(1)"> &amp; <script>alert(2)</script>', (r) => {
    expect(all(r, "img, script")).toHaveLength(0);
    expect(r.textContent).toBe('<img src=x onerror="alert(1)"> &amp; <script>alert(2)</script>');
  }],
  ["markup inside code, headings, lists and tables stays text", "```\n<b>x</b>\n```\n## <i>h</i>\n- <u>li</u>\n\n| <s>c</s> |\n|---|", (r) => {
    expect(all(r, "b, i, u, s")).toHaveLength(0);
    expect(texts(r, "pre code, h2, li, th")).toEqual(["<b>x</b>", "<i>h</i>", "<u>li</u>", "<s>c</s>"]);
  }],
  ["a link target cannot break out of its attribute", '[x](https://a.b/"onmouseover="alert(1))', (r) => {
    const a = r.querySelector("a")!;
    expect(a.getAttributeNames().sort()).toEqual(["href", "rel", "title"]);
  }],
  ["fences drop their info string and keep text untouched", "```js\n  **a** $b$\n```", (r) => {
    expect(r.querySelector("pre.md__code > code")?.textContent).toBe("  **a** $b$");
  }],
  ["quotes and lists gather consecutive lines", "> one\n>two\n\n3. x\n7. y\n* a\n+ b", (r) => {
    expect(r.querySelector("blockquote.md__quote")?.innerHTML).toBe("one<br>two");
    expect(texts(r, "ol.md__ol li")).toEqual(["x", "y"]);
    expect(texts(r, "ul.md__ul li")).toEqual(["a", "b"]);
  }],
  ["an ordered list keeps its numbering across a blank line or a paragraph", "1. one\n2. two\n\n3. three\n\nNote.\n\n4. four", (r) => {
    const lists = all(r, "ol.md__ol") as HTMLOListElement[];
    expect(lists.map((ol) => [ol.start, ol.getAttribute("start"), ol.textContent])).toEqual([
      [1, null, "onetwo"],
      [3, "3", "three"],
      [4, "4", "four"],
    ]);
  }],
  ["a run-in numbered list becomes one item per step", "Do this: 1. Open the lid 2.Pour 3. Stir", (r) => {
    expect(texts(r, "p")).toEqual(["Do this:"]);
    expect(texts(r, "ol li")).toEqual(["Open the lid", "Pour", "Stir"]);
  }],
  ["carriage returns are line ends", "a\r\nb\rc", (r) => expect(r.querySelector("p")?.innerHTML).toBe("a<br>b<br>c")],
  ["\\[ opens a display block, but not inside a line", "\\[x\\]\n\nsee \\[y\\]", (r) => {
    expect(all(r, ".md__math")).toHaveLength(1);
    expect(texts(r, "p")).toEqual(["see \\[y\\]"]);
  }],
  ["\\( opens inline maths", "area \\(\\pi r^2\\) here", (r) => expect(all(r, ".md__math-inline")).toHaveLength(1)],
];

describe("Markdown", () => {
  it.each(cases)("%s", (_, text, check) => check(md(text)));

  it("opens a clicked web link through the application and never navigates the page", async () => {
    const shell = installShell({ open_external_url: { ok: null } });
    const root = md("[docs](https://example.org/a_(b)) or [mail](mailto:a@b.c)");
    const [web, mail] = all(root, "a") as HTMLAnchorElement[];
    expect(fireEvent.click(web)).toBe(false); // default prevented
    expect(fireEvent.click(mail)).toBe(false);
    await Promise.resolve();
    expect(shell.callsOf("open_external_url").map((c) => c.args)).toEqual([{ url: "https://example.org/a_(b)" }]);
  });

  it("adds the caller's class", () => {
    expect(md("x", "md--card-prompt").className).toBe("md md--card-prompt");
  });

  it("leaves texts without both 1. and 2. alone", () => {
    expect(prepare("Pi is 3.14 and 1. only")).toBe("Pi is 3.14 and 1. only");
    expect(parseBlocks("a 1.5 b 2.5 c")).toEqual([{ kind: "p", lines: ["a 1.5 b 2.5 c"] }]);
  });
});

describe("InlineMarkdown", () => {
  it("keeps line breaks and does no block parsing", () => {
    const { container } = render(<InlineMarkdown text={"# not\n- block **b**"} />);
    const span = container.firstElementChild!;
    expect(span.className).toBe("md-inline");
    expect(span.textContent).toBe("# not\n- block b");
    expect(span.querySelector("strong")).not.toBeNull();
  });
});
