"""Compares what the store holds of a page with the page itself.

The page's HTML is parsed with Python's own HTML parser (html.parser). Its main content (the
element with role="main", else <main>, <article> or <body>) is cut into blocks as a browser lays
it out: the text of a block element (a paragraph, a heading, a list item, a code block ...) up to
the next block element inside it is one block; inline elements (links, code, emphasis) stay
inside their block. A code block (<pre>) keeps its line breaks. A table row whose every cell is
one line (its inline text, or the one paragraph it holds) is one block: its cells' texts in order
with " | " between them; a row with more in a cell (paragraphs, a list, a code block, a title
above a text: the layout tables of DocBook's and asciidoc's admonitions) gives its cells' blocks
one by one.

A block made mostly of link text (60 % of its characters or more, the share above which the
reader takes a block for a link list, not prose) is navigation: a table of contents, a "next
page" bar. It is not among the blocks the stay is expected to store, and is counted apart.

The checker follows the page's own stylesheets (page_elements with the page's folder) where they
change the text the page shows: text they put before or after an element (`content` of a
`:before`/`:after` rule on a tag, a class or both: the quotes git-doc puts around each literal,
"'git'", see generated_texts), and an admonition's title laid out inline (Sphinx's classic theme,
which python3-doc uses: `p.admonition-title { display: inline }` with the paragraph after it
inline too, a colon after the title: "Note: text" is one paragraph; see inline_admonition_titles).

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
import os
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
# The elements whose end tag HTML lets a page leave out, and the blocks that end an open paragraph.
IMPLIED_END_TAGS = frozenset("p dt dd li".split())
P_ENDING_TAGS = frozenset("""address article aside blockquote details div dl fieldset figcaption figure footer form h1
h2 h3 h4 h5 h6 header hgroup hr main menu nav ol p pre section table ul""".split())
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


# Between the cells of a table row read as one block.
CELL_SEPARATOR = " | "
# The share of link text from which a block is navigation.
LINK_SHARE = 0.6


@dataclass
class Block:
    text: str        # white space collapsed, or a code block's lines
    tag: str         # the block element that holds it
    element: int     # that element's number in the main content
    code: bool = False
    link_chars: int = 0  # characters of the text that lie in links
    in_nav: bool = False  # inside the page's navigation (<nav>, role="navigation"): a sidebar

    @property
    def navigation(self):
        return self.in_nav or (not self.code and self.link_chars >= LINK_SHARE * len(self.text))


@dataclass
class _Open:
    tag: str
    element: int
    pre: bool
    parts: list = field(default_factory=list)   # (text, in a link)


@dataclass
class _Row:
    element: int
    start: int                  # its first block's index
    one_line: bool = True       # every cell so far is one line
    cell_start: int = 0
    cell_plain: bool = True     # the open cell holds nothing that makes it more than one line


def _stylesheets(html, folder, seen=None):
    """The text of the page's local stylesheets, those they import included."""
    seen = set() if seen is None else seen
    out = []
    hrefs = re.findall(r'<link[^>]*rel="stylesheet"[^>]*href="([^"?#]+)', html)
    hrefs += re.findall(r'@import\s+url\("?([^")?#]+)', html)
    for href in hrefs:
        path = os.path.normpath(os.path.join(folder, href))
        if path in seen or not os.path.isfile(path):
            continue
        seen.add(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            css = f.read()
        out.append(css)
        out.extend(_stylesheets(css, os.path.dirname(path), seen))
    return out


def _without_media(css, leave_out=lambda media: True):
    """The stylesheet without its comments and without the @media blocks whose query
    `leave_out` says to leave out (all of them by default: a rule that hides an element on a
    narrow screen does not hide it here)."""
    css = re.sub(r"/\*.*?\*/", "", css, flags=re.S)
    out, i = [], 0
    for m in re.finditer(r"@media\s+([^{]*)\{", css):
        if m.start() < i:
            continue
        depth, j = 1, m.end()
        while j < len(css) and depth:
            depth += {"{": 1, "}": -1}.get(css[j], 0)
            j += 1
        if leave_out(m.group(1)):
            out.append(css[i:m.start()])
            i = j
    out.append(css[i:])
    return "".join(out)


def _screen_css(css):
    """The stylesheet without its comments and its @media blocks for other media than the screen."""
    return _without_media(css, lambda media: "print" in media and "screen" not in media)


_CONTENT = re.compile(r"""content:\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)')\s*(?:;|\}|$)""")
_PSEUDO_SELECTOR = re.compile(r"^([a-zA-Z][a-zA-Z0-9]*)?((?:\.[\w-]+)*)::?(before|after)$")


def _css_string(text):
    return re.sub(r"\\([0-9a-fA-F]{1,6})\s?|\\(.)", lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2), text)


