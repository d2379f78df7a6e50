// The block walk over trees shaped as browsers expose them on Linux: elements with a text of
// their own (AT-SPI's Text interface) in which links, code and other objects stand embedded, as
// in Chromium's and Firefox's trees of a real page.

#include <gtest/gtest.h>

#include "capture/accessibility/assemble.hpp"
#include "capture/accessibility/harvest.hpp"
#include "capture/accessibility/read_until_whole.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "support/scripted_desktop.hpp"

namespace tess::capture::accessibility::walk_test {
namespace {

using test_support::ScriptedDesktop;

std::unique_ptr<ScriptedDesktop> desktop(const std::string& script) {
  auto d = ScriptedDesktop::from_json(script);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().fmt());
  return d ? std::move(*d) : nullptr;
}

// A browser window 1000 x 800 whose page (a document, then a main landmark) holds `content`.
std::string page_with(const std::string& content) {
  return R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Page - Chromium",
      "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "value": "https://example.org/page", "rect": [0, 80, 1000, 800], "runs": [
          {"id": "main", "control": "group", "role": "main", "rect": [0, 80, 1000, 800], "runs": [)" +
         content + "]}]}]}}]}";
}

// Inline objects as both browsers give them: laid out inline, with a text of their own.
std::string code(const std::string& text) {
  return R"({"control": "text", "attributes": {"tag": "code", "display": "inline"}, "runs": [")" + text + R"("]})";
}
std::string link(const std::string& runs) {
  return R"({"control": "hyperlink", "attributes": {"tag": "a", "display": "inline"}, "runs": [)" + runs + "]}";
}

// A table row as both browsers give it: its cells embedded in its text, each with a text of its
// own; `cells` are the cells' runs.
std::string row(const std::vector<std::string>& cells, const std::string& cell_tag = "td") {
  std::string out = R"({"control": "dataitem", "attributes": {"tag": "tr", "display": "table-row"}, "runs": [)";
  for (std::size_t i = 0; i < cells.size(); ++i)
    out += std::string(i ? ", " : "") + R"({"control": "custom", "attributes": {"tag": ")" + cell_tag +
           R"(", "display": "table-cell"}, "runs": [)" + cells[i] + "]}";
  return out + "]}";
}
std::string table(const std::vector<std::string>& rows) {
  std::string out = R"({"control": "custom", "attributes": {"tag": "table", "display": "table"}, "runs": [)";
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ", " : "") + rows[i];
  return out + "]}";
}
std::string block(const std::string& tag, const std::string& runs) {
  return R"({"control": "group", "attributes": {"tag": ")" + tag + R"(", "display": "block"}, "runs": [)" + runs + "]}";
}
// An anchor laid out inline, as a browser leaves an XHTML page's "<a id=.../>" open around what
// follows it: Chromium gives it as a section, Firefox as a text element.
std::string open_anchor(const std::string& control, const std::string& runs) {
  return R"({"control": ")" + control + R"(", "attributes": {"tag": "a", "display": "inline"}, "runs": [)" + runs + "]}";
}

// A text leaf and inline code where the page shows them ([left, top, right, bottom]), as
// Chromium gives them: the leaf a child whose text stands in its parent's text.
std::string leaf(const std::string& rect, const std::string& text) {
  return R"({"control": "text", "leaf": true, "rect": )" + rect + R"(, "runs": [")" + text + R"("]})";
}
std::string inline_at(const std::string& rect, const std::string& text) {
  return R"({"control": "text", "attributes": {"tag": "code", "display": "inline"}, "rect": )" + rect +
         R"(, "runs": [")" + text + R"("]})";
}

struct Expected {
  std::string text;
  BlockKind kind = BlockKind::Paragraph;
  std::uint64_t link_chars = 0;
  bool preformatted = false;
};

struct Case {
  std::string name;
  std::string content;  // the main landmark's runs
  std::vector<Expected> blocks;
};

class BlockWalk : public ::testing::TestWithParam<Case> {
 protected:
  test_support::TempDataHome home_;
};

TEST_P(BlockWalk, ReadsEachBlockWhole) {
  auto d = desktop(page_with(GetParam().content));
  ASSERT_TRUE(d);
  auto r = harvest_foreground({*d, *d}, config::Prefs{});
  ASSERT_TRUE(r && *r);
  const auto& blocks = (*r)->blocks;
  ASSERT_EQ(blocks.size(), GetParam().blocks.size()) << (*r)->text;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& want = GetParam().blocks[i];
    SCOPED_TRACE(want.text);
    EXPECT_EQ(blocks[i].text, want.text);
    EXPECT_EQ(blocks[i].kind, want.kind);
    EXPECT_EQ(blocks[i].link_chars, want.link_chars);
    EXPECT_EQ(blocks[i].preformatted, want.preformatted);
    EXPECT_EQ(blocks[i].landmark, Landmark::Main);
  }
}

const std::string kParagraph = R"("control": "group", "attributes": {"tag": "p", "display": "block"})";

