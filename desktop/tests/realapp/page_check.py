"""Compares what the store holds of a page with the page itself.

The page's HTML is parsed with Python's own HTML parser (html.parser). Its main content (the
element with role="main", else <main>, <article> or <body>) is cut into blocks as a browser lays
it out: the text of a block element (a paragraph, a heading, a list item, a table cell, a code
block ...) up to the next block element inside it is one block; inline elements (links, code,
emphasis) stay inside their block. A code block (<pre>) keeps its line breaks.

For each stored row: "whole" when it equals a block (white space collapsed; a code block line by
line), "fragment" when it is a strict part of one, "none" otherwise. For each block on screen
during the stay: whether a row holds it whole.

The blocks are tied to the page's elements: the block elements of the main content in document
order, the main element first, each known by its tag and the start of its text. ELEMENTS_JS, run in
the page, lists the same elements as the browser built them (its scripts may have added some, and
it mends markup that the HTML parser takes as written); align() pairs the two lists. ON_SCREEN_JS
answers which of the browser's elements lie in the viewport, so that the road knows what the
learner saw."""

import difflib
import json
import re
from dataclasses import dataclass, field
from html.parser import HTMLParser

# Elements laid out as blocks (their text is cut from the text around them).
BLOCK_TAGS = frozenset("""address article aside blockquote caption dd details dialog div dl dt fieldset figcaption
figure footer form h1 h2 h3 h4 h5 h6 header hgroup hr legend li main nav ol p pre section summary table tbody td
tfoot th thead tr ul""".split())
# Elements whose content is never read as text: scripts and styles, form controls (what the
# learner types or presses), the browser's own chrome of a page.
SKIP_TAGS = frozenset("script style template noscript button input select textarea option svg math iframe".split())
VOID_TAGS = frozenset("area base br col embed hr img input link meta param source track wbr".split())
# Sphinx's permalink anchors ("¶") are hidden until pointed at.
HIDDEN_CLASSES = frozenset(["headerlink"])

_ELEMENTS = """const main = document.querySelector('[role=main]') || document.querySelector('main') ||
               document.querySelector('article') || document.body;
  const tags = new Set(%s);
  const els = [main, ...main.querySelectorAll('*')].filter((e) => e === main || tags.has(e.localName));""" % json.dumps(
    sorted(BLOCK_TAGS))
SIGNATURE_CHARS = 60

# The block elements of the main content as the browser has them, each as "tag text-start".
ELEMENTS_JS = """(() => {
  %s
  return JSON.stringify(els.map((e) => e.localName + ' ' + e.textContent.split(/\\s+/).join(' ').trim().slice(0, %d)));
})()""" % (_ELEMENTS, SIGNATURE_CHARS)

# Which of them lie in the viewport now (their numbers in ELEMENTS_JS's list), the scroll
# position and the position of the page's end.
ON_SCREEN_JS = """(() => {
  %s
  const vh = window.innerHeight;
  const on = [];
  els.forEach((e, i) => {
    const r = e.getBoundingClientRect();
    if (r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < vh) on.push(i);
  });
  const end = document.documentElement.scrollHeight - vh;
  return JSON.stringify({count: els.length, on: on, y: window.scrollY, end: end});
})()""" % _ELEMENTS


def collapse(text):
    return " ".join(text.split())


def code_lines(text):
    """A code block's text as compared: its lines without trailing white space, without the blank
    lines around it."""
    lines = [line.rstrip() for line in text.replace("\r\n", "\n").split("\n")]
    while lines and not lines[0].strip():
        lines.pop(0)
    while lines and not lines[-1].strip():
        lines.pop()
    return "\n".join(lines)


@dataclass
class Block:
    text: str        # white space collapsed, or a code block's lines
    tag: str         # the block element that holds it
    element: int     # that element's number in the main content
    code: bool = False


@dataclass
class _Open:
    tag: str
    element: int
    pre: bool
    parts: list = field(default_factory=list)


