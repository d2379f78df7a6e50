// Emphasis and nested lists against CommonMark's own examples, as the display renderer reads them.
// Examples are adapted only where the dialect differs: link targets are web addresses (others
// are not links), and no example depends on backslash escapes, raw markup or a line break.

import { describe, expect, it } from "vitest";
import { parseBlocks, parseInline, type Block, type Inline } from "./parse";

function html(pieces: Inline[]): string {
  return pieces
    .map((p) => {
      switch (p.type) {
        case "text":
          return p.text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
        case "code":
          return `<code>${p.text}</code>`;
        case "link":
          return `<a href="${p.href}">${html(p.children)}</a>`;
        case "math":
          return `$${p.tex}$`;
        default:
          return `<${p.type}>${html(p.children)}</${p.type}>`;
      }
    })
    .join("");
}

// [input, CommonMark's HTML of the paragraph's content]
const emphasis: Array<[string, string]> = [
  ["*foo bar*", "<em>foo bar</em>"],
  ["a * foo bar*", "a * foo bar*"],
  ['a*"foo"*', "a*&quot;foo&quot;*"],
  ["foo*bar*", "foo<em>bar</em>"],
  ["5*6*78", "5<em>6</em>78"],
  ["_foo bar_", "<em>foo bar</em>"],
  ["_ foo bar_", "_ foo bar_"],
  ['a_"foo"_', "a_&quot;foo&quot;_"],
  ["foo_bar_", "foo_bar_"],
  ["5_6_78", "5_6_78"],
  ["пристаням_стремятся_", "пристаням_стремятся_"],
  ['aa_"bb"_cc', "aa_&quot;bb&quot;_cc"],
  ["foo-_(bar)_", "foo-<em>(bar)</em>"],
  ["_foo*", "_foo*"],
  ["*foo bar *", "*foo bar *"],
  ["*(*foo)", "*(*foo)"],
  ["*(*foo*)*", "<em>(<em>foo</em>)</em>"],
  ["*foo*bar", "<em>foo</em>bar"],
  ["_foo bar _", "_foo bar _"],
  ["_(_foo)", "_(_foo)"],
  ["_(_foo_)_", "<em>(<em>foo</em>)</em>"],
  ["_foo_bar", "_foo_bar"],
  ["_пристаням_стремятся", "_пристаням_стремятся"],
  ["_foo_bar_baz_", "<em>foo_bar_baz</em>"],
  ["_(bar)_.", "<em>(bar)</em>."],
  ["**foo bar**", "<strong>foo bar</strong>"],
  ["** foo bar**", "** foo bar**"],
  ['a**"foo"**', "a**&quot;foo&quot;**"],
  ["foo**bar**", "foo<strong>bar</strong>"],
  ["__foo bar__", "<strong>foo bar</strong>"],
  ["__ foo bar__", "__ foo bar__"],
  ['a__"foo"__', "a__&quot;foo&quot;__"],
  ["foo__bar__", "foo__bar__"],
  ["5__6__78", "5__6__78"],
  ["пристаням__стремятся__", "пристаням__стремятся__"],
  ["foo-__(bar)__", "foo-<strong>(bar)</strong>"],
  ["**foo bar **", "**foo bar **"],
  ["**(**foo)", "**(**foo)"],
  ["*(**foo**)*", "<em>(<strong>foo</strong>)</em>"],
  ['**foo "*bar*" foo**', "<strong>foo &quot;<em>bar</em>&quot; foo</strong>"],
  ["**foo**bar", "<strong>foo</strong>bar"],
  ["__foo bar __", "__foo bar __"],
  ["__(__foo)", "__(__foo)"],
  ["__foo__bar", "__foo__bar"],
  ["__foo__bar__baz__", "<strong>foo__bar__baz</strong>"],
  ["__(bar)__.", "<strong>(bar)</strong>."],
  ["*foo [bar](https://u.example)*", '<em>foo <a href="https://u.example">bar</a></em>'],
  ["_foo _bar_ baz_", "<em>foo <em>bar</em> baz</em>"],
  ["__foo_ bar_", "<em><em>foo</em> bar</em>"],
  ["*foo *bar**", "<em>foo <em>bar</em></em>"],
  ["*foo **bar** baz*", "<em>foo <strong>bar</strong> baz</em>"],
  ["*foo**bar**baz*", "<em>foo<strong>bar</strong>baz</em>"],
  ["*foo**bar*", "<em>foo**bar</em>"],
  ["***foo** bar*", "<em><strong>foo</strong> bar</em>"],
  ["*foo **bar***", "<em>foo <strong>bar</strong></em>"],
  ["*foo**bar***", "<em>foo<strong>bar</strong></em>"],
  ["foo***bar***baz", "foo<em><strong>bar</strong></em>baz"],
  ["foo******bar*********baz", "foo<strong><strong><strong>bar</strong></strong></strong>***baz"],
  ["*foo **bar *baz* bim** bop*", "<em>foo <strong>bar <em>baz</em> bim</strong> bop</em>"],
  ["** is not an empty emphasis", "** is not an empty emphasis"],
  ["**** is not an empty strong emphasis", "**** is not an empty strong emphasis"],
  ["__foo _bar_ baz__", "<strong>foo <em>bar</em> baz</strong>"],
  ["____foo__ bar__", "<strong><strong>foo</strong> bar</strong>"],
  ["**foo **bar****", "<strong>foo <strong>bar</strong></strong>"],
  ["**foo *bar* baz**", "<strong>foo <em>bar</em> baz</strong>"],
  ["**foo*bar*baz**", "<strong>foo<em>bar</em>baz</strong>"],
  ["***foo* bar**", "<strong><em>foo</em> bar</strong>"],
  ["**foo *bar***", "<strong>foo <em>bar</em></strong>"],
  ["__ is not an empty emphasis", "__ is not an empty emphasis"],
  ["foo ***", "foo ***"],
  ["foo *_*", "foo <em>_</em>"],
  ["foo *****", "foo *****"],
  ["foo **_**", "foo <strong>_</strong>"],
  ["**foo*", "*<em>foo</em>"],
  ["*foo**", "<em>foo</em>*"],
  ["***foo**", "*<strong>foo</strong>"],
  ["****foo*", "***<em>foo</em>"],
  ["**foo***", "<strong>foo</strong>*"],
  ["*foo****", "<em>foo</em>***"],
  ["foo ___", "foo ___"],
  ["foo _*_", "foo <em>*</em>"],
  ["foo __*__", "foo <strong>*</strong>"],
  ["__foo_", "_<em>foo</em>"],
  ["_foo__", "<em>foo</em>_"],
  ["___foo__", "_<strong>foo</strong>"],
  ["____foo_", "___<em>foo</em>"],
  ["__foo___", "<strong>foo</strong>_"],
  ["_foo____", "<em>foo</em>___"],
  ["**foo**", "<strong>foo</strong>"],
  ["*_foo_*", "<em><em>foo</em></em>"],
  ["_*foo*_", "<em><em>foo</em></em>"],
  ["****foo****", "<strong><strong>foo</strong></strong>"],
  ["____foo____", "<strong><strong>foo</strong></strong>"],
  ["***foo***", "<em><strong>foo</strong></em>"],
  ["_____foo_____", "<em><strong><strong>foo</strong></strong></em>"],
  ["*foo _bar* baz_", "<em>foo _bar</em> baz_"],
  ["*foo __bar *baz bim__ bam*", "<em>foo <strong>bar *baz bim</strong> bam</em>"],
  ["**foo **bar baz**", "**foo <strong>bar baz</strong>"],
  ["*foo *bar baz*", "*foo <em>bar baz</em>"],
  ["*[bar*](https://u.example)", '*<a href="https://u.example">bar*</a>'],
  ["*a `*`*", "<em>a <code>*</code></em>"],
  ["_a `_`_", "<em>a <code>_</code></em>"],
];

