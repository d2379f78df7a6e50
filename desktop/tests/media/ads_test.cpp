#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/ads/filter.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using media::ads::block_score;
using media::ads::collapse_whitespace;
using media::ads::count_phrase;
using media::ads::filter_transcript;
using media::Cue;

const std::string kLecture = "graphs have vertices and edges and a path joins two of them";
const std::string kSponsor =
    "This video is sponsored by Brightly. Use code LEARN for 20% off, visit brightly.com today";

// One cue per text, 30 s apart, so that each text is a block of its own.
std::vector<Cue> blocks_of(const std::vector<std::string>& texts) {
  std::vector<Cue> cues;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto start = static_cast<std::int64_t>(i) * 30'000;
    cues.push_back(Cue{texts[i], start, start + 5'000});
  }
  return cues;
}

std::vector<std::string> texts_of(const std::vector<Cue>& cues) {
  std::vector<std::string> out;
  for (const auto& c : cues) out.push_back(c.text);
  return out;
}

TEST(AdvertText, NormalisesAndCountsWords) {
  EXPECT_EQ(collapse_whitespace("  Caf\xC3\x89\xC2\xB7\xC2\xB7" "Bar \t\xE2\x80\x83 \xCE\xA3\xCE\x91 "),
            "caf\xC3\xA9 bar \xCF\x83\xCE\xB1");
  EXPECT_EQ(count_phrase("it's brightly, BRIGHTLY brightly's brightly-fast", "brightly"), 2u);
  EXPECT_EQ(count_phrase("it's", "it's"), 1u);
  EXPECT_EQ(count_phrase("", "x"), 0u);
}

TEST(AdvertScore, Table) {
  struct Case {
    const char* normalized;
    bool repeated;
    int score;
  };
  const std::vector<Case> cases = {
      {"", true, 0},
      {"we will talk about graphs", false, 0},
      {"we will talk about graphs", true, 1},
      {"sign up now and use code x and try it free", false, 2},         // calls to action capped at 2
      {"this is sponsored by a thing, only $5", false, 2},              // one call to action and money
      {"go to brightlyshop dot com now", false, 2},                     // lead-in and domain
      {"go to 0123456789012345678901234567890123 dot com", false, 1},   // ending past 40 characters
      {"go to 01234567890123456789012345678901 dot com", false, 2},     // ending within 40 characters
      {"the .com boom", false, 1},
      {"example.org is not example.org/ path", false, 1},
      {"half price \xC2\xA3 \xE2\x82\xAC $ 10% off", false, 1},          // money counts once
      {"use code a, visit x.com, $5, ", true, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_score(c.normalized, c.repeated), c.score) << c.normalized;
  }
}

TEST(AdvertFilter, DropsTheSponsorBlockAndEveryCueInIt) {
  auto cues = blocks_of({kLecture, kSponsor, kLecture + " again"});
  // A second cue in the sponsor's 30 s, and one before the first cue's start (bucket 0).
  cues.insert(cues.begin() + 2, Cue{"and the sponsor read goes on", 55'000, 59'000});
  cues.push_back(Cue{"early cue", -5'000, 0});
  telemetry::ScopedCapture capture;
  const auto kept = filter_transcript(cues);
  EXPECT_EQ(texts_of(kept), (std::vector<std::string>{kLecture, kLecture + " again", "early cue"}));
  const auto lines = capture.find("dropping transcript that reads as advertising");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, telemetry::Level::Info);
  EXPECT_EQ(lines[0].fields["buckets"], 1);
  EXPECT_EQ(lines[0].fields["seconds"], 30);
}

TEST(AdvertFilter, SpreadsToNeighboursThatNearlyQualifyOrShareTheSeedsWords) {
  const std::string near = "sponsored by a friend, only $5";                      // score 2
  const std::string echo = "and brightly again for the learners";               // shares a seed word
  const std::string seed = "brightly brightly brightly brightly: use code X at $9";  // 2+1+1 = 4
  const auto cues = blocks_of({near, kLecture, near, echo, seed, near, kLecture, near});
  // From the seed: back through echo and near to the lecture (stop); forward through near to the
  // lecture (stop). The near blocks beyond the lectures stay.
  EXPECT_EQ(texts_of(filter_transcript(cues)), (std::vector<std::string>{near, kLecture, kLecture, near}));
  // A lone block of score 2 is never dropped.
  EXPECT_EQ(texts_of(filter_transcript(blocks_of({kLecture, near, kLecture}))),
            (std::vector<std::string>{kLecture, near, kLecture}));
}

TEST(AdvertFilter, RepeatedWordsAreTheBlocksOwn) {
  // "widgetly" four times and a call to action with money: 2 + 1 = 3 when the word is the block's
  // own, only 2 when it is a topic said three more times elsewhere.
  const std::string pitch = "widgetly widgetly widgetly widgetly, use code X for $9";
  EXPECT_TRUE(filter_transcript(blocks_of({kLecture, pitch, kLecture})).size() == 2u);
  EXPECT_EQ(filter_transcript(blocks_of({"widgetly widgetly in theory", pitch, "widgetly in practice"})).size(), 3u);
  // Function words and short words never count: "really" and "now" four times each.
  const std::string filler = "really really really really now now now now, use code X for $9";
  EXPECT_EQ(filter_transcript(blocks_of({kLecture, filler, kLecture})).size(), 3u);
}

TEST(AdvertFilter, LeavesOrdinaryTranscriptsAlone) {
  // A lecture about online shops names ".com" in every block: 1 point each, nothing flagged.
  const auto cues = blocks_of({"amazon.com began as a bookshop", "ebay.com ran auctions", "pets.com failed"});
  telemetry::ScopedCapture capture;
  EXPECT_EQ(filter_transcript(cues), cues);
  EXPECT_TRUE(capture.find("dropping transcript that reads as advertising").empty());
  EXPECT_TRUE(filter_transcript({}).empty());
}

TEST(AdvertFilter, SingleBlockIsJudgedByItsOwnScore) {
  // With no other block every candidate word is a repeated word.
  const std::vector<Cue> cues = {{"quizzo quizzo", 0, 1000}, {"quizzo, use code A for $5", 10'000, 11'000}};
  EXPECT_TRUE(filter_transcript(cues).empty());
  EXPECT_EQ(filter_transcript({{"quizzo quizzo quizzo", 0, 1000}}).size(), 1u);
}

}  // namespace
}  // namespace tess