INSTANTIATE_TEST_SUITE_P(
    Trees, BlockWalk,
    ::testing::Values(
        Case{"InlineCode",
             "{" + kParagraph + R"(, "runs": ["Besides the ", )" + code("while") +
                 R"(, " statement just introduced, Python uses the usual flow control statements."]})",
             {{"Besides the while statement just introduced, Python uses the usual flow control statements."}}},
        // The link's text counts towards the link characters, the space between its words too.
        Case{"LinkInsideASentence",
             "{" + kParagraph + R"(, "runs": ["Twice a day the water rises ", )" + link(R"("along the coast")") +
                 R"(, " and falls again."]})",
             {{"Twice a day the water rises along the coast and falls again.", BlockKind::Paragraph, 15}}},
        // Chromium's link around inline code: the code's text, counted as link text.
        Case{"CodeInsideALink",
             "{" + kParagraph + R"(, "runs": ["Use ", )" + link(code("range()")) + R"(, " to count."]})",
             {{"Use range() to count.", BlockKind::Paragraph, 7}}},
        Case{"HeadingWithANumberAndInlineCode",
             R"({"control": "group", "role": "heading", "attributes": {"tag": "h2", "display": "block"},
                 "runs": ["4.1. ", )" +
                 code("if") + R"(, " Statements"]})",
             {{"4.1. if Statements", BlockKind::Heading}}},
        // gi-docgen's heading is a flex box: the browsers give its items as blocks. Still one line,
        // without its permalink ("#").
        Case{"HeadingLaidOutAsAFlexBox",
             R"({"control": "group", "role": "heading", "attributes": {"tag": "h1", "display": "flex"}, "runs": [
                 {"control": "hyperlink", "attributes": {"tag": "a", "display": "block"}, "runs": ["Secret"]},
                 {"control": "text", "attributes": {"tag": "span", "display": "block"}, "runs": ["▸"]}, "Item",
                 {"control": "hyperlink", "attributes": {"tag": "a", "display": "block"}, "runs": ["#"]}]})",
             {{"Secret▸Item", BlockKind::Heading, 6}}},
        // Firefox gives a <summary> as a button, also gi-docgen's that holds a type's description;
        // a summary of a few words stays a control.
        Case{"SummaryHoldingBlocks",
             R"({"control": "button", "attributes": {"tag": "summary", "display": "block"}, "runs": [
                   {"control": "group", "attributes": {"tag": "div", "display": "block"}, "runs": [)" +
                 block("p", R"("A secret item")") + "]}]}, " +
                 R"({"control": "button", "attributes": {"tag": "summary", "display": "list-item"}, "runs": ["History"]})",
             {{"A secret item"}}},
        // A footnote's label and back-references float beside its paragraph: Firefox gives them
        // as sections of their own; they make one line, as the page shows them. Spans laid out
        // as blocks one below the other stay apart.
        Case{"FloatsBesideAParagraph",
             R"({"control": "group", "attributes": {"tag": "aside", "display": "block"}, "rect": [20, 200, 980, 240],
                 "runs": [{"control": "group", "attributes": {"tag": "span", "display": "block"},
                           "rect": [20, 200, 43, 219], "runs": ["[4]"]},
                          {"control": "group", "attributes": {"tag": "span", "display": "block"},
                           "rect": [43, 200, 116, 219], "runs": ["(", )" +
                 link(R"("1")") + R"(, ",", )" + link(R"("2")") + R"(, "\u0029"]},
                          {)" + kParagraph + R"(, "rect": [52, 200, 980, 238], "runs": ["Cased characters are those."]}]},
                {"control": "group", "attributes": {"tag": "div", "display": "block"}, "rect": [20, 260, 980, 300],
                 "runs": [{"control": "group", "attributes": {"tag": "span", "display": "block"},
                           "rect": [20, 260, 980, 279], "runs": ["A line set as a block."]},
                          {"control": "group", "attributes": {"tag": "span", "display": "block"},
                           "rect": [20, 279, 980, 298], "runs": ["Another line below it."]}]})",
             {{"[4](1,2)", BlockKind::Paragraph, 2},
              {"Cased characters are those."},
              {"A line set as a block."},
              {"Another line below it."}}},
        // Beside a code block, its copy button (a sign alone, on the code's first line) is no
        // piece of the note's text before it.
        Case{"CopyButtonBesideACodeBlock",
             R"({"control": "group", "attributes": {"tag": "div", "display": "block"}, "rect": [20, 200, 980, 360],
                 "runs": [{"control": "group", "attributes": {"tag": "p", "display": "inline"}, "runs": ["Note: "]},
                          {"control": "group", "attributes": {"tag": "p", "display": "inline"}, "runs": ["Use the in operator:"]},
                          {"control": "group", "name": "Hide the prompts and output",
                           "attributes": {"tag": "span", "display": "block"}, "rect": [940, 300, 980, 319], "runs": [">>>"]},
                          {"control": "group", "attributes": {"tag": "pre", "display": "block"}, "rect": [20, 300, 980, 360],
                           "runs": [">>> 'Py' in 'Python'\nTrue"]}]})",
             {{"Note: Use the in operator:"}, {">>> 'Py' in 'Python'\nTrue", BlockKind::Paragraph, 0, true}}},
        // A highlighted code block: its spans inline, its line breaks, indentation and output lines
        // kept; the copy button's prompt sign beside it is no paragraph.
        Case{"HighlightedCodeBlock",
             R"({"control": "group", "name": "Hide the prompts and output",
                 "attributes": {"tag": "span", "display": "block"}, "runs": [">>>"]},
                {"control": "group", "attributes": {"tag": "pre", "display": "block"}, "runs": [
                  ">>> ", {"control": "text", "attributes": {"display": "inline"}, "runs": ["for"]},
                  " i in range(3):\n...     print(i)\n...\n0\n1\n2\n"]})",
             {{">>> for i in range(3):\n...     print(i)\n...\n0\n1\n2", BlockKind::Paragraph, 0, true}}},
        // Firefox: a paragraph's text in its Text interface, and no children at all.
        Case{"FirefoxParagraphWithTextAndNoChildren",
             "{" + kParagraph + R"(, "runs": ["A paragraph whose text lives in its Text interface alone."]})",
             {{"A paragraph whose text lives in its Text interface alone."}}},
        // A list item: its marker goes; a paragraph inside an item is a block of its own, and so is
        // the text of a section around an embedded block.
        Case{"ListItemsAndBlocksInsideText",
             R"({"control": "group", "attributes": {"tag": "ul", "display": "block"}, "runs": [
                  {"control": "listitem", "attributes": {"display": "list-item"}, "runs": ["• First step, whole."]},
                  {"control": "listitem", "attributes": {"display": "list-item"}, "runs": ["3. ", )" +
                 code("x") + R"(, " is the third."]},
                  {"control": "listitem", "attributes": {"display": "list-item"}, "runs": ["• ", )" "{" +
                 kParagraph + R"(, "runs": ["A paragraph in an item."]}]},
                  {"control": "listitem", "attributes": {"display": "list-item"}, "runs": ["12. ", )" "{" +
                 kParagraph + R"(, "runs": ["A numbered item's paragraph."]}]}]},
                {"control": "group", "attributes": {"tag": "div", "display": "block"}, "runs": [
                  "Loose text before. ", {)" +
                 kParagraph + R"(, "runs": ["Inner paragraph."]}, " Loose text after."]})",
             {{"First step, whole.", BlockKind::ListItem},
              {"x is the third.", BlockKind::ListItem},
              {"A paragraph in an item."},
              {"A numbered item's paragraph."},
              {"Loose text before."},
              {"Inner paragraph."},
              {"Loose text after."}}},
        // Controls hold no text to read: a button inside a sentence, a search field.
        Case{"ControlsGiveNoText",
             "{" + kParagraph + R"(, "runs": ["Press ", {"control": "button", "name": "Copy", "runs": ["Copy"]},
                 " to copy."]}, {"control": "edit", "value": "typed words", "runs": ["typed words"]})",
             {{"Press to copy."}}},
        // A table row is one block, its cells in order; a cell of signs alone stays, an empty
        // one goes; a caption above the table is a paragraph of its own.
        Case{"TableRowsAreBlocks",
             block("p", R"("Table 12.2. List of shell parameters")") + ", " +
                 table({row({R"("shell parameter")", R"("value")"}, "th"),
                        row({code("$0"), R"("name of the shell or shell script")"}),
                        row({code("$#"), R"("number of positional parameters")"}),
                        row({R"("octal: \"", )" + code(R"(\\377)") + R"(, "\" ")", R"(" ")", R"("hexadecimal")"})}),
             {{"Table 12.2. List of shell parameters"},
              {"shell parameter | value", BlockKind::Caption},
              {"$0 | name of the shell or shell script", BlockKind::Caption},
              {"$# | number of positional parameters", BlockKind::Caption},
              {"octal: \"\\377\" | hexadecimal", BlockKind::Caption}}},
        // Sphinx puts each cell's text in a paragraph: still one line per cell.
        Case{"CellsHoldingOneParagraphEach",
             table({row({block("p", R"("Operation")"), block("p", R"("Result")")}, "th"),
                    row({block("p", code("x or y")), block("p", R"("if x is true, then x, else y")")})}),
             {{"Operation | Result", BlockKind::Caption}, {"x or y | if x is true, then x, else y", BlockKind::Caption}}},
        // A definition of one long paragraph, taller than the view and its margins: read whole,
        // not cut where the view's margins cut it.
        Case{"ParagraphTallerThanTheViewAndItsMargins",
             R"({"control": "group", "attributes": {"tag": "dd", "display": "block"}, "rect": [0, -2000, 1000, 3000],
                 "runs": [)" + leaf("[0, -2000, 1000, -1000]", "Return a status of 0 or 1 depending on the ") + ", " +
                 inline_at("[0, -1000, 100, -980]", "expression") + ", " +
                 leaf("[0, -980, 1000, 3000]", " and quote removal on those words.") + "]}",
             {{"Return a status of 0 or 1 depending on the expression and quote removal on those words."}}},
        // A table the browser takes for layout (gi-docgen's one row of attributes) gives its row
        // as a plain section: the markup still tells a row.
        Case{"RowOfALayoutTable",
             R"({"control": "group", "attributes": {"tag": "table", "display": "table"}, "runs": [
                 {"control": "group", "attributes": {"tag": "tr", "display": "table-row"}, "runs": [
                   {"control": "group", "attributes": {"tag": "td", "display": "table-cell"}, "runs": ["Stability:"]},
                   {"control": "group", "attributes": {"tag": "td", "display": "table-cell"}, "runs": ["Stable"]}]}]})",
             {{"Stability: | Stable"}}},
        // DocBook's admonition is a layout table: an icon and the title on one row, the body on
        // the next. The title is no part of the body, nor is a body of two paragraphs one line.
        Case{"DocBookAdmonition",
             table({row({R"({"control": "custom", "name": "[Warning]", "attributes": {"tag": "img", "display": "inline"}})",
                         R"("Warning")"}),
                    row({block("p", R"("Do not use \"", )" + code("test") + R"(, "\" as the name of a test file.")")})}) +
                 ", " +
                 table({row({R"("Tip")"}),
                        row({block("p", R"("Use printf.")") + ", " + block("p", R"("Not echo.")")})}),
             {{"Warning", BlockKind::Caption},
              {"Do not use \"test\" as the name of a test file.", BlockKind::Caption},
              {"Tip", BlockKind::Caption},
              {"Use printf."},
              {"Not echo."}}},
        // asciidoc's admonition: the title in a cell of its own beside the body.
        Case{"AsciidocAdmonition",
             table({row({block("div", R"("Note")"), R"("Some placeholders may depend on other options.")"})}),
             {{"Note"}, {"Some placeholders may depend on other options."}}},
        // A code block in a cell keeps its lines and stands apart from its row's other cells.
        Case{"CodeInACell",
             table({row({R"("Example")",
                         R"({"control": "group", "attributes": {"tag": "pre", "display": "block"}, "runs": ["a\n  b\n"]})"})}),
             {{"Example"}, {"a\n  b", BlockKind::Paragraph, 0, true}}},
        // An anchor left open around blocks: the paragraph before the list, each item, the
        // table's rows and the admonition stay apart, in both browsers' shapes.
        Case{"BlocksInsideAnOpenAnchor",
             open_anchor("group", R"("\n", )" + block("p", R"("The \"", )" + code("echo") + R"(, "\" command needs care:")") +
                                      R"(, {"control": "group", "attributes": {"tag": "ul", "display": "block"}, "runs": [
                  {"control": "listitem", "attributes": {"display": "list-item"}, "runs": ["• ", )" +
                                      block("p", R"("Avoid options.")") + R"(]}]}, )" +
                                      table({row({R"("Note")"}), row({block("p", R"("It is accepted.")")})})) +
                 ", " + open_anchor("text", block("p", R"("Firefox keeps the anchor as a text element.")")),
             {{"The \"echo\" command needs care:"},
              {"Avoid options."},
              {"Note", BlockKind::Caption},
              {"It is accepted.", BlockKind::Caption},
              {"Firefox keeps the anchor as a text element."}}},
        // An anchor that starts a sentence is inline, and so is a link around a card.
        Case{"InlineAnchorsStayInline",
             block("p", open_anchor("group", R"("The ")") + R"(, )" + link(R"("shell script")") +
                            R"(, " is a text file.")"),
             {{"The shell script is a text file.", BlockKind::Paragraph, 12}}},
        // Sphinx's admonitions lay their title and body out inline; Chromium leaves their plain
        // containers out of its tree, so two admonitions stand loose in their section's text, one
        // after the other. The gap between their pieces parts them; the lines of one stay together.
        Case{"LooseAdmonitionsOneAfterTheOther",
             R"({"control": "group", "attributes": {"tag": "section", "display": "block"}, "runs": [)" +
                 block("p", R"("Objects are never destroyed explicitly.")") + ", " + leaf("[20, 100, 100, 118]", "See also") +
                 ", " + leaf("[100, 100, 108, 118]", ":") + ", " + leaf("[110, 100, 300, 118]", " Documentation for the ") +
                 ", " + inline_at("[300, 100, 320, 118]", "gc") + ", " + leaf("[320, 100, 400, 118]", " module.") + ", " +
                 leaf("[20, 150, 90, 168]", "Warning") + ", " + leaf("[90, 150, 100, 168]", ": ") + ", " +
                 leaf("[100, 150, 980, 190]", "Exceptions in this method are ignored, and a warning is printed to ") + ", " +
                 inline_at("[20, 172, 120, 190]", "sys.stderr") + ", " + leaf("[120, 172, 200, 190]", " instead.") + ", " +
                 block("ul", R"({"control": "listitem", "attributes": {"display": "list-item"}, "runs": ["• It may deadlock."]})") +
                 "]}",
             {{"Objects are never destroyed explicitly."},
              {"See also: Documentation for the gc module."},
              {"Warning: Exceptions in this method are ignored, and a warning is printed to sys.stderr instead."},
              {"It may deadlock.", BlockKind::ListItem}}},
        // Only what lies in the window or within a window's height of it is read.
        Case{"OffscreenSection",
             R"({"control": "group", "rect": [0, 100, 1000, 300], "runs": [{)" + kParagraph +
                 R"(, "rect": [0, 100, 1000, 140], "runs": ["On screen."]}]},
                {"control": "group", "rect": [0, 1300, 1000, 1500], "runs": [{)" +
                 kParagraph + R"(, "rect": [0, 1300, 1000, 1340], "runs": ["Within a screen of margin."]}]},
                {"control": "group", "rect": [0, 1700, 1000, 9000], "runs": [{)" +
                 kParagraph + R"(, "rect": [0, 1700, 1000, 1740], "runs": ["Far below."]}]},
                {"control": "group", "rect": [0, -5000, 1000, -900], "runs": [{)" +
                 kParagraph + R"(, "rect": [0, -940, 1000, -900], "runs": ["Far above."]}]})",
             {{"On screen."}, {"Within a screen of margin."}}},
        // An open anchor spans the rest of the page: its blocks are read where they lie.
        Case{"OffscreenBlocksInsideAnOpenAnchor",
             R"({"control": "group", "attributes": {"tag": "a", "display": "inline"}, "rect": [0, 100, 1000, 20000],
                 "runs": [{)" + kParagraph + R"(, "rect": [0, 100, 1000, 140], "runs": ["On screen."]}, {)" +
                 kParagraph + R"(, "rect": [0, 9000, 1000, 9040], "runs": ["Screens below."]}]})",
             {{"On screen."}}}),
    [](const auto& info) { return info.param.name; });

class BlockWalkHarvest : public ::testing::Test {
 protected:
  test_support::TempDataHome home_;
};

// A browser window holds every tab's document; the one shown is read, its address taken.
TEST_F(BlockWalkHarvest, TheDocumentShownIsReadNotABackgroundTab) {
  auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Page - Mozilla Firefox",
      "image": "/usr/lib/firefox-esr/firefox-esr", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "showing": false, "value": "https://example.org/other", "runs": [
          {"control": "group", "role": "main", "runs": [{"control": "group", "runs": ["Problem loading page"]},
            {"control": "button", "name": "Try Again", "runs": ["Try Again"]}]}]},
        {"control": "document", "value": "https://example.org/page", "runs": [
          {"control": "group", "role": "main", "runs": [{"control": "group", "runs": ["The page in front, read."]}]}]}]}}]})");
  ASSERT_TRUE(d);
  auto r = harvest_foreground({*d, *d}, config::Prefs{});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->source_uri, "https://example.org/page");
  EXPECT_EQ((*r)->text, "The page in front, read.");
}

// Browsers report nothing when a page scrolls: where the blocks read last now lie tells.
TEST_F(BlockWalkHarvest, AScrolledPageIsReadAgainAndAStillOneIsNot) {
  auto d = desktop(page_with(R"({"control": "group", "rect": [0, 100, 1000, 140], "runs": ["The top of the page."]},
      {"control": "group", "rect": [0, 2500, 1000, 2540], "runs": ["Further down the page."]})"));
  ASSERT_TRUE(d);
  d->report_changes(true);
  ForegroundHarvester harvester({*d, *d});
  const auto text = [&] {
    auto r = harvester.harvest(config::Prefs{});
    EXPECT_TRUE(r && *r);
    return r && *r ? (*r)->text : std::string();
  };
  EXPECT_EQ(text(), "The top of the page.");
  EXPECT_EQ(text(), "The top of the page.");
  EXPECT_EQ(harvester.walks(), 1u);
  d->scroll("main", -500);
  EXPECT_EQ(text(), "The top of the page.");
  EXPECT_EQ(harvester.walks(), 2u);
  d->scroll("main", -500);
  EXPECT_EQ(text(), "Further down the page.");
  EXPECT_EQ(text(), "Further down the page.");
  EXPECT_EQ(harvester.walks(), 3u);
}

// A page without landmarks (asciidoc's plain divs) is read from its document, whose rectangle is
// the viewport in Chromium and absent in Firefox: neither moves when the page scrolls, its blocks
// do. Each scroll is read; a page left where it is is not walked again.
TEST_F(BlockWalkHarvest, AScrolledPageWithoutLandmarksIsReadAgainInBothBrowsersShapes) {
  for (const std::string document_rect : {R"("rect": [0, 80, 1000, 800], )", ""}) {
    SCOPED_TRACE(document_rect.empty() ? "no document rectangle" : "the viewport's rectangle");
    std::string paragraphs;
    for (int i = 0; i < 12; ++i)
      paragraphs += std::string(i ? ", " : "") + R"({"control": "group", "attributes": {"tag": "p", "display": "block"},
          "rect": [0, )" + std::to_string(100 + 600 * i) + ", 1000, " + std::to_string(140 + 600 * i) +
                    R"(], "runs": ["Paragraph )" + std::to_string(i) + R"( of the manual."]})";
    auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Manual - Chromium",
        "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
          {"control": "document", "value": "file:///usr/share/doc/manual.html", )" + document_rect + R"("runs": [
            {"id": "content", "control": "group", "attributes": {"tag": "div", "display": "block"},
             "rect": [0, 100, 1000, 7200], "runs": [)" + paragraphs + "]}]}]}}]}");
    ASSERT_TRUE(d);
    d->report_changes(true);
    ForegroundHarvester harvester({*d, *d});
    const auto blocks = [&] {
      auto r = harvester.harvest(config::Prefs{});
      EXPECT_TRUE(r && *r);
      std::vector<std::string> out;
      if (r && *r)
        for (const auto& b : (*r)->blocks) out.push_back(b.text);
      return out;
    };
    // The window and a window's height of margin below it: paragraphs 0 to 2.
    EXPECT_EQ(blocks().back(), "Paragraph 2 of the manual.");
    blocks();
    EXPECT_EQ(harvester.walks(), 1u);
    for (int screen = 1; screen <= 3; ++screen) {
      d->scroll("content", -800);
      const auto read = blocks();
      ASSERT_FALSE(read.empty());
      EXPECT_EQ(read.back(), "Paragraph " + std::to_string((800 * screen + 1600 - 100) / 600) + " of the manual.");
      EXPECT_EQ(harvester.walks(), 1u + screen);
    }
    blocks();
    EXPECT_EQ(harvester.walks(), 4u);
  }
}

// A machine too busy for a read to get through the page within its budget: each read hands on
// the blocks it read whole and the next goes on where it stopped, so the page is read whole in
// a few reads, never a block twice nor a part of one. Starting again at each read, it never
// would be.
TEST_F(BlockWalkHarvest, AReadOutOfBudgetKeepsItsBlocksAndTheNextGoesOn) {
  std::string content;
  for (int i = 0; i < 10; ++i)
    content += std::string(i ? ", " : "") + "{" + kParagraph + R"(, "runs": ["Paragraph )" + std::to_string(i) +
               R"( holds ", )" + code("code") + R"(, " and ", )" + link(R"("a link")") + R"(, "."]})";
  auto d = desktop(page_with(content));
  ASSERT_TRUE(d);
  d->report_changes(true);
  auto whole = harvest_foreground({*d, *d}, config::Prefs{});
  ASSERT_TRUE(whole && *whole);
  const auto expected = (*whole)->blocks;
  ASSERT_EQ(expected.size(), 10u);

  ForegroundHarvester harvester({*d, *d});
  d->limit_calls_per_read(60);  // about a third of what the page's walk asks
  const int reads = test_reads::read_until_whole(harvester, expected, 20);
  EXPECT_LE(reads, 8);
  // Once read whole, the view is not walked again.
  const auto walks = harvester.walks();
  d->limit_calls_per_read(std::nullopt);
  harvester.harvest(config::Prefs{});
  EXPECT_EQ(harvester.walks(), walks);
}

