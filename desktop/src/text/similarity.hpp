#pragma once
// Near-duplicate test between a new paragraph and stored ones, for captured text that does not
// reproduce exactly (OCR): edit distance on normalised texts, then the words the two differ in
// (word_changes.hpp), so that a re-read of the same text matches and a neighbouring paragraph
// that differs in a word that matters does not. Pure, no failure.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tess::text {

// Both normalised texts must be this long in UTF-8 bytes (bounds included) to be compared.
inline constexpr std::size_t kMinBytes = 80;
inline constexpr std::size_t kMaxBytes = 1200;
// Least similarity (1 - distance / longer, single precision) of a near duplicate.
inline constexpr float kThreshold = 0.9f;
// Largest share by which the character counts may differ: 1 - 0.9 in single precision,
// 0.100000024, so the bound is very slightly above one tenth.
inline constexpr float kLengthTolerance = 1.0f - kThreshold;

// The words of a text (split at Unicode white space) joined by one space, then lower-cased with
// the full Unicode mapping.
std::string normalize(std::string_view text);

// A normalised text ready to be compared many times.
struct Prepared {
  std::string normalized;
  std::u32string chars;  // its Unicode scalar values
  bool in_window = false;  // kMinBytes <= normalized.size() <= kMaxBytes
};
Prepared prepare(std::string_view text);

// Levenshtein distance over Unicode scalar values, the plain two-row full matrix.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b);

// The same distance when it is at most `max`, else max + 1: only the diagonal band |i - j| <= max
// is computed, and the computation stops as soon as a whole row exceeds `max`.
std::size_t levenshtein_within(std::u32string_view a, std::u32string_view b, std::size_t max);

// The largest distance d for which 1 - d / longer >= kThreshold in single precision.
std::size_t max_passing_distance(std::size_t longer);

// The character-count test: false when longer - shorter > longer * kLengthTolerance (single
// precision).
bool lengths_compatible(std::size_t a_chars, std::size_t b_chars);

// Whether `candidate` is as alike as a near duplicate must be (byte window, length test, then the
// banded distance). Alike is not yet the same: see is_reread.
bool is_near_duplicate(const Prepared& text, std::string_view candidate);
bool is_near_duplicate(std::string_view a, std::string_view b);

// The reference form of is_near_duplicate, with the full-matrix distance and the similarity
// computed literally. It gives the same answers, only slower; tests and benchmarks compare the two.
bool is_near_duplicate_full_matrix(const Prepared& a, const Prepared& b);

// Whether the prepared text is the stored `candidate` read again: alike (is_near_duplicate) and
// differing from it in no word that matters (differs_in_words_that_matter).
bool is_reread(const Prepared& text, std::string_view candidate);

// The index of the first candidate text that is a re-read of `text` (is_reread), or none. The
// candidates after it are not examined.
std::optional<std::size_t> find_near_duplicate_index(std::string_view text,
                                                     std::span<const std::string_view> candidates);

// The first candidate (any record with a `text` member, e.g. a paragraph snapshot) that is a
// re-read of `text` (is_reread), moved out of the list; none when no candidate qualifies. Callers pass
// the newest candidates first, so the result is the newest near duplicate.
template <class T>
  requires requires(const T& c) { std::string_view(c.text); }
std::optional<T> find_near_duplicate(std::string_view text, std::vector<T> candidates) {
  const auto prepared = prepare(text);
  if (!prepared.in_window) return std::nullopt;
  for (auto& c : candidates) {
    if (is_reread(prepared, std::string_view(c.text))) return std::move(c);
  }
  return std::nullopt;
}

}  // namespace tess::text
