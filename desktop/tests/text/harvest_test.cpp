/*
 * Checks how text taken from a window is tidied: viewer controls and page labels are dropped line
 * by line, white space is collapsed and blank pieces are skipped. The line tests decide what goes,
 * and the strip functions apply them while keeping the remaining lines in order. The last test
 * covers the Unicode helpers for spaces, lower case and code points, including their handling of
 * invalid UTF-8.
 */
#include "text/harvest.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tess::text {
namespace {

// A line counts as chrome only when the whole trimmed line matches, without regard to case. "of
// 12" is dropped but "of 12 apples" stays, and a blank line is not chrome.
TEST(ViewerChrome, LinesThatAreDroppedOrKept) {
  struct {
    const char* line;
    bool chrome;
  } const cases[] = {
      {"Page 3 of 12", true}, {"3 / 12", true},      {"3/12", true},         {"12", true},
      {"of 12", true},        {"Zoom In", true},     {"ZOOM IN", true},      {"  find in document\t", true},
      {"page 7", true},       {"PAGE", true},        {"\u00a0Print\u2003", true},  // Unicode spaces trim
      {"of mice and men", false}, {"3 of many", false}, {"of 12 apples", false}, {"page 3 of", false},
      {"3 of 12 of 15", false},   {"Zoom Inn", false},  {"1.5", false},          {"", false},
      {"   ", false},             {"page three", false}, {"\uff11\uff12", false},  // full-width digits
  };
  for (const auto& c : cases) EXPECT_EQ(is_viewer_chrome_line(c.line), c.chrome) << '"' << c.line << '"';
}

// Blank lines survive between kept lines but not at either end, and CRLF becomes LF. In the first
// case the toolbar line and the page label go, and the result ends without a newline.
TEST(ViewerChrome, StripKeepsTextAndBlankLinesBetweenKeptLines) {
  EXPECT_EQ(strip_viewer_chrome("Zoom In\r\nChapter one\r\n\r\nIt was night.\r\nPage 3 of 12\r\n"),
            "Chapter one\n\nIt was night.");
  EXPECT_EQ(strip_viewer_chrome("Print\nSave as\n3 / 12\n12\nof 12\n\n  \n"), "");
  EXPECT_EQ(strip_viewer_chrome("of mice and men\n3 of many"), "of mice and men\n3 of many");
  EXPECT_EQ(strip_viewer_chrome(""), "");
}

TEST(ViewerChrome, PageLabelsAloneLeaveTheToolbarsWords) {
  // A window's structure gives a toolbar's buttons as controls, left out already: its words are
  // then the page's own ("Table of Contents" above a chapter's contents list).
  EXPECT_EQ(strip_page_labels("Table of Contents\nNext\nPage 3 of 12\n12\nof 12\nSearch"), "Table of Contents\nNext\nSearch");
  for (const char* label : {"Page 3 of 12", "3/12", " 12 ", "of 12", "page 7"}) EXPECT_TRUE(is_page_label_line(label)) << label;
  for (const char* line : {"Table of Contents", "Zoom In", "3 of many", "", "1.5"}) EXPECT_FALSE(is_page_label_line(line)) << line;
}

// Chrome has to be stripped before white space is collapsed. "Print\n4 of 5" is two chrome lines
// and vanishes, but joined first as "Print 4 of 5" it would match neither rule and be kept.
TEST(HarvestText, NormalizedTextsCollapseWhiteSpaceAndSkipEmptyResults) {
  const std::vector<std::string> in = {"", "  \n\t", "a\t\tb  c\n\nd", "Print\n4 of 5"};
  EXPECT_EQ(normalized_texts(in), (std::vector<std::string>{"a b c d"}));
}

TEST(HarvestText, CollapsedPiecesAndFirstNonBlank) {
  const std::vector<std::string_view> pieces = {" one\t two ", "\n", "", "three\u2028four"};
  // U+2028, the line separator, counts as white space and becomes a plain space.
  EXPECT_EQ(collapsed_pieces(pieces), (std::vector<std::string>{"one two", "three four"}));

  const std::vector<std::string> texts = {"", " \t", "  first  ", "second"};
  auto view = first_non_blank(texts);
  // These are views and not copies, so the strings in `texts` have to outlive them.
  std::vector<std::string_view> got(view.begin(), view.end());
  EXPECT_EQ(got, (std::vector<std::string_view>{"first", "second"}));
  const std::vector<std::string> blanks = {" ", ""};
  EXPECT_TRUE(std::ranges::empty(first_non_blank(blanks)));
}

TEST(Unicode, WhiteSpaceLowerCaseAndCodePoints) {
  EXPECT_EQ(split_whitespace("\u3000a\u0085b\u00a0 c "), (std::vector<std::string_view>{"a", "b", "c"}));
  // The literal is split because a hex escape takes in as many hex digits as follow, and the
  // letter a is one.
  EXPECT_EQ(collapse_whitespace("\x1f" "a"), "\x1f" "a");  // U+001F is not White_Space
  EXPECT_TRUE(is_blank("\u2003\r\n"));
  EXPECT_FALSE(is_blank("\xff"));  // invalid UTF-8 is content, not space

  EXPECT_EQ(to_lower("HeLLo"), "hello");
  EXPECT_EQ(to_lower("\u00c9T\u00c9 \u0394"), "\u00e9t\u00e9 \u03b4");
  // The same capital gives two different small letters, so lower-casing has to look at the
  // position in the word and not just at one character.
  EXPECT_EQ(to_lower("\u03a3\u039f\u03a3"), "\u03c3\u03bf\u03c2");  // final sigma
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");                          // lengthens
  EXPECT_EQ(to_lower("A\xff"), "a\ufffd");
  EXPECT_EQ(ascii_lower("\u00c9A"), "\u00c9a");

  EXPECT_EQ(code_points("a\u00e9\U0001f600"), (std::u32string{U'a', U'\u00e9', U'\U0001f600'}));
  EXPECT_EQ(char_count("a\u00e9\U0001f600"), 3u);
  // A lead byte with nothing after it becomes one replacement character and is not dropped.
  EXPECT_EQ(code_points("a\xc3"), (std::u32string{U'a', U'\ufffd'}));
}

}  // namespace
}  // namespace tess::text
