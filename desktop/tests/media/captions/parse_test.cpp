#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "media/ads/filter.hpp"
#include "media/captions/parse.hpp"
#include "media/chunk.hpp"

namespace tess {
namespace {

using media::captions::parse_captions;
using media::captions::parse_timestamp;
using media::Cue;

TEST(CaptionTimestamp, Forms) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"00:01.5", 1500},
      {"0:00:01,500", 1500},
      {"00:00:01.500", 1500},
      {"0:00:01.50", 1500},
      {"  01:02:03.004 ", 3'723'004},
      {"0:75", 75'000},          // no range limit on a piece
      {"1:00.05", 60'050},       // "05" is 50 ms
      {"0:01.1234", 1'123},      // only three digits count
      {"0:01.x9", 1'900},        // other characters of the fraction are skipped
      {"0:01.", 1'000},          // a fraction without digits counts 0
      {"+1:-30", 30'000},        // signed pieces
      {"1", std::nullopt},       // one piece
      {"1:2:3:4", std::nullopt}, // four pieces
      {"a:01", std::nullopt},
      {"0: 01", std::nullopt},   // no spaces inside a piece
      {"0:+-1", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999:00", std::nullopt},   // a piece beyond 64 bits
      {"9223372036854775807:00:00", std::nullopt}, // a total beyond 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp(c.text), c.ms) << c.text;
}

TEST(CaptionParse, Srt) {
  const auto cues = parse_captions(
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nFirst line\r\nsecond line\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:04,000\r\n   \r\n\r\n"  // blank text: no cue
      "3\r\n00:00:05,000 --> 00:00:06,000\r\nA --> B\r\n");
  const std::vector<Cue> expected = {{"First line\nsecond line", 1000, 2500}, {"A --> B", 5000, 6000}};
  EXPECT_EQ(cues, expected);
}

TEST(CaptionParse, WebVtt) {
  const std::string lf =
      "\xEF\xBB\xBF\xEF\xBB\xBF  WEBVTT - lecture\n\nNOTE a comment\nspanning lines\n\n"
      "STYLE\n::cue { color: red }\n\n"
      "intro\n00:01.000 --> 00:02.000 align:start position:10%\n<v Ann>Hello</v> there \n\n"
      "00:02.000 --> 00:xx.000\nbroken end, no cue\n\n"
      "00:03.000 --> bad\n00:04.000 --> 00:05.000\nsecond timing line wins\n";
  const std::vector<Cue> expected = {{"<v Ann>Hello</v> there ", 1000, 2000},
                                     {"second timing line wins", 4000, 5000}};
  EXPECT_EQ(parse_captions(lf), expected);
  std::string cr = lf;
  for (auto& c : cr) {
    if (c == '\n') c = '\r';
  }
  EXPECT_EQ(parse_captions(cr), expected);
}

TEST(CaptionParse, XmlTimedText) {
  const auto cues = parse_captions(
      "<?xml version=\"1.0\"?><transcript>"
      "<text start=\"1.2345\" dur=\"2\">Tom &amp;amp; Jerry</text>"
      "<text start=\"4\">&amp;amp;amp;amp;lt; &#x41;&#66;&apos;&nbsp;&quot;&gt;</text>"
      "<text start=\"x\" dur=\"1.5\">&bogus; &#xD800; &#1114112; & no semi &amp</text>"
      "<text start=\"7\" dur=\"1\">  &#32;  </text>"  // decodes to blank: no cue
      "<text start=\"8\" dur=\"1\">&amp;&#59;</text>"
      "<text start=\"9\">unterminated");
  const std::vector<Cue> expected = {
      {"Tom & Jerry", 1234, 3234},
      {"&amp;lt; AB' \">", 4000, 4000},  // three passes leave one level of escaping
      {"&bogus; &#xD800; &#1114112; & no semi &amp", 0, 1500},
      {"&;", 8000, 9000},
  };
  EXPECT_EQ(cues, expected);
}

TEST(CaptionParse, XmlTimesSaturate) {
  const auto cues = parse_captions("<text start=\"1e300\" dur=\"nan\">a</text><text start=\"-1e300\">b</text>");
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].start_ms, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(cues[0].end_ms, 0);  // start + NaN is not a number
  EXPECT_EQ(cues[1].start_ms, std::numeric_limits<std::int64_t>::min());
}

TEST(CaptionParse, Json3) {
  const auto cues = parse_captions(R"({"wireMagic":"pb3","events":[
      {"tStartMs":0,"dDurationMs":5000,"id":1},
      {"tStartMs":1000,"dDurationMs":0,"segs":[{"utf8":"Hello"},{"utf8":" world","tOffsetMs":300}]},
      {"tStartMs":2000,"dDurationMs":1500,"segs":[{"utf8":"\n"}]},
      {"tStartMs":3000,"dDurationMs":-5,"segs":[{"utf8":"neg"}]},
      {"segs":[{"acAsrConf":0}]},
      {"tStartMs":9223372036854775807,"dDurationMs":10,"segs":[{"utf8":"end"}]}]})");
  const std::vector<Cue> expected = {
      {"Hello world", 1000, 1000},
      {"neg", 3000, 3000},
      {"end", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
  };
  EXPECT_EQ(cues, expected);
}

TEST(CaptionParse, Json3FailureEmptiesTheWholeResult) {
  for (const char* doc : {
           R"({"events":[{"tStartMs":0,"segs":[{"utf8":"ok"}]},{"tStartMs":1.5,"segs":[{"utf8":"x"}]}]})",
           R"({"events":[{"tStartMs":0,"segs":[{"utf8":"ok"}]},{"dDurationMs":"1"}]})",
           R"({"events":[{"tStartMs":0,"segs":[{"utf8":"ok"}]}]} trailing)",
           R"({"events":[{"tStartMs":0,"segs":[{"utf8":"ok"}]}],"events":[]})",
       }) {
    EXPECT_TRUE(parse_captions(doc).empty()) << doc;
  }
}

TEST(CaptionParse, Ass) {
  const auto cues = parse_captions(
      "[Script Info]\r\nTitle: t\r\n\r\n[V4+ Styles]\r\nFormat: Name, Fontname\r\n\r\n[Events]\r\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
      "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\an8}Well, yes\\Nand\\nno\r\n"
      "Comment: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,a comment\r\n"
      "Dialogue: 0,0:00:04.00,bad,Default,,0,0,0,,bad end\r\n"
      "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0\r\n"  // nine fields only
      "  Dialogue: 0,0:00:06.00,0:00:07.00,Default,,0,0,0,,   \r\n");
  const std::vector<Cue> expected = {{"{\\an8}Well, yes\nand\nno", 1500, 3000}};
  EXPECT_EQ(cues, expected);
  // Without the header, a "Dialogue:" line after a line break still selects the reader.
  EXPECT_EQ(parse_captions("; ssa\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,hi").size(), 1u);
}

TEST(CaptionParse, SniffingIsByContentAndCaseSensitive) {
  // A WebVTT header wins over ASS lines: the block reader finds no timing lines.
  EXPECT_TRUE(parse_captions("WEBVTT\n\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,hi\n").empty());
  EXPECT_TRUE(parse_captions("\xEF\xBB\xBF \r\n\t\xEF\xBB\xBF").empty());  // a BOM after space is text
  EXPECT_TRUE(parse_captions("\xEF\xBB\xBF\xEF\xBB\xBF \r\n\t").empty());
  EXPECT_TRUE(parse_captions("").empty());
  // "webvtt" in lower case is not the header, but the block reader reads the cues anyway.
  EXPECT_EQ(parse_captions("webvtt\n\n00:01.000 --> 00:02.000\nx").size(), 1u);
  // An SBV file has no "-->" timing lines and yields nothing.
  EXPECT_TRUE(parse_captions("0:00:01.000,0:00:02.000\nHello\n\n0:00:02.000,0:00:03.000\nWorld\n").empty());
}

int fuzz_iterations() {
  if (const char* v = std::getenv("TESSARINE_FUZZ_ITERATIONS")) return std::max(1, std::atoi(v));
  return 4000;
}

// Outside input: any bytes parse without a crash and every cue is non-blank, and the cues go
// through advert filtering and chunking without a crash. Run under the sanitizer build this also
// catches out-of-bounds reads in the readers.
TEST(CaptionParse, RandomInputNeverBreaksTheReaders) {
  const std::vector<std::string> seeds = {
      "WEBVTT\n\n00:01.000 --> 00:02.000\nhi\n",
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nx\r\n",
      "<text start=\"1\" dur=\"2\">&amp;&#x41;</text>",
      R"({"events":[{"tStartMs":1,"dDurationMs":2,"segs":[{"utf8":"a"}]}]})",
      "[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,hi\\N",
  };
  const std::string alphabet = "<>&;#x0123456789:.,-> \n\r\t{}[]\"\\/WEBVTDialogue:text=start dur\xEF\xBB\xBF\xC3\xA9\xFF";
  std::mt19937 rng(20261215);
  const int rounds = fuzz_iterations();
  for (int round = 0; round < rounds; ++round) {
    std::string doc = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 12);
    for (int e = 0; e < edits; ++e) {
      const auto at = doc.empty() ? 0 : rng() % (doc.size() + 1);
      switch (rng() % 3) {
        case 0: doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), alphabet[rng() % alphabet.size()]); break;
        case 1:
          if (at < doc.size()) doc.erase(at, 1 + rng() % 4);
          break;
        default:
          if (at < doc.size()) doc[at] = static_cast<char>(rng() % 256);
      }
    }
    const auto cues = parse_captions(doc);
    for (const auto& cue : cues) {
      ASSERT_FALSE(cue.text.find_first_not_of(" \t\r\n") == std::string::npos) << doc;
    }
    for (const auto& chunk : media::chunk_cues(media::ads::filter_transcript(cues))) ASSERT_FALSE(chunk.text.empty());
    (void)parse_timestamp(doc);
  }
}

}  // namespace
}  // namespace tess