// A busy read may stop before it reached the view, having passed over only what lies above it,
// and the learner scroll back meanwhile. Wherever the read stopped, the next one reads what the
// page shows now: nothing passed over before is taken as read, and a view is never read from the
// top of the page. Firefox's shape: no landmark, no document rectangle, no block read yet.
TEST_F(BlockWalkHarvest, AReadStoppedAboveTheViewThenScrolledReadsTheNewView) {
  std::string paragraphs;
  for (int i = 0; i < 24; ++i)
    paragraphs += std::string(i ? ", " : "") + R"({"control": "group", "attributes": {"tag": "p", "display": "block"},
        "rect": [0, )" + std::to_string(100 + 600 * i - 9000) + ", 1000, " + std::to_string(140 + 600 * i - 9000) +
                  R"(], "runs": ["Paragraph )" + std::to_string(i) + R"( of the manual."]})";
  const std::string page = R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Manual - Mozilla Firefox",
      "image": "/usr/lib/firefox-esr/firefox-esr", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "value": "file:///usr/share/doc/manual.html", "runs": [
          {"id": "content", "control": "group", "attributes": {"tag": "div", "display": "block"},
           "rect": [0, -8900, 1000, 5500], "runs": [)" + paragraphs + "]}]}]}}]}";
  const auto read = [](ForegroundHarvester& h) {
    std::vector<std::string> out;
    if (auto r = h.harvest(config::Prefs{}); r && *r)
      for (const auto& b : (*r)->blocks) out.push_back(b.text);
    return out;
  };
  auto still = desktop(page);
  ASSERT_TRUE(still);
  still->scroll("content", 2400);
  ForegroundHarvester fresh({*still, *still});
  const auto expected = read(fresh);
  ASSERT_EQ(expected.front(), "Paragraph 10 of the manual.");

  for (std::size_t calls = 1; calls <= 400; ++calls) {
    SCOPED_TRACE("the first read stopped after " + std::to_string(calls) + " calls");
    auto d = desktop(page);
    ASSERT_TRUE(d);
    d->report_changes(true);
    ForegroundHarvester harvester({*d, *d});
    d->limit_calls_per_read(calls);
    read(harvester);
    d->limit_calls_per_read(std::nullopt);
    d->scroll("content", 2400);
    std::vector<std::string> got;
    for (int reads = 0; reads < 3 && got.size() < expected.size(); ++reads) got = read(harvester);
    ASSERT_EQ(got, expected);
  }

  // A view between blocks holds no text, whatever its tree holds above and below.
  auto gap = desktop(page);
  ASSERT_TRUE(gap);
  gap->scroll("content", -20000);
  ForegroundHarvester between({*gap, *gap});
  auto r = between.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->text, "");
}