def generated_texts(html, folder):
    """The text the page's stylesheets put before and after elements, as a list of
    (tag or "", classes, "before" or "after", text), later rules last. Only rules whose selector
    is one tag, one or more classes, or both, are followed (no combinators)."""
    css = _screen_css("\n".join(_stylesheets(html, folder)))
    rules = []
    for m in re.finditer(r"([^{}]+)\{([^}]*)\}", css):
        content = _CONTENT.search(m.group(2))
        if not content:
            continue
        text = _css_string(content.group(1) if content.group(1) is not None else content.group(2))
        for selector in m.group(1).split(","):
            sel = _PSEUDO_SELECTOR.match(selector.strip())
            if sel and (sel.group(1) or sel.group(2)):
                classes = frozenset(c for c in sel.group(2).split(".") if c)
                rules.append(((sel.group(1) or "").lower(), classes, sel.group(3), text))
    return rules


def _generated(rules, tag, classes, where):
    """The text of the most specific rule for an element (the later one among equals)."""
    best, rank = None, -1
    for rule_tag, rule_classes, rule_where, text in rules:
        if rule_where != where or (rule_tag and rule_tag != tag) or not rule_classes <= classes:
            continue
        r = len(rule_classes) * 10 + (1 if rule_tag else 0)
        if r >= rank:
            best, rank = text, r
    return best


def inline_admonition_titles(html, folder):
    """What the page's stylesheets put after an admonition's title laid out inline with the
    paragraph after it (":" in Sphinx's classic theme); None where the title is a block."""
    css = "\n".join(_stylesheets(html, folder))
    rule = lambda selector, body: re.search(re.escape(selector) + r"\s*\{[^}]*" + body, css)
    if not (rule("p.admonition-title", r"display:\s*inline") and rule("p.admonition-title + p", r"display:\s*inline")):
        return None
    after = rule("p.admonition-title:after", r'content:\s*"([^"]*)"')
    return after.group(1) if after else ""


_CLASS_SELECTOR = re.compile(r"^([a-zA-Z][a-zA-Z0-9]*)?((?:\.[\w-]+)+)$")


def hidden_elements(html, folder):
    """The elements the page's own styles hide, as (tag or "", classes), from rules of a tag and
    classes alone that set "visibility: hidden" or "display: none" (Texinfo's "¶" anchors,
    "a.copiable-anchor", shown only under the pointer): the page does not show their text."""
    inline = re.findall(r"<style[^>]*>(.*?)</style>", html, flags=re.S | re.I)
    css = _without_media("\n".join(inline + _stylesheets(html, folder)))
    out = set()
    for m in re.finditer(r"([^{}]+)\{([^}]*)\}", css):
        if not re.search(r"(^|;)\s*(visibility:\s*hidden|display:\s*none)", m.group(2)):
            continue
        for selector in m.group(1).split(","):
            sel = _CLASS_SELECTOR.match(selector.strip().replace("<!--", "").strip())
            if sel:
                out.add(((sel.group(1) or "").lower(), frozenset(c for c in sel.group(2).split(".") if c)))
    return out


_CHILD_SELECTOR = re.compile(r"^([a-zA-Z][a-zA-Z0-9]*)((?:\.[\w-]+)*)\s*>\s*([a-zA-Z][a-zA-Z0-9]*)$")


