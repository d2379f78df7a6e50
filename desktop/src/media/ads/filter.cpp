/*
 * Removes the cues of a transcript that fall in time blocks reading as advertising.
 * filter_transcript groups the cues into blocks, normalises and counts their words, finds the
 * words peculiar to each block, and then scores the blocks. Blocks with a high score become seeds,
 * and the flag walks outwards from each seed until a block fails the test. The steps depend on one
 * another: repeated words need the word counts of all blocks, and scores need the repeated words.
 */
#include "media/ads/filter.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_map>

#include <unicode/utf8.h>

#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::media::ads {

namespace {

constexpr std::string_view kLogTarget = "tessarine_lib::media::ads";

// Matched as plain substrings of normalised text, so an entry must be lower-case with single
// spaces. Entries may overlap: "terms and conditions apply" also contains "conditions apply" and
// so counts as two hits.
constexpr std::array<std::string_view, 35> kCtaPhrases = {
    "sign up today", "sign up now", "download the app", "click the link", "link in the description",
    "visit our website", "learn more at", "available now at", "in stores now", "order now", "shop now",
    "call now", "book now", "get started today", "try it free", "free trial", "limited time offer",
    "for a limited time", "offer ends", "terms and conditions apply", "terms apply", "conditions apply",
    "use code", "use the code", "promo code", "discount code", "coupon code", "off your first",
    "cancel anytime", "no credit card required", "sponsored by", "brought to you by", "our sponsor",
    "this advertisement", "back to the video"};

// The trailing space is part of the match: it keeps "visit " from matching "visitor".
constexpr std::array<std::string_view, 16> kLeadIns = {
    "visit ", "go to ", "head to ", "head over to ", "head on over to ", "check out ", "sign up at ",
    "available at ", "learn more at ", "download it at ", "download at ", "get it at ", "find us at ",
    "join us at ", "order at ", "start at "};

constexpr std::array<std::string_view, 8> kDomainEndings = {".com", ".co.uk", ".net", ".org/",
                                                            ".shop", ".store", ".deals", " dot com"};

constexpr std::array<std::string_view, 7> kOfferPhrases = {"% off",       "percent off", "per month",
                                                           "a month for", "months free", "half price",
                                                           "free shipping"};

// Compared with lower-cased words that have already passed the minimum length, so shorter words
// need no entry here.
constexpr std::array<std::string_view, 79> kFunctionWords = {
    "that",   "this",   "with",   "your",    "from",    "they",  "have",   "here",  "there",  "their",
    "them",   "then",   "than",   "these",   "those",   "what",  "when",   "which", "while",  "will",
    "would",  "could",  "should", "about",   "after",   "again", "also",   "because", "been", "before",
    "being",  "does",   "each",   "even",    "ever",    "every", "into",   "just",  "know",   "like",
    "look",   "made",   "make",   "many",    "more",    "most",  "much",   "need",  "only",   "other",
    "over",   "really", "right",  "same",    "some",    "such",  "sure",   "take",  "takes",  "thing",
    "think",  "time",   "truly",  "very",    "want",    "well",  "were",   "where", "work",   "yeah",
    "years",  "you're", "let's",  "okay",    "single",  "still", "thanks", "today", "actually"};

constexpr std::size_t kLeadInWindowChars = 40;
constexpr std::size_t kMinRepeatedWordChars = 4;
constexpr int kCandidateCount = 3;  // said this often in its own block

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_word_char(UChar32 c) { return c == '\'' || text::is_alphanumeric(static_cast<char32_t>(c)); }

// Calls f(word) for every run of word characters; invalid bytes split words.
template <class F>
void for_each_word(std::string_view s, F&& f) {
  text::for_each_run(
      s, [](std::int32_t c) { return c >= 0 && is_word_char(c); },
      [&](std::size_t b, std::size_t e) { f(s.substr(b, e - b)); });
}

// The byte length of the first `chars` characters of s (all of it when shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t chars) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  // U8_FWD_1 steps over a whole character at a time, so the cut does not fall inside a multi-byte
  // sequence.
  for (std::size_t n = 0; n < chars && i < len; ++n) U8_FWD_1(p, i, len);
  return static_cast<std::size_t>(i);
}