// Far down a long manual, more elements lie above the view than a walk may visit: those are
// passed over, not read, and the view is read.
TEST_F(BlockWalkHarvest, AViewFarDownALongPageIsRead) {
  std::string paragraphs;
  for (int i = 0; i < 1200; ++i)
    paragraphs += "{" + kParagraph + R"(, "rect": [0, )" + std::to_string(-100000 + 50 * i) + R"(, 1000, )" +
                  std::to_string(-99960 + 50 * i) + R"(], "runs": ["Passed over )" + std::to_string(i) + R"(."]}, )";
  auto d = desktop(page_with(paragraphs + "{" + kParagraph + R"(, "rect": [0, 300, 1000, 340], "runs": ["On screen."]})"));
  ASSERT_TRUE(d);
  ForegroundHarvester harvester({*d, *d});
  auto r = harvester.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->text, "On screen.");
}

// A paragraph is read whole or not at all: the visit bound stops the walk between blocks, never
// inside one, however many inline objects a paragraph holds.
TEST_F(BlockWalkHarvest, TheVisitBoundNeverCutsAParagraph) {
  std::string runs;
  for (int i = 0; i < 900; ++i) runs += (i ? R"(, ", ", )" : "") + code("w") + R"(, " and")";
  auto d = desktop(page_with("{" + kParagraph + R"(, "runs": ["Words: ", )" + runs + R"(, "."]}, {)" + kParagraph +
                             R"(, "runs": ["The next paragraph."]})"));
  ASSERT_TRUE(d);
  auto r = harvest_foreground({*d, *d}, config::Prefs{});
  ASSERT_TRUE(r && *r);
  ASSERT_EQ((*r)->blocks.size(), 1u);
  EXPECT_TRUE((*r)->blocks[0].text.starts_with("Words: w and, w and"));
  EXPECT_TRUE((*r)->blocks[0].text.ends_with(", w and."));
}

