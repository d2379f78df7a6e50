// The block walk over trees shaped as browsers expose them on Linux: elements with a text of
// their own (AT-SPI's Text interface) in which links, code and other objects stand embedded, as
// in Chromium's and Firefox's trees of a real page.

#include <gtest/gtest.h>

#include "capture/accessibility/assemble.hpp"
#include "capture/accessibility/harvest.hpp"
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
             {{"On screen."}, {"Within a screen of margin."}}}),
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

// Browsers report nothing when a page scrolls: the walk root's place tells.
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

}  // namespace
}  // namespace tess::capture::accessibility::walk_test