def floated_children(html, folder):
    """The elements the page's stylesheets float, as (parent tag, parent classes, child tag),
    from rules of the form "aside.footnote > span { float: left }" (Sphinx's footnote label and
    its back-references, set side by side). White space between two floated siblings is not
    drawn: the page shows "[4](1,2,3,4)"."""
    css = _screen_css("\n".join(_stylesheets(html, folder)))
    out = set()
    for m in re.finditer(r"([^{}]+)\{([^}]*)\}", css):
        if not re.search(r"(^|;)\s*float:\s*(left|right)", m.group(2)):
            continue
        for selector in m.group(1).split(","):
            sel = _CHILD_SELECTOR.match(selector.strip())
            if sel:
                out.add((sel.group(1).lower(), frozenset(c for c in sel.group(2).split(".") if c), sel.group(3).lower()))
    return out


class _Blocks(HTMLParser):
    def __init__(self, title_suffix=None, generated=(), floated=(), hidden=()):
        super().__init__(convert_charrefs=True)
        self.hidden = hidden              # hidden_elements of the page
        self.title_suffix = title_suffix  # inline_admonition_titles of the page
        self.generated = generated        # generated_texts of the page
        self.floated = floated            # floated_children of the page
        self.elements_open = []           # (tag, classes, floated) of every open element, innermost last
        self.float_ended = None           # depth of a floated element just ended
        self.space_after_float = None     # (parts, index) of the white space after it
        self.after_texts = []             # (depth, text) the stylesheets put after open elements
        self.blocks = []
        self.depth = 0
        self.main_depth = None     # element depth at which the main content opened
        self.skip_depth = None     # inside an element whose content is not read
        self.raw_depth = None      # inside <noscript> or <template>: no elements there in a page
        self.open = []             # open block elements of the main content, innermost last
        self.elements = 0          # block elements of the main content met so far (main first)
        self.texts = []            # the whole text of each of them, as the page's textContent
        self.within = []           # (depth, number) of the numbered elements open, for their texts
        self.links = []            # depths of the open links (<a href>)
        self.navs = []             # depths of the open navigation elements
        self.rows = []             # open table rows, innermost last
        self.inline_ps = []        # depths of the paragraphs laid out inline (an admonition's title)
        self.after_title = False   # an inline title just ended: the next paragraph joins it

    def _flush(self):
        if not self.open:
            return
        top = self.open[-1]
        if top.tag in ("h1", "h2", "h3", "h4", "h5", "h6"):
            # A heading's permalink, a link of a sign alone ("#"), is no part of its text.
            top.parts = [(t, link) for t, link in top.parts if not link or any(c.isalnum() for c in t)]
        raw = "".join(t for t, _ in top.parts)
        linked = sum(len(collapse(t)) for t, link in top.parts if link)
        top.parts = []
        text = code_lines(raw) if top.pre else collapse(raw)
        # A cell of signs alone ("$#"), or the one paragraph of a cell (Sphinx's "<p><code>&lt;</code></p>"),
        # is part of its row, though no paragraph of its own.
        in_cell = top.tag == "p" and len(self.open) > 1 and self.open[-2].tag in ("td", "th")
        cell = (top.tag in ("td", "th") or in_cell) and bool(self.rows)
        if text and (top.pre or cell or any(c.isalnum() for c in text)):
            self.blocks.append(Block(text, top.tag, top.element, top.pre, min(linked, len(text)), bool(self.navs)))

    def _end_cell(self):
        row = self.rows[-1]
        if not row.cell_plain or len(self.blocks) - row.cell_start > 1:
            row.one_line = False

    def _end_row(self):
        row = self.rows.pop()
        cells = self.blocks[row.start:]
        del self.blocks[row.start:]
        alnum = lambda b: b.code or any(c.isalnum() for c in b.text)
        if not row.one_line:
            self.blocks.extend(b for b in cells if alnum(b))
            return
        text = CELL_SEPARATOR.join(b.text for b in cells)
        if any(c.isalnum() for c in text):
            self.blocks.append(Block(text, "tr", row.element, False, sum(b.link_chars for b in cells)))

    def _is_floated(self, tag):
        if not self.floated or not self.elements_open:
            return False
        parent, classes, _ = self.elements_open[-1]
        return any(p == parent and c <= classes and t == tag for p, c, t in self.floated)

    def _open_tags(self):
        return [t for t, _, _ in self.elements_open]

    def _end_implied(self, opening):
        """The elements whose end tag the markup may leave out, ended where HTML ends them: a
        paragraph before a block, a term or a definition before the next, an item before the
        next (man2html writes <P>, <DT> and <DD> without their ends)."""
        while self.elements_open:
            top = self.elements_open[-1][0]
            if (top == "p" and opening in P_ENDING_TAGS) or (top in ("dt", "dd") and opening in ("dt", "dd")) \
                    or (top == "li" and opening == "li"):
                self.handle_endtag(top)
                continue
            break

    def handle_starttag(self, tag, attrs):
        self._end_implied(tag)
        void = tag in VOID_TAGS
        floated = self._is_floated(tag)
        # White space between two floated siblings is not drawn.
        if floated and self.space_after_float:
            parts, index = self.space_after_float
            parts[index] = ("", parts[index][1])
        self.space_after_float = self.float_ended = None
        if not void:
            self.depth += 1
            self.elements_open.append((tag, frozenset((dict(attrs).get("class") or "").split()), floated))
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
        classes = frozenset((a.get("class") or "").split())
        hidden = ("hidden" in a or a.get("aria-hidden") == "true" or classes & HIDDEN_CLASSES
                  or any((not t or t == tag) and c <= classes for t, c in self.hidden))
        if tag in SKIP_TAGS or hidden:
            if not void:
                self.skip_depth = self.depth
            return
        if tag == "a" and "href" in a:
            self.links.append(self.depth)
        if (tag == "nav" or a.get("role") == "navigation") and not void:
            self.navs.append(self.depth)
        before = _generated(self.generated, tag, classes, "before") if self.generated else None
        after = _generated(self.generated, tag, classes, "after") if self.generated else None
        if after and not void:
            self.after_texts.append((self.depth, after))
        # An inline admonition title, and the paragraph right after it, join their container's text.
        follows_title, self.after_title = self.after_title, False
        inline_p = None
        if tag == "p" and self.title_suffix is not None:
            if "admonition-title" in (a.get("class") or "").split():
                inline_p = "title"
                self._flush()
            elif follows_title:
                inline_p = "body"
        if tag == "br":
            self.open[-1].parts.append(("\n", False))
        elif inline_p:
            self.inline_ps.append((self.depth, inline_p, bool(after)))
        elif numbered:
            self._flush()
            # A cell is one line with its inline text, or the one paragraph it holds.
            if self.rows and tag not in ("tr", "td", "th", "p"):
                self.rows[-1].cell_plain = False
            self.open.append(_Open(tag, element, tag == "pre" or self.open[-1].pre))
            if tag == "tr":
                self.rows.append(_Row(element, len(self.blocks)))
            elif tag in ("td", "th") and self.rows:
                self.rows[-1].cell_start = len(self.blocks)
                self.rows[-1].cell_plain = True
            if void:  # <hr>
                self.open.pop()
        if before and self.open:
            self.open[-1].parts.append((before, bool(self.links)))

    def handle_endtag(self, tag):
        if tag in VOID_TAGS:
            return
        open_tags = self._open_tags()
        if tag not in open_tags:
            return  # an end without its start (a stray </P>) ends nothing
        # The elements left open inside it end with it.
        while open_tags[-1] != tag and open_tags[-1] in IMPLIED_END_TAGS:
            self.handle_endtag(open_tags[-1])
            open_tags.pop()
        depth = self.depth
        self.depth -= 1
        floated = bool(self.elements_open) and self.elements_open.pop()[2]
        self.float_ended = depth if floated else None
        self.space_after_float = None
        while self.within and self.within[-1][0] >= depth:
            self.within.pop()
        while self.links and self.links[-1] >= depth:
            self.links.pop()
        while self.navs and self.navs[-1] >= depth:
            self.navs.pop()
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
        if self.after_texts and self.after_texts[-1][0] == depth:
            self.open[-1].parts.append((self.after_texts.pop()[1], bool(self.links)))
        if self.inline_ps and self.inline_ps[-1][0] == depth:
            _, kind, styled = self.inline_ps.pop()
            if kind == "title":
                if not styled:  # a rule the generated texts do not follow (a combinator in it)
                    self.open[-1].parts.append((self.title_suffix, False))
                self.after_title = True
            else:
                self._flush()
            return
        if depth == self.main_depth:
            while self.open:
                self._flush()
                self.open.pop()
            self.main_depth = None
        elif tag in BLOCK_TAGS and len(self.open) > 1 and self.open[-1].tag == tag:
            self._flush()
            self.open.pop()
            if tag in ("td", "th") and self.rows:
                self._end_cell()
            elif tag == "tr" and self.rows:
                self._end_row()

    def handle_data(self, data):
        if self.raw_depth is None:
            for _, element in self.within:
                self.texts[element][1] += data
        if self.skip_depth is None and self.raw_depth is None and self.main_depth is not None and self.open:
            self.open[-1].parts.append((data, bool(self.links)))
            if self.float_ended == self.depth + 1 and not data.strip():
                self.space_after_float = (self.open[-1].parts, len(self.open[-1].parts) - 1)
                return
        self.float_ended = self.space_after_float = None