// gtk-doc's pages in Chromium: their plain containers left out, every block of the page stands
// in the document's text, with loose text between them. At the top of a long page, a table of
// link rows fills the view; the paragraph in the margin below it is read, however many blocks
// lie further down (matching the loose text's pieces to its text passes those over, as the walk
// does, instead of spending the walk's bound on them).
TEST_F(BlockWalkHarvest, TheViewIsReadWhereTheDocumentHoldsEveryBlockOfALongPage) {
  const auto at = [](int top, int bottom) {
    return "[0, " + std::to_string(top) + ", 1000, " + std::to_string(bottom) + "]";
  };
  std::string rows;
  for (int i = 0; i < 30; ++i)
    rows += std::string(i ? ", " : "") + row({link(R"("GHashTable")") + R"(, " *")",
                                              link("\"g_hash_table_func_" + std::to_string(i) + "\"") + R"j(, " ()")j"});
  std::string below;
  for (int i = 0; i < 1000; ++i)
    below += ", {" + kParagraph + R"(, "rect": )" + at(3000 + 40 * i, 3030 + 40 * i) +
             R"(, "runs": ["Details of function )" + std::to_string(i) + R"(."]})";
  auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "GLib: Hash Tables - Chromium",
      "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "value": "file:///usr/share/gtk-doc/html/glib/glib-Hash-Tables.html", "rect": [0, 0, 1000, 800],
         "attributes": {"tag": "#document"}, "runs": [
          {"control": "group", "role": "heading", "attributes": {"tag": "h2", "display": "block"}, "rect": )" +
                   at(100, 130) + R"(, "runs": ["Functions"]},
          {"control": "custom", "attributes": {"tag": "table", "display": "table"}, "rect": )" + at(140, 740) +
                   R"(, "runs": [)" + rows + "]}, " + leaf(at(760, 780), "Includes: glib.h") + ", {" + kParagraph +
                   R"(, "rect": )" + at(900, 940) +
                   R"(, "runs": ["Hash tables associate keys with values so that a value is found quickly."]})" + below +
                   "]}]}}]}");
  ASSERT_TRUE(d);
  ForegroundHarvester harvester({*d, *d});
  auto r = harvester.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  std::vector<std::string> texts;
  for (const auto& b : (*r)->blocks) texts.push_back(b.text);
  ASSERT_EQ(texts.size(), 33u) << (*r)->text;
  EXPECT_EQ(texts[0], "Functions");
  EXPECT_EQ(texts[30], "GHashTable * | g_hash_table_func_29 ()");
  EXPECT_EQ(texts[31], "Includes: glib.h");
  EXPECT_EQ(texts[32], "Hash tables associate keys with values so that a value is found quickly.");
}

