/*
 * Checks the near-duplicate decision for paragraphs from its parts up to the search over stored
 * snapshots. Texts are normalised, must both lie within a window of 80 to 1200 bytes, must have
 * compatible lengths in characters, and must then reach a similarity of 0.9 by edit distance. The
 * faster paths, a precomputed distance limit and a banded distance, are compared with the plain
 * formula and the full matrix. Random tests use fixed seeds, so a failure can be repeated with the
 * same iteration count.
 */
#include "text/similarity.hpp"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/paragraph_dedup.hpp"
#include "text/unicode.hpp"

namespace tess::text {
namespace {

// A text of exactly n characters drawn from `alphabet` (one code point per entry), repeating.
std::string text_of(std::size_t n, const std::vector<std::string>& alphabet) {
  std::string out;
  // The same arguments give the same text, and a shorter text is a prefix of a longer one from the
  // same alphabet. With the eleven entries of kAscii the indices run 0, 7, 3 and repeat, giving
  // "ahdahd...". The size in bytes equals n only when the entries are single bytes.
  for (std::size_t i = 0; i < n; ++i) out += alphabet[(i * 7 + i / 3) % alphabet.size()];
  return out;
}

// Must not contain x, which with_substitutions writes: that way each replacement is a real change
// and k of them give a distance of exactly k.
const std::vector<std::string> kAscii = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
// Each entry takes two bytes in UTF-8, which separates byte counts from character counts.
const std::vector<std::string> kAccented = {"\u00e9", "\u00e8", "\u00ea", "\u00eb", "\u00e0", "\u00e2"};

// `text` with the characters at positions 0, 3, 6, ... (k of them) replaced by `x`.
std::string with_substitutions(const std::string& text, std::size_t k) {
  auto cps = text::code_points(text);
  // There is no bounds check, so the last position, 3(k - 1), must lie inside the text.
  for (std::size_t i = 0; i < k; ++i) cps[i * 3] = U'x';
  std::string out;
  for (char32_t c : cps) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\u00e9";  // only used with ASCII texts
    }
  }
  return out;
}

TEST(NearDuplicate, CaseAndWhiteSpaceDoNotMatter) {
  const std::string a = "The Quick  brown fox\tjumps over the lazy dog, again and again, until the "
                        "farmer finally wakes up.";
  std::string b = "the quick brown fox jumps\n over THE lazy dog, again and again, until the farmer "
                  "finally wakes up.   ";
  // Checked first so that a failure in normalising is told apart from one in the decision.
  ASSERT_EQ(normalize(a), normalize(b));
  EXPECT_TRUE(is_near_duplicate(a, b));
}

TEST(NearDuplicate, ByteWindowOfTheNormalisedTexts) {
  struct {
    std::size_t bytes;
    bool inside;
  } const cases[] = {{79, false}, {80, true}, {1200, true}, {1201, false}};
  // Each text is compared with itself, so the similarity is perfect and only the window can refuse
  // it. The 85 and 79 byte pair further down is close enough in length, which leaves the window as
  // the reason there too.
  for (const auto& c : cases) {
    const auto t = text_of(c.bytes, kAscii);
    EXPECT_EQ(is_near_duplicate(t, t), c.inside) << c.bytes << " bytes";
    // Padding white space is not counted: it is normalised away.
    EXPECT_EQ(is_near_duplicate("  " + t + " \n", t), c.inside) << c.bytes << " bytes, padded";
  }
  // Both texts must be inside the window.
  EXPECT_FALSE(is_near_duplicate(text_of(85, kAscii), text_of(79, kAscii)));
}

TEST(NearDuplicate, LengthTestBoundIsSlightlyAboveOneTenth) {
  // The difference is measured against the longer text: 11 of 111 is about 0.099 and passes, while
  // 12 of 112 is about 0.107 and fails. Swapping the arguments changes nothing.
  EXPECT_TRUE(lengths_compatible(100, 111));
  EXPECT_TRUE(lengths_compatible(111, 100));
  EXPECT_FALSE(lengths_compatible(100, 112));
  EXPECT_TRUE(lengths_compatible(100, 110));

  // End to end: 11 extra characters at the end pass (distance 11 of 111), 12 do not.
  const auto base = text_of(100, kAscii);
  EXPECT_TRUE(is_near_duplicate(base, base + text_of(11, kAscii)));
  EXPECT_FALSE(is_near_duplicate(base, base + text_of(12, kAscii)));
}

