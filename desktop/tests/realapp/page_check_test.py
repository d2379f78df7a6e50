"""The page checker over a small page shaped like Python's documentation (Sphinx)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import page_check  # noqa: E402

PAGE = """<!doctype html><html><head><title>T</title><script>var x = "<p>not text</p>";</script></head><body>
<div class="related" role="navigation"><ul><li><a href="i.html">index</a></li></ul></div>
<div class="body" role="main"><section id="s">
<h1>4. More Control Flow Tools<a class="headerlink" href="#s" title="Permalink">&para;</a></h1>
<p>Besides the <a href="#w"><code class="docutils"><span class="pre">while</span></code></a>
statement&nbsp;just introduced.</p>
<div class="highlight"><pre><span></span><span class="gp">&gt;&gt;&gt; </span>x = 1
<span class="gp">... </span>print(x)
</pre></div>
<ul><li><p>Item one.</p></li><li>Item <em>two</em><ul><li>Nested.</li></ul></li></ul>
<p>Line one<br>line two.</p><button>Copy</button><noscript><p>Turn on scripts.</p></noscript>
<p hidden>Hidden.</p><p>|</p>
</section></div><div role="contentinfo"><p>Footer text.</p></div></body></html>"""

CODE = ">>> x = 1\n... print(x)"


class PageBlocks(unittest.TestCase):
    def test_the_main_contents_blocks_in_order(self):
        blocks, elements = page_check.page_blocks(PAGE)
        self.assertEqual([(b.text, b.tag, b.element, b.code) for b in blocks], [
            ("4. More Control Flow Tools", "h1", 2, False),
            ("Besides the while statement just introduced.", "p", 3, False),
            (CODE, "pre", 5, True),
            ("Item one.", "p", 8, False),
            ("Item two", "li", 9, False),
            ("Nested.", "li", 11, False),
            ("Line one line two.", "p", 12, False),
        ])
        # main, section, h1, p, div, pre, ul, li, p, li, ul, li, p, p (hidden), p ("|"); none in
        # <noscript>, whose content a page with scripts has no elements for.
        self.assertEqual(elements, 15)


    def test_the_browsers_elements_are_paired_with_the_parsers(self):
        _, signatures = page_check.page_elements(PAGE)
        # The browser's scripts wrapped the code block in a container of their own.
        browser = signatures[:5] + ["div"] + signatures[5:]
        pairs = page_check.align(signatures, browser)
        self.assertNotIn(5, pairs)
        self.assertEqual((pairs[4], pairs[6], pairs[len(browser) - 1]), (4, 5, len(signatures) - 1))


# DocBook's shape: no landmark, anchors written "<a id/>", a table of contents, a data table and an
# admonition laid out as a table (the title's row above the body's).
DOCBOOK = """<html><body><div class="navheader"><table><tr><th>Chapter 12. Programming</th></tr>
<tr><td><a href="ch11.html"><img alt="Prev" src="p.png"/></a></td><td> </td></tr></table></div>
<div class="toc"><p><b>Table of Contents</b></p><dl><dt><a href="#a">12.1. The shell script</a></dt></dl></div>
<h2><a id="a"/>12.1. The shell script</h2>
<p>Special shell parameters are used in <a href="#x">scripts</a>.</p>
<table><tr><th>parameter</th><th>value</th></tr><tr><td><code>$#</code></td><td>number of parameters</td></tr>
<tr><td><p>one paragraph</p></td><td> </td></tr><tr><td><p><code>&lt;=</code></p></td><td><p>less than or equal</p></td></tr></table>
<div class="tip"><table><tr><td><img alt="[Tip]" src="tip.png"/></td><th>Tip</th></tr>
<tr><td><p>Use printf.</p><p>Not echo.</p></td></tr></table></div>
<div class="admonitionblock"><table><tr><td class="icon"><div class="title">Note</div></td>
<td class="content">Some placeholders depend on options.</td></tr></table></div>
</body></html>"""

# Sphinx's classic theme: the admonition's title inline, a colon after it, the paragraph after it
# inline too.
SPHINX_NOTE = """<html><head><link rel="stylesheet" href="theme.css"/></head><body><div role="main">
<div class="admonition note"><p class="admonition-title">Note</p>
<p>For efficiency reasons, a module is imported
once.</p><p>A second paragraph.</p></div><p>After.</p></div></body></html>"""
THEME = """@import url("basic.css");"""
BASIC = """p.admonition-title { display: inline; } p.admonition-title:after { content: ":"; }
div.admonition p.admonition-title + p { display: inline; }"""


class Families(unittest.TestCase):
    def test_docbook_tables_by_row_admonitions_apart_and_navigation_aside(self):
        blocks, _ = page_check.page_blocks(DOCBOOK)
        self.assertEqual([(b.text, b.navigation) for b in blocks], [
            ("Chapter 12. Programming", False),
            ("Table of Contents", False),
            ("12.1. The shell script", True),
            ("12.1. The shell script", False),
            ("Special shell parameters are used in scripts.", False),
            ("parameter | value", False),
            ("$# | number of parameters", False),
            ("one paragraph", False),
            ("<= | less than or equal", False),
            ("Tip", False),
            ("Use printf.", False),
            ("Not echo.", False),
            ("Note", False),
            ("Some placeholders depend on options.", False),
        ])

    def test_an_inline_title_joins_the_paragraph_after_it_where_the_stylesheet_says_so(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in (("theme.css", THEME), ("basic.css", BASIC)):
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
            blocks, _ = page_check.page_blocks(SPHINX_NOTE, folder)
            self.assertEqual([b.text for b in blocks],
                             ["Note: For efficiency reasons, a module is imported once.", "A second paragraph.", "After."])
        # Without the stylesheet the title is a paragraph of its own.
        self.assertEqual(page_check.page_blocks(SPHINX_NOTE)[0][0].text, "Note")

    def test_text_the_stylesheet_puts_around_an_element_is_part_of_its_block(self):
        # git-doc's stylesheet quotes each literal; a rule for print, or one with a combinator,
        # changes nothing on screen here.
        page = """<html><head><link rel="stylesheet" href="docbook-xsl.css"></head><body>