// A man page rendered to HTML keeps its whole text loose in its document, between its headings:
// one text longer than a read takes. Far down it, the stretch in view is read, and the loose
// text its ends cut through (a paragraph that began above the margin, one going on below it) is
// left out, never stored in part. Two paragraphs of loose text one after the other (Sphinx's
// admonitions, whose containers Chromium leaves out) stay two, where the page lays them apart.
TEST_F(BlockWalkHarvest, ALongTextInOneElementIsReadWhereTheLearnerIs) {
  const std::string words(200, 'w');
  std::string runs;
  for (int i = 0; i < 120; ++i) {
    const int top = -7950 + 100 * i;  // the page scrolled far down: the view is 0 to 800
    const auto at = [&](int from, int to) {
      return "[0, " + std::to_string(top + from) + ", 1000, " + std::to_string(top + to) + "]";
    };
    runs += std::string(i ? ", " : "") + R"({"control": "group", "role": "heading", "attributes": {"tag": "h2",)" +
            R"( "display": "block"}, "rect": )" + at(0, 20) + R"(, "runs": ["Heading )" + std::to_string(i) + R"("]}, )" +
            leaf(at(25, 45), "Paragraph " + std::to_string(i) + " " + words) + ", " +
            leaf(at(75, 95), "See also " + std::to_string(i) + " " + words);
  }
  auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Man page of BASH - Chromium",
      "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "value": "file:///usr/share/doc/bash/bash.html", "rect": [0, 0, 1000, 800],
         "attributes": {"tag": "#document"}, "runs": [)" + runs + "]}]}}]}");
  ASSERT_TRUE(d);
  ForegroundHarvester harvester({*d, *d});
  auto r = harvester.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  std::vector<std::string> texts;
  for (const auto& b : (*r)->blocks) texts.push_back(b.text.substr(0, b.text.find(' ', 10)));
  ASSERT_FALSE(texts.empty());
  // From the first block whole within the margin above the view to the last one below it.
  EXPECT_EQ(texts.front(), "Heading 72");
  EXPECT_EQ(texts.back(), "Heading 95");
  EXPECT_EQ(texts.size(), 3u * (95 - 72) + 1);
  for (int i = 80; i < 88; ++i) {  // on screen
    EXPECT_NE(std::ranges::find(texts, "Paragraph " + std::to_string(i)), texts.end()) << i;
    EXPECT_NE(std::ranges::find(texts, "See also " + std::to_string(i)), texts.end()) << i;
  }
}

