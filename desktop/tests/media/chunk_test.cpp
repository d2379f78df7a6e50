/*
 * Feeds lists of cues, each a text with its start and end in milliseconds, to chunk_cues and
 * compares the chunks that come back, whose times are whole seconds. The tests go from cleaning
 * one cue, through dropping words that repeat the text before them and joining with a space or a
 * line break, to closing a chunk that has grown long and folding in a short tail. Lengths are in
 * characters, not bytes, and most of the long texts come from sentence(), which builds them to an
 * exact length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/chunk.hpp"
#include "text/unicode.hpp"

namespace tess {
namespace {

using media::chunk_cues;
using media::Cue;
using media::TranscriptChunk;

std::vector<std::string> texts(const std::vector<TranscriptChunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.text);
  return out;
}

// A text of exactly n characters (n >= 2) made of five-letter words of `fill`, ending in `end`.
std::string sentence(std::size_t n, char end = '.', char fill = 'w') {
  std::string s;
  while (s.size() + 1 < n) s += (s.size() % 6 == 5) ? ' ' : fill;
  // For n = 7 the loop stops at six characters, the last of them a space. Turning it into a letter
  // keeps `end` attached to a word without changing the length.
  if (s.back() == ' ') s.back() = 'w';
  s += end;
  return s;
}

TEST(TranscriptChunking, CleansEachCue) {
  struct Case {
    const char* cue;
    const char* text;  // "" when the cue is dropped
  };
  // An unclosed "<" takes the rest of the text with it, so "a < b" leaves "a". A zero-width space
  // vanishes without splitting its word, while a run of blanks, tabs and line breaks becomes one
  // space.
  const std::vector<Case> cases = {
      {"(music)", ""},
      {"(laughs) and then (pause)", "(laughs) and then (pause)"},
      {"[Music]", ""},
      {"<c>Hello</c> <00:00:01.000>world", "Hello world"},
      {"{\\an8}Top line", "Top line"},
      {"a < b", "a"},
      {">> SPEAKER: Hi", "SPEAKER: Hi"},
      {">> >> Hi", "Hi"},
      {"  zero\xE2\x80\x8Bwidth \n  spaced\t out ", "zerowidth spaced out"},
      {"\xE2\x80\x8B", ""},
  };
  for (const auto& c : cases) {
    const auto chunks = chunk_cues({Cue{c.cue, 0, 1000}});
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(chunks.empty()) << c.cue;
    } else {
      EXPECT_EQ(texts(chunks), std::vector<std::string>{c.text}) << c.cue;
    }
  }
}

TEST(TranscriptChunking, RemovesRollingOverlap) {
  // Words match regardless of case and punctuation: "Quick, brown" repeats the tail "quick brown",
  // so the second cue adds just "fox jumps".
  const auto chunks = chunk_cues({{"the quick brown", 0, 2000},
                                  {"Quick, brown fox jumps", 1000, 3000},
                                  {"fox jumps over", 2000, 4000},
                                  {"jumps over", 3000, 5000}});  // all overlap: only the end moves
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], (TranscriptChunk{"the quick brown fox jumps over", 0, 5}));
}

TEST(TranscriptChunking, LineBreakOnlyAfterPausedSentence) {
  struct Case {
    const char* first;
    std::int64_t next_start;
    const char* joined;
  };
  // The first cue ends at 10,000 ms, so a start at 12,500 is a pause of 2,500 ms and breaks the
  // line, while 12,499 is one too short. Without a sentence end even 50 seconds give a space; a
  // closing quote or an ellipsis counts as an end.
  const std::vector<Case> cases = {
      {"It ends here.", 12'500, "It ends here.\nNew topic"},
      {"It ends here.", 12'499, "It ends here. New topic"},
      {"It ends here", 60'000, "It ends here New topic"},
      {"She said \xE2\x80\x9Cno\xE2\x80\x9D", 13'000, "She said \xE2\x80\x9Cno\xE2\x80\x9D\nNew topic"},
      {"and then\xE2\x80\xA6", 13'000, "and then\xE2\x80\xA6\nNew topic"},
  };
  for (const auto& c : cases) {
    const auto chunks = chunk_cues({{c.first, 8'000, 10'000}, {"New topic", c.next_start, c.next_start + 1000}});
    EXPECT_EQ(texts(chunks), std::vector<std::string>{c.joined}) << c.first << " " << c.next_start;
  }
}

TEST(TranscriptChunking, ClosesLongChunks) {
  // 950 characters ending in "." close at once; the next stretch is long enough to stand alone.
  const auto soft = chunk_cues({{sentence(950), 0, 1000}, {sentence(300, 'x'), 1000, 2000}});
  ASSERT_EQ(soft.size(), 2u);
  EXPECT_EQ(text::char_count(soft[0].text), 950u);

  // 1200 characters mid-sentence stay open, 1401 too; passing 1499 closes the chunk.
  const std::vector<Cue> cues = {{sentence(1200, 'x', 'a'), 0, 1000}, {sentence(200, 'y', 'b'), 1000, 2000},
                                 {sentence(250, 'z', 'c'), 2000, 3000}, {sentence(300, '.', 'd'), 3000, 4000}};
  const auto hard = chunk_cues(cues);
  ASSERT_EQ(hard.size(), 2u);
  EXPECT_EQ(text::char_count(hard[0].text), 1200u + 1 + 200u + 1 + 250u);
  EXPECT_EQ(hard[0].end_s, 3);
  EXPECT_EQ(hard[1], (TranscriptChunk{cues[3].text, 3, 4}));
}

TEST(TranscriptChunking, ShortTailJoinsThePreviousChunk) {
  // Times round down to whole seconds: 1,999 ms gives 1 and 61,001 ms gives 61.
  const auto chunks = chunk_cues({{sentence(950), 1'999, 30'000}, {sentence(150, 'x'), 40'000, 61'001}});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].start_s, 1);
  EXPECT_EQ(chunks[0].end_s, 61);
  EXPECT_EQ(text::char_count(chunks[0].text), 950u + 1 + 150u);

  // With no previous chunk to join, a short text stands as a chunk of its own.
  const auto alone = chunk_cues({{sentence(150), 1'999, 61'001}});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0], (TranscriptChunk{sentence(150), 1, 61}));
  EXPECT_TRUE(chunk_cues({}).empty());
}

TEST(TranscriptChunking, OverlapNeverReachesIntoAClosedChunk) {
  // 940 characters plus the nine of " the end." make 949 with a full stop, enough to close the
  // chunk. The repeated "the end." must then survive.
  const std::string closing = sentence(940) + " the end.";
  const auto chunks = chunk_cues({{closing, 0, 1000}, {"the end. Then more words follow here", 1000, 2000}});
  ASSERT_EQ(chunks.size(), 1u);  // the second stretch is a short tail, appended whole
  EXPECT_EQ(chunks[0].text, closing + " the end. Then more words follow here");
}

TEST(TranscriptChunking, EndNeverBeforeFirstStartAndCountsCharacters) {
  // The cue ends before it starts, so the chunk's end is raised to its start, 5 seconds.
  const auto chunks = chunk_cues({{"caf\xC3\xA9", 5'000, 1'000}});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].end_s, 5);
  // 899 two-byte characters plus "." are 900 characters: a sentence end closes the chunk.
  std::string accents;
  for (int i = 0; i < 899; ++i) accents += "\xC3\xA9";
  const auto closed = chunk_cues({{accents + ".", 0, 1000}, {sentence(300), 1000, 2000}});
  EXPECT_EQ(closed.size(), 2u);
}

}  // namespace
}  // namespace tess