TEST(NearDuplicate, SimilarityThresholdAtTenPercent) {
  const auto base = text_of(100, kAscii);
  // Ten changes in 100 characters give exactly 0.9, which still passes; eleven give 0.89.
  EXPECT_TRUE(is_near_duplicate(base, with_substitutions(base, 10)));
  EXPECT_FALSE(is_near_duplicate(base, with_substitutions(base, 11)));

  // The limit is a tenth of the longer length, rounded down, so 109 still gives 10.
  EXPECT_EQ(max_passing_distance(100), 10u);
  EXPECT_EQ(max_passing_distance(111), 11u);
  EXPECT_EQ(max_passing_distance(109), 10u);
  // The shortcut agrees with the literal single-precision test at every length.
  for (std::size_t longer = 1; longer <= 1300; ++longer) {
    const auto k = max_passing_distance(longer);
    auto passes = [&](std::size_t d) {
      // Kept in single precision on purpose: 0.9f is not exactly 0.9, and double precision could
      // answer differently right at the threshold.
      return 1.0f - static_cast<float>(d) / static_cast<float>(longer) >= 0.9f;
    };
    // Similarity falls as the distance grows, so passing at k and failing at k + 1 proves that k
    // is the largest distance allowed.
    ASSERT_TRUE(passes(k)) << longer;
    ASSERT_FALSE(passes(k + 1)) << longer;
  }
}

TEST(NearDuplicate, CharactersForDistanceBytesForWindow) {
  // 50 two-byte characters: 100 bytes (inside the window) but 50 characters.
  const auto base = text_of(50, kAccented);
  auto replace = [&](std::size_t k) {
    auto cps = text::code_points(base);
    // U+00FF is not in kAccented, so each replacement counts as one edit.
    for (std::size_t i = 0; i < k; ++i) cps[i * 4] = U'\u00ff';
    std::string out;
    for (char32_t c : cps) {
      // Encodes by hand as two UTF-8 bytes, which is right for U+0080 to U+07FF only. U+00FF
      // becomes C3 BF.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
  };
  EXPECT_TRUE(is_near_duplicate(base, replace(5)));   // 1 - 5/50 = 0.9
  EXPECT_FALSE(is_near_duplicate(base, replace(6)));  // in bytes it would be 6/100
  // 39 such characters are 78 bytes: outside the window however alike.
  const auto short_text = text_of(39, kAccented);
  EXPECT_FALSE(is_near_duplicate(short_text, short_text));
  // Upper-case non-ASCII letters are folded too.
  EXPECT_TRUE(is_near_duplicate(base, text::to_lower(base)));
  // The base starts with a two-byte small e acute; dropping those bytes and putting the capital in
  // front gives the same text once folded.
  EXPECT_TRUE(is_near_duplicate("\u00c9" + base.substr(2), base));
}

// The least a candidate needs here: the search compares `text`, and `id` shows which one was
// returned.
struct Snapshot {
  std::string id;
  std::string text;
};

TEST(NearDuplicate, FirstQualifyingCandidateInOrderIsReturned) {
  const auto text = text_of(200, kAscii);
  // The exact copy stands last on purpose. The entry before it differs in 3 of 200 characters,
  // qualifies, and wins by order although it is the poorer match.
  std::vector<Snapshot> candidates = {
      {"unrelated", text_of(200, {"q", "r", "s"})},
      {"newer", with_substitutions(text, 3)},
      {"older", text},
  };
  const auto found = find_near_duplicate(text, candidates);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, "newer");

  std::vector<std::string_view> texts;
  for (const auto& c : candidates) texts.push_back(c.text);
  EXPECT_EQ(find_near_duplicate_index(text, texts), 1u);
  // Cut down to the unrelated text, the search finds nothing and must say so instead of giving an
  // index.
  EXPECT_EQ(find_near_duplicate_index(text, std::span(texts).first(1)), std::nullopt);
  EXPECT_FALSE(find_near_duplicate(text, std::vector<Snapshot>{}).has_value());
}

TEST(NearDuplicate, OnlyTheFortyNewestSnapshotsTakePart) {
  const auto text = text_of(300, kAscii);
  auto snapshots_with_match_at = [&](std::size_t position) {
    std::vector<Snapshot> s;
    // Forty-five entries leave some beyond the fortieth, so the cut-off itself is tested and not
    // the end of the list.
    for (std::size_t i = 0; i < 45; ++i) s.push_back({std::to_string(i), text_of(300, {"u", "v", "w"})});
    // Positions count from 1 while ids count from 0, so the match at position 40 has the id "39".
    s[position - 1].text = with_substitutions(text, 1);
    return s;
  };
  const auto at40 = database::newest_near_duplicate(text, snapshots_with_match_at(40));
  ASSERT_TRUE(at40.has_value());
  EXPECT_EQ(at40->id, "39");
  EXPECT_FALSE(database::newest_near_duplicate(text, snapshots_with_match_at(41)).has_value());

  // Both flags must be true for the test to be wanted.
  EXPECT_TRUE(database::wants_near_duplicate_test(true, true));
  EXPECT_FALSE(database::wants_near_duplicate_test(true, false));
  EXPECT_FALSE(database::wants_near_duplicate_test(false, true));
}