// A page just opened often has a tree without text for a moment (a page that builds itself with
// scripts, a busy machine): it is waited for, not recognised (what recognition read would be
// stored beside the text the tree gives a read later), until it stays without text a while.
TEST_F(BlockWalkHarvest, APageWithoutTextIsWaitedForBeforeRecognition) {
  auto d = desktop(page_with(R"({"control": "group", "rect": [0, 100, 1000, 140], "runs": []})"));
  ASSERT_TRUE(d);
  config::ManualClock clock(1'000'000);
  ForegroundHarvester harvester({*d, *d, clock});
  for (int waited_s : {0, 5, 9}) {
    clock.set(1'000'000 + waited_s * 1000);
    auto r = harvester.harvest(config::Prefs{});
    ASSERT_TRUE(r && *r) << waited_s;
    EXPECT_TRUE((*r)->document_pending) << waited_s;
    EXPECT_FALSE((*r)->document_rect.has_value()) << waited_s;
  }
  clock.set(1'000'000 + 11'000);
  auto r = harvester.harvest(config::Prefs{});
  ASSERT_TRUE(r && *r);
  EXPECT_FALSE((*r)->document_pending);
  EXPECT_TRUE((*r)->document_rect.has_value());
}

// A page whose text stands loose in its document (a man page rendered to HTML): the blocks read
// from that text have the document's rectangle, the viewport, which never moves. Where the view
// lies is told by the blocks that do move, a heading between them.
TEST_F(BlockWalkHarvest, AScrollIsSeenWhereTheTextStandsLooseInTheDocument) {
  auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Man page of BASH - Chromium",
      "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "value": "file:///usr/share/doc/bash/bash.html", "rect": [0, 0, 1000, 800], "runs": [)" +
                   leaf("[0, 100, 1000, 140]", "Bash is an sh-compatible command language interpreter.") +
                   R"(, {"id": "heading", "control": "group", "role": "heading", "attributes": {"tag": "h2",
                       "display": "block"}, "rect": [0, 300, 1000, 330], "runs": ["OPTIONS"]}, )" +
                   leaf("[0, 400, 1000, 440]", "All of the single-character shell options can be used.") + "]}]}}]}");
  ASSERT_TRUE(d);
  d->report_changes(true);
  ForegroundHarvester harvester({*d, *d});
  ASSERT_TRUE(harvester.harvest(config::Prefs{}).has_value());
  ASSERT_TRUE(harvester.harvest(config::Prefs{}).has_value());
  EXPECT_EQ(harvester.walks(), 1u);
  d->scroll("heading", -200);
  ASSERT_TRUE(harvester.harvest(config::Prefs{}).has_value());
  EXPECT_EQ(harvester.walks(), 2u);
}

