// A page's text pieces joined into its paragraphs by where they stand, on pieces as the viewers
// give them: pdf.js one element per run (glpk's reference manual in firefox-esr), evince and
// Chromium one line at a time (debian-reference in evince).

#include "capture/accessibility/text_layer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess::capture::accessibility {
namespace {

TextPiece piece(std::string text, double x, double y, double w, double h) { return {std::move(text), {x, y, w, h}}; }

std::vector<std::string> texts_of(const std::vector<TextPiece>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : paragraphs_of(rows_of(pieces))) out.push_back(p.text);
  return out;
}

struct Case {
  std::string name;
  std::vector<TextPiece> pieces;
  std::vector<std::string> paragraphs;
};

class TextLayer : public ::testing::TestWithParam<Case> {};

TEST_P(TextLayer, JoinsPiecesIntoThePagesParagraphs) { EXPECT_EQ(texts_of(GetParam().pieces), GetParam().paragraphs); }

INSTANTIATE_TEST_SUITE_P(
    Pages, TextLayer,
    ::testing::Values(
        // pdf.js, glpk.pdf page 27 in firefox-esr: a heading in three runs, a label, a synopsis
        // line, and a paragraph of five runs over two rows; the runs' spaces are runs of their own.
        Case{"PdfJsRunsOfOneSection",
             {piece("2.4.5", 370, 259, 45, 19), piece(" ", 415, 259, 7, 19),
              piece("glp get num cols | retrieve number of columns", 438, 259, 466, 19),
              piece("Synopsis", 370, 302, 78, 18), piece("int glp_get_num_cols(glp_prob *P);", 398, 333, 322, 18),
              piece("Returns", 370, 363, 73, 18), piece("The routine", 396, 394, 92, 18), piece(" ", 488, 394, 6, 18),
              piece("glp_get_num_cols", 493, 394, 152, 18), piece(" ", 645, 394, 10, 18),
              piece("returns the current number of columns in the speci ed problem", 650, 394, 492, 18),
              piece("object.", 370, 416, 53, 18)},
             {"2.4.5 glp get num cols | retrieve number of columns", "Synopsis", "int glp_get_num_cols(glp_prob *P);",
              "Returns", "The routine glp_get_num_cols returns the current number of columns in the speci ed problem object."}},
        // Runs given out of reading order, and a word broken over two rows by a hyphen.
        Case{"RunsOutOfOrderAndAHyphenatedWord",
             {piece("\"sense\" of the ob-", 999, 100, 143, 18), piece("returns the direction flag (i.e.", 650, 100, 340, 18),
              piece("The routine", 396, 100, 240, 18), piece("jective function):", 370, 122, 133, 18)},
             {"The routine returns the direction flag (i.e. \"sense\" of the objective function):"}},
        // evince, debian-reference page 40: its lines in the page's text order, the running head
        // and the page number on one row, a section number beside its title, an admonition's title
        // over its text, and body rows one after another.
        Case{"EvinceLinesOfOnePage",
             {piece("Debian Reference", 133, 132, 151, 19), piece("2.1.4", 133, 222, 56, 24),
              piece("40 / 233", 1132, 131, 76, 20), piece("Debian archive basics", 214, 222, 265, 24),
              piece("Let's look into the Debian archive from a system user's perspective.", 133, 276, 571, 19),
              piece("Tip", 152, 331, 31, 20),
              piece("Official policy of the Debian archive is defined at Debian Policy Manual, Chapter 2 -", 152, 357,
                    967, 20),
              piece("The Debian Archive.", 152, 379, 180, 20)},
             {"Debian Reference 40 / 233", "2.1.4 Debian archive basics",
              "Let's look into the Debian archive from a system user's perspective.", "Tip",
              "Official policy of the Debian archive is defined at Debian Policy Manual, Chapter 2 - The Debian Archive."}},
        // A list: each bullet opens an item; a wrapped item goes on over its next row.
        Case{"BulletsOpenItems",
             {piece("\u2022 Debian is 100% free software because of the following reasons, which are", 133, 300, 900, 19),
              piece("listed in the social contract.", 150, 322, 300, 19),
              piece("\u2022 Debian is committed to keep its system free.", 133, 344, 500, 19)},
             {"\u2022 Debian is 100% free software because of the following reasons, which are listed in the social "
              "contract.",
              "\u2022 Debian is committed to keep its system free."}},
        // Chromium's lines of a text set without gaps: a sentence's end and an indented row open
        // the next paragraph.
        Case{"IndentedParagraphsWithoutGaps",
             {piece("The shell reads its input from a file, from a string supplied as an argument to", 100, 100, 800,
                    16),
              piece("the -c option, or from the terminal.", 100, 117, 780, 16),
              piece("Next, the shell breaks the input into words and operators, obeying the quoting", 130, 134, 770,
                    16),
              piece("rules described in the manual.", 100, 151, 300, 16)},
             {"The shell reads its input from a file, from a string supplied as an argument to the -c option, or from "
              "the terminal.",
              "Next, the shell breaks the input into words and operators, obeying the quoting rules described in the "
              "manual."}},
        // A superscript on its row stays in it; pieces without text or without height are none.
        Case{"SuperscriptAndEmptyPieces",
             {piece("The area is 4 m", 100, 100, 150, 18), piece("2", 250, 96, 6, 10), piece(".", 256, 100, 4, 18),
              piece("", 300, 100, 10, 18), piece("lost", 300, 200, 40, 0)},
             {"The area is 4 m2."}}),
    [](const auto& info) { return info.param.name; });

TEST(TextLayerRows, TellTheirTextHeightAndRectangle) {
  const auto rows = rows_of({piece("2.1.4", 133, 222, 56, 24), piece(" ", 189, 220, 25, 30),
                             piece("Debian archive basics", 214, 222, 265, 24)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].height, 24);  // white space does not make the text taller
  EXPECT_EQ(rows[0].rect, (ScreenRect{133, 220, 346, 30}));
}

}  // namespace
}  // namespace tess::capture::accessibility