class _Blocks(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.blocks = []
        self.depth = 0
        self.main_depth = None     # element depth at which the main content opened
        self.skip_depth = None     # inside an element whose content is not read
        self.raw_depth = None      # inside <noscript> or <template>: no elements there in a page
        self.open = []             # open block elements of the main content, innermost last
        self.elements = 0          # block elements of the main content met so far (main first)
        self.texts = []            # the whole text of each of them, as the page's textContent
        self.within = []           # (depth, number) of the numbered elements open, for their texts

    def _flush(self):
        if not self.open:
            return
        top = self.open[-1]
        raw = "".join(top.parts)
        top.parts = []
        text = code_lines(raw) if top.pre else collapse(raw)
        if text and (top.pre or any(c.isalnum() for c in text)):
            self.blocks.append(Block(text, top.tag, top.element, top.pre))

    def handle_starttag(self, tag, attrs):
        void = tag in VOID_TAGS
        if not void:
            self.depth += 1
        if self.raw_depth is not None:
            return
        if tag in ("noscript", "template"):
            self.raw_depth = self.depth
            return
        a = dict(attrs)
        if self.main_depth is None:
            if a.get("role") == "main" and not void:
                self.main_depth = self.depth
                self.open = [_Open(tag, 0, False)]
                self.elements = 1
                self.texts = [[tag, ""]]
                self.within = [(self.depth, 0)]
            return
        numbered = tag in BLOCK_TAGS
        element = self.elements
        if numbered:
            self.elements += 1
            self.texts.append([tag, ""])
            if not void:
                self.within.append((self.depth, element))
        if self.skip_depth is not None:
            return
        hidden = "hidden" in a or a.get("aria-hidden") == "true" or set((a.get("class") or "").split()) & HIDDEN_CLASSES
        if tag in SKIP_TAGS or hidden:
            if not void:
                self.skip_depth = self.depth
            return
        if tag == "br":
            self.open[-1].parts.append("\n")
        elif numbered:
            self._flush()
            self.open.append(_Open(tag, element, tag == "pre" or self.open[-1].pre))
            if void:  # <hr>
                self.open.pop()

    def handle_endtag(self, tag):
        if tag in VOID_TAGS:
            return
        depth = self.depth
        self.depth -= 1
        while self.within and self.within[-1][0] >= depth:
            self.within.pop()
        if self.raw_depth is not None:
            if depth == self.raw_depth:
                self.raw_depth = None
            return
        if self.main_depth is None:
            return
        if self.skip_depth is not None:
            if depth == self.skip_depth:
                self.skip_depth = None
            return
        if depth == self.main_depth:
            while self.open:
                self._flush()
                self.open.pop()
            self.main_depth = None
        elif tag in BLOCK_TAGS and len(self.open) > 1 and self.open[-1].tag == tag:
            self._flush()
            self.open.pop()

    def handle_data(self, data):
        if self.raw_depth is None:
            for _, element in self.within:
                self.texts[element][1] += data
        if self.skip_depth is None and self.raw_depth is None and self.main_depth is not None and self.open:
            self.open[-1].parts.append(data)


def page_blocks(html):
    """The blocks of the page's main content, in document order, and its block elements' count."""
    blocks, signatures = page_elements(html)
    return blocks, len(signatures)


def page_elements(html):
    """The blocks of the page's main content, in document order, and the signatures ("tag
    text-start") of its block elements."""
    p = _Blocks()
    p.feed(html)
    p.close()
    if p.elements == 0:
        # No role="main": the first <main>, else <article>, else <body>.
        for tag in ("main", "article", "body"):
            marked = re.sub(r"<%s(\s|>)" % tag, r'<%s role="main"\1' % tag, html, count=1)
            if marked != html:
                p = _Blocks()
                p.feed(marked)
                p.close()
                break
    return p.blocks, [f"{tag} {collapse(text)[:SIGNATURE_CHARS]}" for tag, text in p.texts]


def align(signatures, browser_signatures):
    """The number of the parser's element for each of the browser's that it is paired with (an
    element the browser's scripts added, or one it made while mending the markup, has none)."""
    matcher = difflib.SequenceMatcher(None, signatures, browser_signatures, autojunk=False)
    pairs = {}
    for a, b, n in matcher.get_matching_blocks():
        for k in range(n):
            pairs[b + k] = a + k
    return pairs


def _same(row, block):
    if block.code:
        return code_lines(row) == block.text
    return collapse(row) == block.text


def classify(rows, blocks):
    """The verdict on each stored row: "whole", "fragment" or "none"."""
    verdicts = []
    for row in rows:
        if any(_same(row, b) for b in blocks):
            verdicts.append("whole")
            continue
        c = collapse(row)
        if c and any(c in collapse(b.text) for b in blocks):
            verdicts.append("fragment")
        else:
            verdicts.append("none")
    return verdicts


def report(rows, html, on_screen):
    """The whole comparison: rows are the stored texts of the page's material, on_screen the
    numbers of the elements that were on screen during the stay."""
    blocks, _ = page_blocks(html)
    verdicts = classify(rows, blocks)
    seen = [b for b in blocks if b.element in on_screen]
    whole = [b for b in seen if any(_same(r, b) for r in rows)]
    code = [b for b in seen if b.code]
    code_whole = [b for b in code if b in whole]
    duplicates = len(rows) - len(set(rows))
    return {
        "rows": len(rows),
        "whole_rows": verdicts.count("whole"),
        "fragments": verdicts.count("fragment"),
        "none": verdicts.count("none"),
        "duplicates": duplicates,
        "on_screen_blocks": len(seen),
        "on_screen_whole": len(whole),
        "on_screen_whole_pct": round(100.0 * len(whole) / len(seen), 1) if seen else 0.0,
        "code_blocks": len(code),
        "code_blocks_whole": len(code_whole),
        "missing": [b.text[:100] for b in seen if b not in whole],
        "fragment_rows": [r[:100] for r, v in zip(rows, verdicts) if v == "fragment"],
        "none_rows": [r[:100] for r, v in zip(rows, verdicts) if v == "none"],
    }


def passes(r):
    """The road's aims: at least 95 % of the blocks on screen stored whole, every code block on
    screen one row, no fragment, no row that matches nothing, no duplicate."""
    return (r["on_screen_blocks"] > 0 and r["on_screen_whole_pct"] >= 95.0 and r["code_blocks_whole"] == r["code_blocks"]
            and r["fragments"] == 0 and r["none"] == 0 and r["duplicates"] == 0)