// Node.js's pages open on their table of contents, a navigation landmark beside the main content,
// which begins screens below: the view shows none of the page's text, and its pixels (that
// navigation) are not recognised, however long the learner stays.
TEST_F(BlockWalkHarvest, AViewOfNavigationAloneIsNotRecognised) {
  auto d = desktop(R"({"foreground": 1, "windows": [{"handle": 1, "pid": 9, "title": "Events - Chromium",
      "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 800], "children": [
        {"control": "document", "value": "file:///usr/share/doc/nodejs/api/events.html", "rect": [0, 0, 1000, 800], "runs": [
          {"control": "group", "role": "navigation", "rect": [0, 100, 1000, 2400], "runs": [
            {"control": "hyperlink", "rect": [0, 100, 300, 120], "runs": ["Passing arguments"]}]},
          {"control": "group", "role": "main", "rect": [0, 2500, 1000, 9000], "runs": [
            {"control": "group", "attributes": {"tag": "p", "display": "block"}, "rect": [0, 2500, 1000, 2540],
             "runs": ["Much of the Node.js core API is built around an event-driven architecture."]}]}]}]}}]})");
  ASSERT_TRUE(d);
  config::ManualClock clock(1'000'000);
  ForegroundHarvester harvester({*d, *d, clock});
  for (int waited_s : {0, 30}) {
    clock.set(1'000'000 + waited_s * 1000);
    auto r = harvester.harvest(config::Prefs{});
    ASSERT_TRUE(r && *r) << waited_s;
    EXPECT_EQ((*r)->text, "") << waited_s;
    EXPECT_TRUE((*r)->document_pending) << waited_s;
    EXPECT_FALSE((*r)->document_rect.has_value()) << waited_s;
  }
}

}  // namespace
}  // namespace tess::capture::accessibility::walk_test