bool has_domain_ending(std::string_view s) {
  return std::any_of(kDomainEndings.begin(), kDomainEndings.end(), [&](auto d) { return contains(s, d); });
}

// A lead-in ("visit ", "go to ") followed within 40 characters by a domain ending.
bool lead_in_test(std::string_view normalized) {
  for (const auto lead : kLeadIns) {
    // The search resumes one byte after each hit, so a lead-in with no domain after it does not
    // hide a later one that has it. The ending must lie wholly inside the window to count.
    for (auto at = normalized.find(lead); at != std::string_view::npos; at = normalized.find(lead, at + 1)) {
      const auto after = normalized.substr(at + lead.size());
      if (has_domain_ending(after.substr(0, prefix_bytes(after, kLeadInWindowChars)))) return true;
    }
  }
  return false;
}

bool is_function_word(std::string_view w) {
  return std::find(kFunctionWords.begin(), kFunctionWords.end(), w) != kFunctionWords.end();
}

using WordCounts = std::unordered_map<std::string, std::size_t>;

struct Block {
  std::int64_t bucket = 0;
  std::string text;        // each cue's text followed by one space
  std::string normalized;
  WordCounts words;        // words of the normalised text
  std::vector<std::string> repeated;
  int score = 0;
};

// Blocks are counted from the first cue, not from zero: with first_ms 5,000, a start of 64,999
// gives 59,999 / 30,000 = 1 and a start of 65,000 gives 2. A cue earlier than the first falls into
// bucket 0, and a difference too large for 64 bits is clamped to the nearer end.
std::int64_t bucket_of(std::int64_t start_ms, std::int64_t first_ms) {
  std::int64_t offset;
  if (__builtin_sub_overflow(start_ms, first_ms, &offset)) {
    offset = start_ms > first_ms ? std::numeric_limits<std::int64_t>::max() : 0;
  }
  return std::max<std::int64_t>(offset, 0) / kBlockMs;
}

// Words of at least four characters said three times or more in the block's own text, not
// function words, and said at most once in all the other blocks together.
std::vector<std::string> repeated_words(const std::vector<Block>& blocks, std::size_t index) {
  WordCounts own;
  for_each_word(blocks[index].text, [&](std::string_view w) {
    if (text::char_count(w) < kMinRepeatedWordChars) return;
    auto lower = text::to_lower(w);
    if (is_function_word(lower)) return;
    ++own[std::move(lower)];
  });
  std::vector<std::string> out;
  for (const auto& [word, count] : own) {
    if (count < kCandidateCount) continue;
    std::size_t elsewhere = 0;
    // Two uses elsewhere already disqualify the word, so the scan stops there. The counts come
    // from the other blocks' words maps, which must be filled before this runs.
    for (std::size_t j = 0; j < blocks.size() && elsewhere < 2; ++j) {
      if (j == index) continue;
      if (auto it = blocks[j].words.find(word); it != blocks[j].words.end()) elsewhere += it->second;
    }
    if (elsewhere < 2) out.push_back(word);
  }
  // The map's iteration order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Decides whether the flag passes to a visited block: by its own score, or by holding one of the
// seed's repeated words. Such a word occurs at most once outside the seed, so it can link the seed
// to no more than one other block.
bool walk_flags(const Block& visited, const Block& seed) {
  if (visited.score >= kSpreadScore) return true;
  return std::any_of(seed.repeated.begin(), seed.repeated.end(),
                     [&](const std::string& w) { return visited.words.contains(w); });
}

}  // namespace

std::size_t count_phrase(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for_each_word(text, [&](std::string_view w) {
    if (w == word) ++n;
  });
  return n;
}

std::string collapse_whitespace(std::string_view text) {
  const auto lower = text::to_lower(text);
  constexpr std::string_view middle_dot = "\xC2\xB7";
  std::string spaced;
  spaced.reserve(lower.size());
  std::string_view rest(lower);
  // Middle dots become spaces before the final collapse, so a dot with spaces around it still ends
  // as a single space.
  for (auto at = rest.find(middle_dot); at != std::string_view::npos; at = rest.find(middle_dot)) {
    spaced.append(rest.substr(0, at));
    spaced.push_back(' ');
    rest.remove_prefix(at + middle_dot.size());
  }
  spaced.append(rest);
  return text::collapse_whitespace(spaced);
}