<p>Named after the project (<code class="literal">git</code> or <code class="literal">linux</code>).</p>
<pre class="screen">$ git <code class="literal">log</code></pre><p class="note">Done.</p></body></html>"""
        css = """code.literal:before { content: "'"; }
code.literal::after { color: navy; content: '\\2019' }
@media print { p.note:after { content: " (printed)"; } }
div > p.note:before { content: "Hidden: "; } p.note:before { content: none; }"""
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "docbook-xsl.css"), "w") as f:
                f.write(css)
            blocks, _ = page_check.page_blocks(page, folder)
        self.assertEqual([b.text for b in blocks],
                         ["Named after the project ('git\u2019 or 'linux\u2019).", "$ git 'log\u2019", "Done."])

    def test_white_space_between_floated_siblings_is_not_drawn(self):
        # Sphinx floats a footnote's label and its back-references side by side: the page shows
        # "[4](1,2,3,4)". White space elsewhere, and beside one float alone, is drawn.
        page = """<html><head><link rel="stylesheet" href="basic.css"></head><body><div role="main">
<aside class="footnote brackets" id="id15" role="note">
<span class="label"><span class="fn-bracket">[</span>4<span class="fn-bracket">]</span></span>
<span class="backrefs">(<a href="#id6">1</a>,<a href="#id7">2</a>)</span>
<p>Cased characters.</p>
</aside>
<aside class="footnote brackets"><span class="label">[1]</span>
<p>Additional information.</p></aside>
<div class="note"><span>Not</span> <span>floated</span></div></div></body></html>"""
        css = "aside.footnote > span,\ndiv.citation > span {\n    float: left;\n}\naside.footnote > p { margin-left: 2em; }"
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "basic.css"), "w") as f:
                f.write(css)
            blocks, _ = page_check.page_blocks(page, folder)
        self.assertEqual([b.text for b in blocks],
                         ["[4](1,2)", "Cased characters.", "[1]", "Additional information.", "Not floated"])

    def test_a_man_page_leaves_its_end_tags_to_the_browser(self):
        # man2html: a CGI header before the markup, which the browser shows; upper case, <P>,
        # <DT> and <DD> never ended, a stray </P>; the text between the headings in <BODY> itself.
        page = """Content-type: text/html; charset=UTF-8

