// A line of a viewer's text that holds a table's columns with nothing between them in the text:
// which lines are looked at closely, and where they are cut.
#include "platform/automation/line_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess::platform::automation {
namespace {

// A line set at 5 pixels a character, 9 pixels high, from x; from each character of `moves` (by
// index) on, the characters stand that much further right and lower.
struct Laid {
  TextLine line;
  std::vector<PlacedChar> chars;
  LineShape shape;
};

struct Move {
  std::size_t index;
  std::int64_t right;
  std::int64_t down = 0;
};

Laid lay(const std::string& text, std::int64_t x, std::vector<Move> moves = {}) {
  Laid out;
  out.line.text = text;
  std::int64_t at = x, top = 100, right = x, bottom = 109;
  std::size_t chars = 0;
  for (std::size_t b = 0; b < text.size();) {
    const auto lead = static_cast<unsigned char>(text[b]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    for (const auto& m : moves)
      if (m.index == chars) {
        at += m.right;
        top += m.down;
      }
    if (text[b] != ' ') out.chars.push_back({b, len, ElementRect{at, top, at + 5, top + 9}});
    at += 5;
    right = std::max(right, at);
    bottom = std::max(bottom, top + 9);
    b += len;
    ++chars;
  }
  out.line.rect = ElementRect{x, 100, right, bottom};
  out.shape = {chars, *out.line.rect};
  return out;
}

TEST(LineColumns, OnlyLinesWiderThanTheirTextAreLookedAt) {
  std::vector<LineShape> lines;
  for (const char* prose : {"The maximum number of open file descriptors", "The maximum stack size.",
                            "Change the current directory to the named one", "If set, the shell does not",
                            "x"})
    lines.push_back(lay(prose, 100).shape);
  lines.push_back(lay("-pThe pipe buffer size.", 100, {{2, 44}}).shape);  // a gap of about five heights
  lines.push_back(lay("errtraceSame as -E.", 100, {{8, 14}}).shape);     // of about one and a half
  lines.push_back(lay("CARD32PRIORITY", 100, {{6, 0, 11}}).shape);       // two rows in one line
  lines.push_back(lay("set -o errexit", 100, {{3, 6}}).shape);           // a wider space: under the rule
  EXPECT_EQ(lines_to_look_at(lines), (std::vector<std::size_t>{5, 6, 7}));
  EXPECT_TRUE(lines_to_look_at({}).empty());
}

TEST(LineColumns, ALineIsCutWhereItsCharactersStandApart) {
  struct Case {
    const char* name;
    Laid laid;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"an option and its meaning", lay("-pThe pipe buffer size.", 812, {{2, 44}}), {"-p", "The pipe buffer size."}},
      {"three cells", lay("412*N_GLOBSN_GLOBSCARD32", 100, {{4, 20}, {11, 30}}), {"412*", "N_GLOBS", "N_GLOBSCARD32"}},
      {"a cell going on below the next", lay("CARD32PRIORITY", 100, {{6, -30, 11}}), {"CARD32", "PRIORITY"}},
      {"a gap beside a space is the space's", lay("set -o errexit", 100, {{3, 30}}), {"set -o errexit"}},
      {"letters set close together", lay("errexit", 100, {{3, 3}}), {"errexit"}},
      {"characters of more than one byte", lay("\u00e9t\u00e9Ann\u00e9e", 100, {{3, 20}}), {"\u00e9t\u00e9", "Ann\u00e9e"}},
  };
  for (const auto& c : cases) {
    const auto parts = cut_where_apart(c.laid.line, c.laid.chars);
    std::vector<std::string> texts;
    for (const auto& p : parts) texts.push_back(p.text);
    EXPECT_EQ(texts, c.parts) << c.name;
    if (parts.size() > 1) {
      // Each part stands where its characters do.
      for (std::size_t i = 1; i < parts.size(); ++i)
        EXPECT_TRUE(parts[i].rect->left > parts[i - 1].rect->right || parts[i].rect->top >= parts[i - 1].rect->bottom)
            << c.name;
      EXPECT_EQ(parts.front().rect->left, c.laid.chars.front().rect->left) << c.name;
      EXPECT_EQ(parts.back().rect->right, c.laid.chars.back().rect->right) << c.name;
    }
  }
}

TEST(LineColumns, ALineWithACharacterNotPlacedIsKeptWhole) {
  auto laid = lay("-pThe pipe buffer size.", 812, {{2, 44}});
  laid.chars[4].rect.reset();  // the application could not place it
  ASSERT_EQ(cut_where_apart(laid.line, laid.chars).size(), 1u);
  EXPECT_EQ(cut_where_apart(laid.line, laid.chars).front(), laid.line);
}

}  // namespace
}  // namespace tess::platform::automation