// Where this renderer departs from CommonMark on purpose: a word between doubled underscores is
// a name (Python's __init__), and emphasis does not run across a line feed.
const departures: Array<[string, string]> = [
  ["__init__", "__init__"],
  ["the __init__ method and __name__ == '__main__'", "the __init__ method and __name__ == '__main__'"],
  ["__foo, __bar__, baz__", "<strong>foo, __bar__, baz</strong>"],
  ["_foo __bar__ baz_", "<em>foo __bar__ baz</em>"],
  ["snake_case_name and a_b_c", "snake_case_name and a_b_c"],
  ["*foo\nbar*", "*foo\nbar*"],
];

describe("emphasis as CommonMark reads it", () => {
  it.each(emphasis)("%j", (text, expected) => expect(html(parseInline(text))).toBe(expected));
  it.each(departures)("%j (on purpose)", (text, expected) => expect(html(parseInline(text))).toBe(expected));
});

// Lists as an outline: each item's text, its nested lists indented under it.
function outline(blocks: Block[], depth = 0): string[] {
  return blocks.flatMap((b) =>
    b.kind === "ul" || b.kind === "ol"
      ? [`${"  ".repeat(depth)}${b.kind}${b.kind === "ol" && b.start ? ` from ${b.start}` : ""}`,
         ...b.items.flatMap((item) => [`${"  ".repeat(depth + 1)}${item.text}`, ...outline(item.lists, depth + 2)])]
      : [`${"  ".repeat(depth)}${b.kind}`],
  );
}

const lists: Array<[string, string, string[]]> = [
  ["four levels, each under the text above it", "- foo\n  - bar\n    - baz\n      - boo",
   ["ul", "  foo", "    ul", "      bar", "        ul", "          baz", "            ul", "              boo"]],
  ["less than the text's column is a sibling", "- a\n - b\n  - c\n   - d\n    - e", ["ul", "  a", "  b", "  c", "  d", "  e"]],
  ["under a number, at the number's text", "10. foo\n    - bar", ["ol from 10", "  foo", "    ul", "      bar"]],
  ["back out to the first level", "- a\n  - b\n    - c\n- d", ["ul", "  a", "    ul", "      b", "        ul", "          c", "  d"]],
  ["a change of kind inside an item starts a list beside the first", "- a\n  - b\n  1. c", ["ul", "  a", "    ul", "      b", "    ol", "      c"]],
  ["a change of kind at the top starts a new list", "- a\n1. b", ["ul", "  a", "ol", "  b"]],
  ["numbered steps with bullets under them", "1. one\n   - detail\n2. two", ["ol", "  one", "    ul", "      detail", "  two"]],
  ["a tab indents to the next stop of four", "- a\n\t- b", ["ul", "  a", "    ul", "      b"]],
  ["two spaces under a number nest, as writers indent", "1. a\n  - b", ["ol", "  a", "    ul", "      b"]],
];

describe("nested lists", () => {
  it.each(lists)("%s", (_, text, expected) => expect(outline(parseBlocks(text))).toEqual(expected));

  it("stops nesting at twelve levels", () => {
    const text = Array.from({ length: 40 }, (_, i) => `${"  ".repeat(i)}- ${i}`).join("\n");
    let depth = 0;
    for (let blocks = parseBlocks(text); blocks.length > 0; depth++) {
      const list = blocks[0] as Extract<Block, { kind: "ul" }>;
      blocks = list.items[list.items.length - 1].lists;
    }
    expect(depth).toBe(12);
  });
});