<HTML><HEAD><TITLE>Man page of BASH</TITLE></HEAD><BODY>
<H2>OPTIONS</H2>
All of the options can be used.
<P>
<DL COMPACT>
<DT><B>-c</B>
<DD>
If the <B>-c</B> option is present, commands are read.
<DT><B>-i</B>
<DD>
The shell is <I>interactive</I>.
<P>
A second paragraph.</P></P>
</DL>
After the list.
</BODY></HTML>"""
        blocks, elements = page_check.page_blocks(page)
        self.assertEqual([b.text for b in blocks], [
            "Content-type: text/html; charset=UTF-8", "OPTIONS", "All of the options can be used.", "-c", "If the -c option is present, commands are read.",
            "-i", "The shell is interactive.", "A second paragraph.", "After the list."])
        # body, h2, p, dl, dt, dd, dt, dd, p
        self.assertEqual(elements, 9)

    def test_what_the_pages_own_styles_hide_and_its_navigation(self):
        # Texinfo hides its "¶" anchors in a style of the page itself; gi-docgen's sidebar is a <nav>;
        # Node.js's heading shows a permalink, which is no part of the heading's text.
        page = """<html><head><style type="text/css">
<!--
a.copiable-anchor {visibility: hidden; text-decoration: none}
span:hover a.copiable-anchor {visibility: visible}
@media (max-width: 600px) { p.wide { display: none } }
-->
</style></head><body><nav class="sidebar"><p>API Version: 1</p></nav>
<h3>Events<span><a class="mark" href="#events">#</a></span></h3>
<dl><dt><code>POSIX</code><a class="copiable-anchor" href="#p">&para;</a></dt></dl>
<p class="wide">Shown on a wide screen.</p></body></html>"""
        blocks, _ = page_check.page_blocks(page, tempfile.gettempdir())
        self.assertEqual([(b.text, b.navigation) for b in blocks],
                         [("API Version: 1", True), ("Events", False), ("POSIX", False),
                          ("Shown on a wide screen.", False)])


class Verdicts(unittest.TestCase):
    def test_rows_and_blocks_on_screen(self):
        rows = ["Besides the while statement just introduced.", "Besides the", CODE, ">>> x = 1 ... print(x)",
                "Copy", "Item  two", "Item two"]
        r = page_check.report(rows, PAGE, on_screen={2, 3, 5, 9})
        self.assertEqual(page_check.classify(rows, page_check.page_blocks(PAGE)[0]),
                         ["whole", "fragment", "whole", "fragment", "none", "whole", "whole"])
        self.assertEqual((r["fragments"], r["none"], r["duplicates"]), (2, 1, 0))
        # The heading was on screen and is not stored; the code block is, with its line breaks.
        self.assertEqual((r["on_screen_blocks"], r["on_screen_whole"], r["code_blocks"], r["code_blocks_whole"]),
                         (4, 3, 1, 1))
        self.assertEqual(r["missing"], ["4. More Control Flow Tools"])
        self.assertFalse(page_check.passes(r))

    def test_a_clean_stay_passes(self):
        rows = ["4. More Control Flow Tools", "Besides the while statement just introduced.", CODE]
        r = page_check.report(rows, PAGE, on_screen={2, 3, 5})
        self.assertTrue(page_check.passes(r), r)
        self.assertFalse(page_check.passes(page_check.report(rows + [CODE], PAGE, on_screen={2, 3, 5})))


if __name__ == "__main__":
    unittest.main()