// TESSARINE_FUZZ_ITERATIONS raises the count, up to `cap`.
std::size_t fuzz_iterations(std::size_t fallback, std::size_t cap) {
  if (const char* env = std::getenv("TESSARINE_FUZZ_ITERATIONS")) {
    // Text that doesn't start with a number parses as 0 and keeps the fallback. A positive count
    // is used even when it is below the fallback.
    const auto n = std::strtoull(env, nullptr, 10);
    if (n > 0) return std::min<std::size_t>(n, cap);
  }
  return fallback;
}

// A random edit of `s`: up to `edits` substitutions, insertions and deletions.
std::u32string mutate(std::u32string s, std::size_t edits, std::mt19937& rng, const std::u32string& alphabet) {
  std::uniform_int_distribution<int> op(0, 2);
  for (std::size_t e = 0; e < edits; ++e) {
    // The alphabet must not be empty, or the upper bound would wrap around.
    const auto pick = std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng);
    // The range includes the end of the string so that an insertion can append, and so that an
    // emptied string still has a valid position. A substitution or deletion drawn there does
    // nothing, so the real distance can be smaller than `edits`.
    const auto at = std::uniform_int_distribution<std::size_t>(0, s.size())(rng);
    switch (op(rng)) {
      case 0:
        if (at < s.size()) s[at] = alphabet[pick];
        break;
      case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), alphabet[pick]); break;
      default:
        if (at < s.size()) s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return s;
}

TEST(NearDuplicate, BandedDistanceAgreesWithTheFullMatrixOnRandomPairs) {
  std::mt19937 rng(20261215);
  const std::u32string alphabet = U"abcde \u00e9\u4e2d";
  const auto n = fuzz_iterations(3000, 20000);
  for (std::size_t it = 0; it < n; ++it) {
    const auto len = std::uniform_int_distribution<std::size_t>(0, 160)(rng);
    std::u32string a;
    for (std::size_t i = 0; i < len; ++i) a.push_back(alphabet[rng() % alphabet.size()]);
    const auto edits = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
    const auto b = mutate(a, edits, rng, alphabet);
    const auto full = levenshtein(a, b);
    // The limit is drawn independently of the edits, so some pairs lie within it and others
    // beyond.
    const auto max = std::uniform_int_distribution<std::size_t>(0, 45)(rng);
    const auto banded = levenshtein_within(a, b, max);
    // Within the limit the banded version gives the exact distance; beyond it, max + 1 stands for
    // "too far". A distance of 12 with a limit of 5 gives 6.
    ASSERT_EQ(banded, std::min(full, max + 1)) << "iteration " << it << " max " << max;
  }
  // With the largest possible limit, max + 1 would wrap to 0, so the true distance has to come
  // back without that sum spoiling it.
  EXPECT_EQ(levenshtein_within(U"abc", U"xyz", SIZE_MAX), 3u);
}

TEST(NearDuplicate, DecisionAgreesWithTheFullMatrixOnRandomParagraphs) {
  std::mt19937 rng(7);
  const std::vector<std::string> words = {"the", "cat", "sat", "on", "a", "mat", "\u00e9t\u00e9", "Wort",
                                          "\u4e2d\u6587", "and", "then", "slept"};
  const auto n = fuzz_iterations(300, 600);
  std::size_t accepted = 0;
  for (std::size_t it = 0; it < n; ++it) {
    std::string a;
    // The range reaches past both edges of the byte window, so refusals by size are compared as
    // well.
    const auto target = std::uniform_int_distribution<std::size_t>(60, 1250)(rng);
    while (a.size() < target) a += words[rng() % words.size()] + (rng() % 5 == 0 ? "  " : " ");
    // Edit around the threshold: 0..20 % of the characters, as OCR noise would.
    auto chars = text::code_points(a);
    const auto edits = std::uniform_int_distribution<std::size_t>(0, chars.size() / 5)(rng);
    const auto mutated = mutate(chars, edits, rng, U"xyz \u00e9");
    std::string b;
    for (char32_t c : mutated) {
      if (c < 0x80) {
        b.push_back(static_cast<char>(c));
      } else {
        // Other non-ASCII characters turn into e acute too, so b can differ from a by more than
        // the drawn edits. This does no harm, as both methods judge the same pair.
        b += "\u00e9";
      }
    }
    const auto pa = prepare(a);
    const auto pb = prepare(b);
    // One side is prepared in advance and the other is given as raw text, whereas the full-matrix
    // check takes both prepared. The two routes must agree.
    const bool fast = is_near_duplicate(pa, b);
    ASSERT_EQ(fast, is_near_duplicate_full_matrix(pa, pb)) << "iteration " << it;
    accepted += fast;
  }
  // The generator must exercise both answers.
  EXPECT_GT(accepted, 0u);
  // If all pairs were accepted or all refused, the agreement above would prove little.
  EXPECT_LT(accepted, n);
}

}  // namespace
}  // namespace tess::text
