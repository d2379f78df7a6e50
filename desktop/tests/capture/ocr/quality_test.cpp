#include "capture/ocr/quality.hpp"

#include <gtest/gtest.h>

#include "text/unicode.hpp"

namespace tess::capture::ocr {
namespace {

std::vector<capture::ocr::OcrLine> lines(std::initializer_list<const char*> texts) {
  std::vector<capture::ocr::OcrLine> out;
  for (const char* t : texts) out.push_back({t, std::nullopt});
  return out;
}

TEST(OcrQuality, WordTest) {
  const struct {
    const char* word;
    bool good;
  } cases[] = {
      {"XIV", true},
      {"mix", true},
      {"NASA", true},
      {"3.14", true},
      {"12:30", true},
      {"1990\u20132001", true},
      {"iPhone", true},
      {"a", true},
      {"I", true},
      {"(word),", true},
      {"~word", true},
      {"\u00e9t\u00e9", true},  // letters beyond ASCII count as vowels
      {"q", false},             // one letter that is no word
      {"aaa", false},
      {"AaA", false},          // three identical letters, case ignored
      {"tHiS", false},         // two capitals after the first lower-case letter
      {"angstschrei", false},  // eight consonants in a row
      {"ab1cd2ef", false},     // four letter/digit switches
      {"a1b2", false},         // letters 2 of 4 < 0.6 × 4
      {"pfft", false},         // no vowel ("y" counts as one)
      {"rhythm", true},
      {"...", false},
      {"|||", false},
      {"wo|rd", false},                      // noise inside the core
      {"abcdefghijklmnopqrstuvwxy", false},  // 25 characters
      {"abcdefghijabcdefghijabcd", true},    // 24 characters, otherwise fine
      {"MMXXIV", true},                      // Roman numeral, even at 6 characters with no lower case
      {"HELLOS", true},                      // no lower case, 6 characters: falls to the later rules
      {"BCDFGH", false},                     // ...which refuse a word without a vowel
  };
  for (const auto& c : cases) EXPECT_EQ(is_good_word(c.word), c.good) << c.word;
}

TEST(OcrQuality, RomanNumerals) {
  const struct {
    const char* core;
    bool roman;
  } cases[] = {{"XIV", true},   {"mcmxcix", true}, {"MMMM", true}, {"IX", true},     {"XL", true},
               {"IIII", false}, {"VX", false},     {"IIX", false}, {"MMMMM", false}, {"ABC", false}};
  for (const auto& c : cases) EXPECT_EQ(is_roman_numeral(text::code_points(c.core)), c.roman) << c.core;
}

TEST(OcrQuality, LegibilityTerms) {
  // All good words, no letters, mean length 1, no noise: 0.42 + 0 + 0 + 0.2.
  EXPECT_FLOAT_EQ(legibility("1 2 3 4 5"), 0.62F);
  EXPECT_GE(legibility("1 2 3 4 5"), 0.62F);
  EXPECT_EQ(legibility(""), 0.0F);
  EXPECT_EQ(legibility(" \n\t "), 0.0F);
  EXPECT_FLOAT_EQ(legibility("The reader turns the page"), 1.0F);
  EXPECT_FLOAT_EQ(noise_ratio("|||"), 1.0F);
  EXPECT_FLOAT_EQ(noise_ratio("ab cd ef g#"), 1.0F / 8.0F);
  EXPECT_FLOAT_EQ(noise_ratio("   "), 0.0F);
  // Mean word length above 8 lowers the length term: 14 letters a word gives 0.
  EXPECT_FLOAT_EQ(legibility("Abcdefghabcdef"), 0.42F + 0.24F + 0.2F);
}

TEST(OcrQuality, LineFilter) {
  // Three vertical bars are dropped by their noise; a short "12" passes; a blank line is neither.
  auto f = filter_lines(lines({"|||", "12", "   ", "The reader turns the page"}));
  EXPECT_EQ(f.text, "12\nThe reader turns the page");
  EXPECT_EQ(f.dropped_lines, 1U);
  EXPECT_EQ(f.words, 6U);
  EXPECT_FLOAT_EQ(f.quality, legibility(f.text));

  // Confidence below 0.3 drops a line before any text test; no confidence goes straight to them.
  std::vector<capture::ocr::OcrLine> conf = {
      {"A perfectly readable line", 0.29F}, {"Another readable line", std::nullopt}, {"And a third one here", 0.3F}};
  f = filter_lines(conf);
  EXPECT_EQ(f.text, "Another readable line\nAnd a third one here");
  EXPECT_EQ(f.dropped_lines, 1U);

  // Letter soup of five characters or more is judged by legibility.
  f = filter_lines(lines({"xq#zk@|~v^", "Hello there"}));
  EXPECT_EQ(f.text, "Hello there");
  EXPECT_EQ(f.dropped_lines, 1U);

  f = filter_lines({});
  EXPECT_EQ(f.text, "");
  EXPECT_EQ(f.words, 0U);
  EXPECT_EQ(f.dropped_lines, 0U);
  EXPECT_EQ(f.quality, 0.0F);
}

TEST(OcrQuality, HyphenationJoin) {
  const struct {
    std::initializer_list<const char*> in;
    const char* out;
  } cases[] = {
      {{"infor-", "mation about"}, "information about"},
      {{"infor-", "Mation"}, "infor-\nMation"},     // capital after the break: two words
      {{"1990-", "ies"}, "1990-\nies"},             // a digit before the hyphen
      {{"-", "ies"}, "-\nies"},                     // the hyphen alone
      {{"well-", "\u00e9crit"}, "well\u00e9crit"},  // lower case beyond ASCII
      {{"first line", "second line"}, "first line\nsecond line"},
      {{"ends with-"}, "ends with-"},  // the last line is kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(filter_lines(lines(c.in)).text, c.out) << c.out;
}

}  // namespace
}  // namespace tess::capture::ocr
