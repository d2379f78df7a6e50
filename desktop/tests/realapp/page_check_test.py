"""The page checker over a small page shaped like Python's documentation (Sphinx)."""

import os
import sys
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
