/*
 * Feeds recognised lines with hand-made positions through strip() and checks which texts survive.
 * The table replays one or more reads through a single RunningHeads object, so what an earlier
 * read taught it can affect a later one, and only the last read's result is compared. Separate
 * tests cover the key by which heads are matched and forget(), which clears what was learned.
 */
#include "capture/ocr/running_heads.hpp"

#include <gtest/gtest.h>

namespace tess::capture::ocr {
namespace {

// A recognised line 10 pixels high whose top is at `top`, on a document's sheet `sheet`.
OcrLine at(std::string text, std::int32_t top, std::uint32_t sheet = 0, std::int32_t left = 50) {
  return {std::move(text), std::nullopt, LineBox{left, top, left + 400, top + 10}, sheet, true};
}

// The same line in a window (or capture area) read whole, where no sheet was found.
OcrLine in_window(std::string text, std::int32_t top) {
  OcrLine l = at(std::move(text), top);
  // The box is the same as on a sheet, so the flag alone decides that a row set apart at the edge
  // is kept here.
  l.on_sheet = false;
  return l;
}

std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// 130 characters are too many for a head. The case that uses it leaves 30 pixels below the row, a
// gap that marks a shorter row as a head.
const std::string kLong(130, 'x');

TEST(RunningHeads, KeyFoldsNumbersCaseAndPunctuation) {
  EXPECT_EQ(running_head_key("Chapter 3: Utilities"), "chapter#utilities");
  // A run of digits becomes one #, and case, blanks and punctuation go, so both sides give
  // page#of# although the numbers differ.
  EXPECT_EQ(running_head_key("Page 12 of 30"), running_head_key("page 13 of 31."));
  EXPECT_EQ(running_head_key(" ~ |"), "");
}

// Each case: reads of one window stay, in order; what the last read keeps.
TEST(RunningHeads, EdgesRepeatsAndMemory) {
  // Rows are 10 pixels high, so tops of 55 and 70 leave a gap of 5, ordinary line spacing. A head
  // at 0 with the next row at 40 leaves 30, which sets it apart.
  const struct {
    const char* name;
    std::vector<std::vector<OcrLine>> reads;
    std::vector<std::string> kept;
  } cases[] = {
      {"head and foot set apart at the sheet's edges",
       {{at("Chapter 3: Utilities", 0), at("7", 0, 0, 600), at("3.3 Invoking it", 40), at("body one", 55),
         at("body two", 70), at("GNU Bash 5.2 2022 September 19", 110)}},
       {"3.3 Invoking it", "body one", "body two"}},
      {"a heading that starts a page keeps its place",
       {{at("4 Function reference", 0), at("4.1 Schema functions", 15), at("body", 30), at("more body", 45)}},
       {"4 Function reference", "4.1 Schema functions", "body", "more body"}},
      {"two rows say nothing of a page: both kept",
       {{at("A title", 0), at("the only line", 40)}},
       {"A title", "the only line"}},
      {"a long row is never a head", {{at(kLong, 0), at("body", 40), at("body", 55)}}, {kLong, "body", "body"}},
      {"two pages in one view: the second head is known at once",
       {{at("Chapter 3: Utilities 7", 0), at("end of page seven", 40), at("still seven", 55),
         at("Chapter 3: Utilities 8", 100), at("page eight", 140), at("more of eight", 155)}},
       {"end of page seven", "still seven", "page eight", "more of eight"}},
      {"a head once found is known where its sheet's edge is out of view",
       {{at("BASH(1) General Commands Manual", 0), at("body", 40), at("body", 55), at("body", 70)},
        {at("the end of a page", 0), at("and its last line", 15), at("BASH(1) General Commands Manual", 60),
         at("the next page", 100), at("goes on", 115)}},
       {"the end of a page", "and its last line", "the next page", "goes on"}},
      {"a heading set apart inside a page is kept",
       {{at("body", 0), at("body again", 15), at("Special Parameters", 50), at("text", 90), at("more text", 105)}},
       {"body", "body again", "Special Parameters", "text", "more text"}},
      {"each sheet has its own edges",
       {{at("last lines of a page", 0, 0), at("its end", 15), at("Shared MIME-info Database", 100, 1),
         at("next page", 140, 1), at("goes on", 155, 1)}},
       {"last lines of a page", "its end", "next page", "goes on"}},
      {"outside a document's sheets an edge is no sign: a slide's title in a capture area stays",
       {{in_window("Tides of the North Sea", 0), in_window("The tides follow the moon", 40),
         in_window("twice a day", 55), in_window("Footnote", 100)}},
       {"Tides of the North Sea", "The tides follow the moon", "twice a day", "Footnote"}},
      {"lines without a box are kept as they are",
       {{{"Chapter 3: Utilities", std::nullopt, std::nullopt, 0}, {"body", std::nullopt, std::nullopt, 0}}},
       {"Chapter 3: Utilities", "body"}},
  };
  for (const auto& c : cases) {
    // A new object for each case, or a head learned in one case would be removed in the next.
    RunningHeads heads;
    std::vector<OcrLine> kept;
    for (const auto& read : c.reads) kept = heads.strip(read);
    EXPECT_EQ(texts(kept), c.kept) << c.name;
  }
}

TEST(RunningHeads, ForgettingStartsAnotherWindowAfresh) {
  RunningHeads heads;
  heads.strip({at("BASH(1) General Commands Manual", 0), at("body", 40), at("body", 55), at("body", 70)});
  // The head stands in mid-sheet, 35 pixels below one page and 30 above the next. Its position
  // alone does not mark it; only the memory of the first read does.
  const std::vector<OcrLine> boundary = {at("end", 0), at("more", 15), at("BASH(1) General Commands Manual", 60),
                                         at("next", 100), at("goes on", 115)};
  // Five rows go in and the known head is dropped. After forget() the same five rows all stay.
  EXPECT_EQ(heads.strip(boundary).size(), 4U);
  heads.forget();
  EXPECT_EQ(heads.strip(boundary).size(), 5U);
}

}  // namespace
}  // namespace tess::capture::ocr