// Calls to action give at most 2 points; a domain ending, a money mark and a repeated word give 1
// each. "use code tess for 20% off" scores 1 for "use code" and 1 for "% off", in all 2: enough to
// take the flag from a neighbour but not to be a seed. A repeated word would lift it to 3.
int block_score(std::string_view normalized, bool has_repeated_word) {
  if (normalized.empty()) return 0;
  // Counts distinct phrases, not occurrences: "order now" said five times is one hit.
  int cta = static_cast<int>(
      std::count_if(kCtaPhrases.begin(), kCtaPhrases.end(), [&](auto p) { return contains(normalized, p); }));
  if (lead_in_test(normalized)) ++cta;
  int score = std::min(cta, 2);
  if (has_domain_ending(normalized)) ++score;
  const bool money = contains(normalized, "$") || contains(normalized, "\xC2\xA3") ||
                     contains(normalized, "\xE2\x82\xAC") ||
                     std::any_of(kOfferPhrases.begin(), kOfferPhrases.end(),
                                 [&](auto p) { return contains(normalized, p); });
  if (money) ++score;
  if (has_repeated_word) ++score;
  return score;
}

std::vector<Cue> filter_transcript(const std::vector<Cue>& cues) {
  if (cues.empty()) return {};
  const std::int64_t first = cues.front().start_ms;

  std::vector<Block> blocks;
  for (const auto& cue : cues) {
    const auto bucket = bucket_of(cue.start_ms, first);
    // A block opens whenever the bucket changes, so cues are expected in time order. A stretch
    // without cues makes no block, and blocks adjacent in the vector may be far apart in time.
    if (blocks.empty() || blocks.back().bucket != bucket) blocks.push_back(Block{bucket});
    blocks.back().text += cue.text;
    // The space keeps the last word of one cue from fusing with the first word of the next.
    blocks.back().text += ' ';
  }
  for (auto& b : blocks) {
    b.normalized = collapse_whitespace(b.text);
    for_each_word(b.normalized, [&](std::string_view w) { ++b.words[std::string(w)]; });
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].repeated = repeated_words(blocks, i);
  for (auto& b : blocks) b.score = block_score(b.normalized, !b.repeated.empty());

  std::vector<bool> flagged(blocks.size(), false);
  std::vector<std::size_t> seeds;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].score >= kSeedScore) {
      flagged[i] = true;
      seeds.push_back(i);
    }
  }
  for (const auto s : seeds) {
    // The walk tests against the seed's words, not those of the block flagged last, and ends at
    // the first failure. The decrement inside the condition lets the unsigned index reach 0
    // without wrapping in the body.
    for (std::size_t j = s; j-- > 0;) {
      if (!walk_flags(blocks[j], blocks[s])) break;
      flagged[j] = true;
    }
    for (std::size_t j = s + 1; j < blocks.size(); ++j) {
      if (!walk_flags(blocks[j], blocks[s])) break;
      flagged[j] = true;
    }
  }

  std::set<std::int64_t> dropped;
  std::size_t flagged_blocks = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!flagged[i]) continue;
    ++flagged_blocks;
    dropped.insert(blocks[i].bucket);
  }
  if (flagged_blocks == 0) return cues;
  // The 30 is the block length in seconds and must follow kBlockMs if that changes.
  telemetry::info(kLogTarget, "dropping transcript that reads as advertising",
            {{"buckets", flagged_blocks}, {"seconds", flagged_blocks * 30}});
  std::vector<Cue> kept;
  kept.reserve(cues.size());
  for (const auto& cue : cues) {
    // Uses the same origin as the grouping above, so a cue maps to the bucket it was grouped
    // under.
    if (!dropped.contains(bucket_of(cue.start_ms, first))) kept.push_back(cue);
  }
  return kept;
}

}  // namespace tess::media::ads
