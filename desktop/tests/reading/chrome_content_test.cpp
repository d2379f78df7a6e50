// The chrome filter and the content-block predicates and scoring.

#include <gtest/gtest.h>

#include <cmath>

#include "reading/chrome.hpp"
#include "capture/accessibility/content.hpp"

namespace tess {
namespace {

using capture::accessibility::BlockFrame;
using capture::accessibility::BlockKind;
using capture::accessibility::Landmark;
using capture::accessibility::TextBlock;
using capture::accessibility::ExtractMode;

// Builds a block with no frame, since tests that need one set it afterwards. `link_chars` is
// stored as given and may exceed the text length, which the clamping check on `link_density`
// relies on.
TextBlock block(std::string text, std::optional<Landmark> landmark = std::nullopt, std::uint64_t link_chars = 0,
                BlockKind kind = BlockKind::Paragraph) {
  TextBlock b;
  b.text = std::move(text);
  b.landmark = landmark;
  b.link_chars = link_chars;
  b.kind = kind;
  return b;
}

TEST(Chrome, ShortBlocksAndKeys) {
  EXPECT_TRUE(reading::is_short_block(std::string(120, 'x')));
  EXPECT_FALSE(reading::is_short_block(std::string(121, 'x')));
  // Surrounding whitespace is trimmed before counting, so these 123 characters still measure 120,
  // the longest length that counts as short.
  EXPECT_TRUE(reading::is_short_block("  " + std::string(120, 'x') + "\n"));
  EXPECT_TRUE(reading::is_short_block(std::string(60, 'x') + std::string(60, '\xe9')));  // 120 characters
  // Blank text is not a short block, which fits the blank case in the next test passing the
  // filter.
  EXPECT_FALSE(reading::is_short_block(" \t "));

  // Keys are trimmed, lower-cased beyond ASCII and have whitespace runs collapsed. A run of digits
  // becomes one `#`, so "2.0.1" keeps its dots and gives three marks, while the `#` already
  // standing before 42 merges with the number's mark instead of doubling it.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {" Home \t\n", "home"},
      {"Chapter 3 \u2013 Page 45", "chapter # \u2013 page #"},
      {"Version 2.0.1", "version #.#.#"},
      {"Page 12 of 30", "page # of #"},
      {"Issue #42", "issue #"},
      {"\u00c9TAPE  \u0130", "\u00e9tape i\u0307"},
      {"Total \u0663\u0664", "total \u0663\u0664"},  // only ASCII digits fold
  };
  for (const auto& [text, key] : keys) EXPECT_EQ(reading::chrome_key(text), key) << text;
}

TEST(Chrome, RecurringShortBlocksAreDropped) {
  reading::ChromeTable table;
  // The first number is how many cycles the text recurred in, and the flag says whether it was
  // seen in the top or bottom band. Entries are stored under the folded key, so "Page 3 of 30"
  // finds this one.
  table["page # of #"] = {3, 5, false};
  table["home"] = {2, 5, false};
  table["share"] = {2, 5, true};
  const auto at = [](std::string text, std::optional<BlockFrame> frame) {
    auto b = block(std::move(text));
    b.frame = frame;
    return b;
  };
  const std::string long_text(121, 'p');
  // Nine cycles and a band sighting would each be enough to drop a short block, so length alone
  // lets this one through.
  table[reading::chrome_key(long_text)] = {9, 5, true};
  // The bool is true when the block passes. "Home" has two cycles, too few by themselves: it is
  // dropped at a top of 0.05 or 0.9 but kept at 0.5 or without a frame.
  const std::vector<std::pair<TextBlock, bool>> cases = {
      {at("Page 3 of 30", std::nullopt), false},                         // three cycles
      {at("Home", std::nullopt), true},                                  // two cycles, no band
      {at("Home", BlockFrame{0, 0.5f, 1, 0.05f}), true},
      {at("Home", BlockFrame{0, 0.05f, 1, 0.02f}), false},               // top band
      {at("Home", BlockFrame{0, 0.9f, 1, 0.03f}), false},                // bottom band
      {at("Share", std::nullopt), false},                                // entry seen in the band
      {at("Unseen", BlockFrame{0, 0, 1, 0.01f}), true},
      {at(long_text, std::nullopt), true},                               // long blocks always pass
      {at("   ", std::nullopt), true},
  };
  std::vector<TextBlock> input;
  std::vector<TextBlock> expected;
  for (const auto& [b, passes] : cases) {
    input.push_back(b);
    if (passes) expected.push_back(b);
    // Each block is first filtered alone, then all of them together below. Equal outcomes show
    // that a verdict does not depend on the neighbours and that the survivors keep their order.
    EXPECT_EQ(reading::drop_recurring_chrome(std::span(&b, 1), table).size(), passes ? 1u : 0u) << b.text;
  }
  EXPECT_EQ(reading::drop_recurring_chrome(input, table), expected);
  EXPECT_EQ(reading::drop_recurring_chrome(input, {}), input);
}

TEST(ContentPredicates, ProseCandidateTextsAndOverlap) {
  // The link share must stay below 0.6 for a paragraph to be prose: 59 of 100 characters pass and
  // 60 do not. The heading below passes with all 14 of its characters linked.
  EXPECT_TRUE(capture::accessibility::is_prose(block(std::string(100, 'a'), {}, 59)));
  EXPECT_FALSE(capture::accessibility::is_prose(block(std::string(100, 'a'), {}, 60)));
  EXPECT_TRUE(capture::accessibility::is_prose(block("Linked heading", {}, 14, BlockKind::Heading)));
  EXPECT_TRUE(capture::accessibility::is_prose(block("")));
  // 150 link characters in a text of 100 would give 1.5; the density is capped at 1.
  EXPECT_EQ(capture::accessibility::link_density(block(std::string(100, 'a'), {}, 150)), 1.0f);

  // The second argument says whether the page has a primary landmark. If it does, unmarked text
  // stops being a candidate; Navigation is refused even without one, and blank text is refused
  // even inside an Article.
  EXPECT_TRUE(capture::accessibility::is_candidate(block("x"), false));
  EXPECT_FALSE(capture::accessibility::is_candidate(block("x"), true));
  EXPECT_TRUE(capture::accessibility::is_candidate(block("x", Landmark::Main), true));
  EXPECT_FALSE(capture::accessibility::is_candidate(block("x", Landmark::Navigation), false));
  EXPECT_FALSE(capture::accessibility::is_candidate(block(" \n", Landmark::Article), true));

  const std::vector<TextBlock> blocks = {block(" a "), block("  "), block("b\n")};
  EXPECT_EQ(capture::accessibility::collect_texts(blocks), (std::vector<std::string>{"a", "b"}));

  // Frames are left, top, width and height, so this region runs from 0.2 to 0.8 both ways. The
  // fraction is taken of the first frame's own area: a frame from 0.1 to 0.3 has its right half
  // inside, hence 0.5.
  const BlockFrame region{0.2f, 0.2f, 0.6f, 0.6f};
  EXPECT_FLOAT_EQ(capture::accessibility::overlap_fraction({0.3f, 0.3f, 0.1f, 0.1f}, region), 1.0f);
  EXPECT_FLOAT_EQ(capture::accessibility::overlap_fraction({0.1f, 0.3f, 0.2f, 0.1f}, region), 0.5f);
  EXPECT_EQ(capture::accessibility::overlap_fraction({0.8f, 0.3f, 0.1f, 0.1f}, region), 0.0f);  // touching edge
  EXPECT_EQ(capture::accessibility::overlap_fraction({0.3f, 0.3f, 0.1f, 0.0f}, region), 0.0f);  // no height
  // A NaN bound gives way to the frame's own.
  EXPECT_FLOAT_EQ(capture::accessibility::overlap_fraction({0.3f, 0.3f, 0.1f, 0.1f}, {NAN, NAN, NAN, NAN}), 1.0f);
}

// A prose paragraph of n characters with a few punctuation marks.
std::string prose(std::size_t n) {
  // The opening sentence has 34 characters, two commas and one full stop. Callers use a larger n,
  // so the text ends in `w` and trimming cannot change its length. The same n gives the same
  // string, which lets a test rebuild its expected paragraph.
  std::string s = "Tides rise, fall, and rise again. ";
  while (s.size() < n) s += 'w';
  s.resize(n);
  return s;
}

TEST(ContentScoring, MainLandmarkIgnoresBlocksOutsideIt) {
  const std::vector<TextBlock> blocks = {
      block(prose(400)),                                 // outside any landmark
      block("Menu entries", Landmark::Navigation),
      block(prose(250), Landmark::Main),
      block("Footer", Landmark::ContentInfo),
  };
  const auto r = capture::accessibility::score_blocks(blocks, ExtractMode::Auto);
  EXPECT_EQ(r.paragraphs, std::vector<std::string>{prose(250)});
  EXPECT_EQ(r.text, prose(250));
  EXPECT_EQ(r.kept_chars, 250u);
  // The totals cover the whole page, 668 characters, whatever was kept. No block here has link
  // characters, so the prose count is the same number.
  EXPECT_EQ(r.total_chars, 400u + 12 + 250 + 6);
  EXPECT_EQ(r.prose_chars, r.total_chars);
  EXPECT_TRUE(r.had_primary_landmark);

  const auto all = capture::accessibility::score_blocks(blocks, ExtractMode::Everything);
  EXPECT_EQ(all.paragraphs.size(), 4u);
  EXPECT_EQ(all.kept_chars, all.total_chars);
}

TEST(ContentScoring, WithoutPrimaryLandmarkUnmarkedBlocksCompete) {
  const std::vector<TextBlock> blocks = {block(prose(300), Landmark::Navigation), block("Short."),
                                         block(prose(200)), block(prose(300), Landmark::Banner)};
  const auto r = capture::accessibility::score_blocks(blocks, ExtractMode::Auto);
  // The unmarked 200 characters win over the longer navigation and banner texts, and "Short." just
  // before them joins the span in page order.
  EXPECT_EQ(r.paragraphs, (std::vector<std::string>{"Short.", prose(200)}));
  EXPECT_FALSE(r.had_primary_landmark);
}

TEST(ContentScoring, NothingIsKeptBelowTheThreshold) {
  // A lone heading scores 0; a link-heavy best candidate is never kept itself.
  EXPECT_TRUE(capture::accessibility::score_blocks(std::vector{block("Heading", Landmark::Main, 0, BlockKind::Heading)},
                                    ExtractMode::Auto)
                  .paragraphs.empty());
  // 200 link characters out of 310 is a density of about 0.65, above the 0.6 limit for prose,
  // however much punctuation the ten added stops bring.
  const auto linky = capture::accessibility::score_blocks(std::vector{block(prose(300) + "..........", {}, 200)}, ExtractMode::Auto);
  EXPECT_TRUE(linky.paragraphs.empty());
  EXPECT_EQ(linky.kept_chars, 0u);
  EXPECT_EQ(capture::accessibility::score_blocks({}, ExtractMode::Auto), capture::accessibility::Extraction{});
}

TEST(ContentScoring, ScoreOfAMainParagraph) {
  // (4 commas + 2 stops + 1 + 2.5) x 1.5 = 14.25: the best of these, so the span starts there.
  std::string text = "a,b,c,d,e.f.";
  // The filler has no punctuation, so the text reaches 250 characters with its 4 commas and 2
  // stops unchanged.
  text += std::string(250 - text.size(), 'x');
  const std::vector<TextBlock> blocks = {block(std::string(150, 'y') + ".", Landmark::Main), block(text, Landmark::Main)};
  const auto r = capture::accessibility::score_blocks(blocks, ExtractMode::Auto);
  EXPECT_EQ(r.paragraphs.size(), 2u);  // the weaker prose before it joins the span
}

TEST(ContentScoring, SpanCrossesLinkListsOnlyTowardsEnoughProse) {
  const auto link_list = block(std::string(40, 'l'), Landmark::Main, 40);
  // The first block has to stay the best one for the walk to run forward over the seven lists. The
  // sixteen later blocks are tested by their sum, not one by one.
  const auto page = [&](std::size_t later_prose_each) {
    std::vector<TextBlock> blocks = {block(prose(500), Landmark::Main)};
    for (int i = 0; i < 7; ++i) blocks.push_back(link_list);
    for (int i = 0; i < 16; ++i) blocks.push_back(block(std::string(later_prose_each, 'q'), Landmark::Main));
    return blocks;
  };
  // 17 is the first block plus the sixteen later ones: the link lists that were crossed are not
  // kept themselves.
  EXPECT_EQ(capture::accessibility::score_blocks(page(26), ExtractMode::Auto).paragraphs.size(), 17u);  // 416 > 399
  EXPECT_EQ(capture::accessibility::score_blocks(page(24), ExtractMode::Auto).paragraphs.size(), 1u);   // 384
  // Before the best block, six link lists are crossed and a seventh stops the walk, unless the
  // longer run is a contents list: titled (a manual's first screen: its title, then a contents
  // list longer than the screen) or below enough prose (a chapter's contents list below the text
  // before the chapter).
  struct Before {
    TextBlock earlier;
    int lists;
    // Counts the closing 500-character block too, so 1 means the walk stopped before reaching
    // `earlier`, and 2 that it got there.
    std::size_t kept;
  };
  const auto title = block("Chapter 12. Programming", Landmark::Main, 0, BlockKind::Heading);
  // The pairs sit on the two limits: six lists against seven, and 400 characters of earlier prose
  // against 399 when 40 lists lie between.
  for (const auto& [earlier, lists, kept] : std::vector<Before>{{block("Earlier.", Landmark::Main), 6, 2},
                                                                {block("Earlier.", Landmark::Main), 7, 1},
                                                                {title, 40, 2},
                                                                {block(std::string(400, 'e'), Landmark::Main), 40, 2},
                                                                {block(std::string(399, 'e'), Landmark::Main), 40, 1}}) {
    std::vector<TextBlock> blocks = {earlier};
    for (int i = 0; i < lists; ++i) blocks.push_back(link_list);
    blocks.push_back(block(prose(500), Landmark::Main));
    EXPECT_EQ(capture::accessibility::score_blocks(blocks, ExtractMode::Auto).paragraphs.size(), kept)
        << earlier.text.substr(0, 20) << ", " << lists;
  }
}

TEST(ContentScoring, ProseOutsideTheCandidatesStillCounts) {
  const std::vector<TextBlock> blocks = {block(prose(600), Landmark::Complementary), block("Tiny.", Landmark::Main)};
  const auto r = capture::accessibility::score_blocks(blocks, ExtractMode::Auto);
  // Main exists, so the 600 characters beside it are no candidate, and "Tiny." is too weak to be
  // kept. The prose count still takes in both, 600 + 5.
  EXPECT_EQ(r.prose_chars, 605u);
  EXPECT_EQ(r.kept_chars, 0u);
}

}  // namespace
}  // namespace tess
