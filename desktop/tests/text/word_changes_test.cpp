// Neighbouring paragraphs of real manuals against paragraphs recognised twice: the first differ in
// words that matter and are both kept, the second are one paragraph read again.

#include "text/word_changes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/similarity.hpp"

namespace tess::text {
namespace {

struct Pair {
  std::string name;
  std::string stored;
  std::string read;  // the new read, saved after `stored`
  bool differs;
};

// glpk's reference manual, two API sections apart by a few words.
const std::string kRowLb =
    "The routine glp_get_row_lb returns the lower bound of i-th row, i.e. the lower bound of corresponding "
    "auxiliary variable. However, if the row has no lower bound, the routine returns -DBL_MAX.";
const std::string kRowUb =
    "The routine glp_get_row_ub returns the upper bound of i-th row, i.e. the upper bound of corresponding "
    "auxiliary variable. However, if the row has no upper bound, the routine returns +DBL_MAX.";
const std::string kRowName =
    "The routine glp_get_row_name returns a pointer to an internal buffer, which contains a symbolic name "
    "assigned to i-th row. However, if the row has no assigned name, the routine returns NULL.";
const std::string kColName =
    "The routine glp_get_col_name returns a pointer to an internal buffer, which contains a symbolic name "
    "assigned to j-th column. However, if the column has no assigned name, the routine returns NULL.";
const std::string kSection9 = "2.4.9 glp_get_row_lb — retrieve row lower bound. Synopsis: double glp_get_row_lb(glp_prob *P, int i);";
const std::string kSection10 = "2.4.10 glp_get_row_lb — retrieve row lower bound. Synopsis: double glp_get_row_lb(glp_prob *P, int i);";
const std::string kLimit =
    "If the parameter tm_lim is set, the search is stopped after 6000 milliseconds and the best integer "
    "feasible solution found so far is reported to the caller.";
const std::string kLimit2 =
    "If the parameter tm_lim is set, the search is stopped after 8000 milliseconds and the best integer "
    "feasible solution found so far is reported to the caller.";
// bash's manual: the same sentence with one word another.
const std::string kEnable =
    "If the -e option is given, the builtin is enabled for the current shell and the interpretation of "
    "backslash escapes in its arguments follows the rules given above.";
const std::string kDisable =
    "If the -e option is given, the builtin is disabled for the current shell and the interpretation of "
    "backslash escapes in its arguments follows the rules given above.";

class WordsThatMatter : public ::testing::TestWithParam<Pair> {};

TEST_P(WordsThatMatter, TellNeighboursFromReReads) {
  const auto& p = GetParam();
  EXPECT_EQ(differs_in_words_that_matter(p.stored, p.read), p.differs);
  // Through the near-duplicate test: a re-read matches the stored paragraph, a neighbour never,
  // however alike the two are by edit distance.
  const std::string_view candidates[] = {p.stored};
  EXPECT_EQ(find_near_duplicate_index(p.read, candidates).has_value(), !p.differs);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, WordsThatMatter,
    ::testing::Values(
        // Neighbours: alike by edit distance (all above the 0.9 similarity), different in words.
        Pair{"UpperForLowerAndUbForLb", kRowLb, kRowUb, true},
        Pair{"ColumnForRow", kRowName, kColName, true},
        Pair{"AnotherSectionNumber", kSection9, kSection10, true},
        Pair{"AnotherNumberInTheText", kLimit, kLimit2, true},
        Pair{"OneWordAnother", kEnable, kDisable, true},
        // Re-reads: what recognition does to the same lines read again.
        Pair{"LookalikeLettersAndDigits",
             kRowLb,
             "The routine gIp_get_row_Ib returns the Iower bound of i-th r0w, i.e. the lower bound of correspondirg "
             "auxiliary variable. However, if the row has no lower bound, the routine returns -DBL_MAX.",
             false},
        Pair{"RnForMAndALigature",
             "The format of the model file is described in the modern GMPL manual; the file may be written by "
             "any text editor.",
             "The forrnat of the model ﬁle is described in the rnodern GMPL manual; the file may be written by "
             "any text editor.",
             false},
        Pair{"SpacesPunctuationAndAHyphenatedBreak",
             kRowName,
             "The routine glp_get_row_name returns a pointer to an inter- nal buffer , which contains a symbolic "
             "name assigned to i-th row.However, if the row has no assigned name, the routine returns NULL",
             false},
        // glpk's page 29 recognised at 100 and at 130 dpi, as the engine reads a page shown at two
        // zooms: lookalikes ("rontine", "nun"), a letter for an "m" in a long word.
        Pair{"RecognisedAtTwoScales",
             "The routine glp_get_num_nz returns the number of non-zero elements in the constraint matrix of the "
             "specified problem object.",
             "The rontine glp_get_nun_nz returns the number of non-zero elements in the constraint matrix of the "
             "specified problem object.",
             false},
        Pair{"RecognisedAtTwoScalesWithBrackets",
             "The routine glp_get_col_ub returns the upper bound of j-th column, i.e. the upper bound of corresponding "
             "structural variable. However, if the column has no upper bound, the routine returns +DBL_MAX.",
             "\u2018The routine glp_get_col_ub retumns the upper bound of j-th column, i.e. the upper bound of "
             "corresponding structural variable. However, if the column has no upper bound, the routine returns +DBL_MAX.",
             false},
        // The paragraph read again with its last words out of view: nothing is lost by matching.
        Pair{"TheSameLinesCutEarlier", kColName,
             "The routine glp_get_col_name returns a pointer to an internal buffer, which contains a symbolic name "
             "assigned to j-th column. However, if the column has no assigned name, the routine returns",
             false},
        // The other way round the new read brings words the stored one lacks: it is stored too.
        Pair{"ALongerReadOfAStoredCut",
             "The routine glp_get_col_name returns a pointer to an internal buffer, which contains a symbolic name "
             "assigned to j-th column. However, if the column has no assigned name, the routine returns",
             kColName, true},
        Pair{"EqualTexts", kRowUb, kRowUb, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tess::text