def page_blocks(html, folder=None):
    """The blocks of the page's main content, in document order, and its block elements' count.
    `folder` is the page's own (its stylesheets lie there), when it is known."""
    blocks, signatures = page_elements(html, folder)
    return blocks, len(signatures)


def page_elements(html, folder=None):
    """The blocks of the page's main content, in document order, and the signatures ("tag
    text-start") of its block elements."""
    suffix = inline_admonition_titles(html, folder) if folder else None
    generated = generated_texts(html, folder) if folder else ()
    floated = floated_children(html, folder) if folder else ()
    hidden = hidden_elements(html, folder) if folder else ()
    p = _Blocks(suffix, generated, floated, hidden)
    p.feed(html)
    p.close()
    if p.elements == 0:
        # No role="main": the first <main>, else <article>, else <body>. Text before the markup
        # (man2html's "Content-type:" line, a CGI header) the browser shows at the body's start.
        lead = re.match(r"\s*([^<\s][^<]*)", html)
        for tag in ("main", "article", "body"):
            inside = lead.group(1).replace("\\", "\\\\") if lead and tag == "body" else ""
            marked, found = re.subn(r"<%s(\s[^>]*)?>" % tag, r'<%s role="main"\1>%s' % (tag, inside),
                                    html[lead.end():] if inside else html, count=1, flags=re.IGNORECASE)
            if found:
                p = _Blocks(suffix, generated, floated, hidden)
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


def report(rows, html, on_screen, folder=None):
    """The whole comparison: rows are the stored texts of the page's material, on_screen the
    numbers of the elements that were on screen during the stay, folder the page's own."""
    blocks, _ = page_blocks(html, folder)
    verdicts = classify(rows, blocks)
    shown = [b for b in blocks if b.element in on_screen]
    seen = [b for b in shown if not b.navigation]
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
        "navigation_blocks": len(shown) - len(seen),
        "missing": [b.text[:100] for b in seen if b not in whole],
        "fragment_rows": [r[:100] for r, v in zip(rows, verdicts) if v == "fragment"],
        "none_rows": [r[:100] for r, v in zip(rows, verdicts) if v == "none"],
    }


def passes(r):
    """The road's aims: at least 95 % of the blocks on screen stored whole, every code block on
    screen one row, no fragment, no row that matches nothing, no duplicate."""
    return (r["on_screen_blocks"] > 0 and r["on_screen_whole_pct"] >= 95.0 and r["code_blocks_whole"] == r["code_blocks"]
            and r["fragments"] == 0 and r["none"] == 0 and r["duplicates"] == 0)
