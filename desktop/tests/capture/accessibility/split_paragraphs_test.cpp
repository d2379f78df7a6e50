/*
 * Runs split_paragraphs over a table of texts and compares the whole list of paragraphs it
 * returns. The cases pin two modes: text holding "\n\n" splits there, and other text joins its
 * lines until one ends like a sentence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/accessibility/text.hpp"

namespace tess::capture::accessibility {
namespace {

struct SplitCase {
  // Becomes the test's suffix, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  std::string text;
  // Compared in order; an empty list means no paragraph at all, not one empty string.
  std::vector<std::string> paragraphs;
};

class SplitParagraphsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitParagraphsTest, Splits) { EXPECT_EQ(split_paragraphs(GetParam().text), GetParam().paragraphs); }

// White space tells the modes apart: "a   b\t c" before a blank line becomes "a b c", while "  a
// b  \nc." loses only its outer spaces and gives "a   b c.". "\r\n\r\n" holds no "\n\n", so it
// stays in line mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitParagraphsTest,
    ::testing::Values(
        SplitCase{"BlankLineSecondBroken", "First part here\n\nSecond part\nbroken over two", {"First part here", "Second part broken over two"}},
        SplitCase{"BlankLineCollapsesRuns", "a   b\t c\n\n\n\n  d  ", {"a b c", "d"}},
        SplitCase{"CrLfOnlyIsLineMode", "One line\r\n\r\nends here.\r\nNext", {"One line ends here.", "Next"}},
        SplitCase{"ReflowsToSentenceEnd", "no closer\nends with stop.\nlone", {"no closer ends with stop.", "lone"}},
        SplitCase{"BracketAndQuotesClose",
                  "(aside)\nhe said \u201Cgo\u201D\nit\u2019s \u00ABfin\u00BB\nplain \"q\"\nx 'y'\nwhy?\nwow!",
                  {"(aside)", "he said \u201Cgo\u201D", "it\u2019s \u00ABfin\u00BB", "plain \"q\"", "x 'y'", "why?", "wow!"}},
        SplitCase{"ColonAndCommaDoNotClose", "items:\nfirst,\nlast", {"items: first, last"}},
        SplitCase{"LineModeKeepsInnerRuns", "  a   b  \nc.", {"a   b c."}},
        SplitCase{"OnlyLineFeeds", "\n\n\n", {}},
        SplitCase{"Empty", "", {}},
        SplitCase{"BlankLinesOfSpaces", " \n \t\n", {}},
        SplitCase{"FinalLineBreak", "done.\n", {"done."}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tess::capture::accessibility
