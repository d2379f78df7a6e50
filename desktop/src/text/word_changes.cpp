#include "text/word_changes.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.hpp"

namespace tess::text {
namespace {

// Larger alignments than this many cells are not worked out: such texts are only called alike
// when their words are the same (the near-duplicate test never asks about texts this long).
constexpr std::size_t kMaxCells = 4'000'000;

// The letters and digits of a text, folded, each with the word it belongs to.
struct Skeleton {
  std::u32string chars;
  std::vector<bool> digit;             // per character: it was a digit before folding
  std::vector<std::uint32_t> word_of;  // per character
  std::vector<std::uint32_t> length;   // per word: its folded characters
};

// A ligature's letters, or empty.
std::u32string_view ligature(char32_t c) {
  switch (c) {
    case 0xFB00: return U"ff";
    case 0xFB01: return U"fi";
    case 0xFB02: return U"fl";
    case 0xFB03: return U"ffi";
    case 0xFB04: return U"ffl";
    case 0xFB05:
    case 0xFB06: return U"st";
    default: return {};
  }
}

// One class for the glyphs recognition takes for one another.
char32_t fold(char32_t c) {
  switch (c) {
    case U'i':
    case U'1':
    case U'\u0131':  // dotless i
      return U'l';
    case U'0': return U'o';
    default: return c;
  }
}

// Letters recognition reads for one another, though they stay apart in folding ("num" read "nun",
// "i.e." read "i.c."): taking one for the other is a misreading.
bool confusable(char32_t a, char32_t b) {
  static constexpr std::pair<char32_t, char32_t> kPairs[] = {{U'm', U'n'}, {U'n', U'u'}, {U'n', U'h'}, {U'h', U'b'},
                                                             {U'c', U'e'}, {U'c', U'o'}, {U'e', U'o'}, {U'a', U'o'},
                                                             {U'l', U'j'}, {U'f', U't'}, {U'u', U'v'}};
  if (a > b) std::swap(a, b);
  return std::ranges::any_of(kPairs, [&](const auto& p) { return std::min(p.first, p.second) == a && std::max(p.first, p.second) == b; });
}

// "rn" read as "m" and "vv" as "w": the pair becomes the letter.
void fold_pairs(std::u32string& word) {
  std::u32string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (i + 1 < word.size() && word[i] == U'r' && word[i + 1] == U'n') {
      out.push_back(U'm');
      ++i;
    } else if (i + 1 < word.size() && word[i] == U'v' && word[i + 1] == U'v') {
      out.push_back(U'w');
      ++i;
    } else {
      out.push_back(word[i]);
    }
  }
  word = std::move(out);
}

Skeleton skeleton_of(std::string_view text) {
  Skeleton s;
  std::u32string word;
  std::vector<bool> digits;
  const auto end_word = [&] {
    if (word.empty()) return;
    // A pair folded into one letter ("rn" into "m") is no digit.
    const std::size_t before = word.size();
    fold_pairs(word);
    if (word.size() != before) digits.assign(word.size(), false);
    const auto index = static_cast<std::uint32_t>(s.length.size());
    for (std::size_t k = 0; k < word.size(); ++k) {
      s.chars.push_back(word[k]);
      s.digit.push_back(digits[k]);
      s.word_of.push_back(index);
    }
    s.length.push_back(static_cast<std::uint32_t>(word.size()));
    word.clear();
    digits.clear();
  };
  for (char32_t c : code_points(to_lower(text))) {
    if (const auto letters = ligature(c); !letters.empty()) {
      for (char32_t l : letters) {
        word.push_back(fold(l));
        digits.push_back(false);
      }
      continue;
    }
    if (!is_alphanumeric(c)) {
      end_word();
      continue;
    }
    word.push_back(fold(c));
    digits.push_back(u_isdigit(static_cast<UChar32>(c)) != 0);
  }
  end_word();
  return s;
}

// The edits a word may take and still be the same word.
std::uint32_t allowance(std::uint32_t letters) { return letters <= 3 ? 0 : std::max<std::uint32_t>(1, letters / 8); }

// How the characters of one text fared in the alignment.
struct Fate {
  std::vector<std::uint32_t> edits;  // per word: edits charged to it
  std::vector<bool> number;          // per word: a digit in it was changed, added or dropped
  std::vector<bool> aligned;         // per character: matched or substituted (not inserted or deleted)

  explicit Fate(const Skeleton& s)
      : edits(s.length.size(), 0), number(s.length.size(), false), aligned(s.chars.size(), false) {}
};

// Whether a word of `s` is wholly unaligned and lies before the first or after the last aligned
// character: the other text was cut there.
bool at_a_cut(const Skeleton& s, const Fate& f, std::uint32_t word) {
  std::size_t first = s.chars.size(), last = 0;
  bool any = false;
  for (std::size_t i = 0; i < s.chars.size(); ++i) {
    if (s.word_of[i] != word) continue;
    if (f.aligned[i]) return false;
    first = std::min(first, i);
    last = i;
    any = true;
  }
  if (!any) return false;
  const auto aligned_before = std::find(f.aligned.begin(), f.aligned.begin() + static_cast<std::ptrdiff_t>(first), true);
  const bool none_before = aligned_before == f.aligned.begin() + static_cast<std::ptrdiff_t>(first);
  const bool none_after = std::find(f.aligned.begin() + static_cast<std::ptrdiff_t>(last) + 1, f.aligned.end(), true) ==
                          f.aligned.end();
  return none_before || none_after;
}

// `cuts_forgiven`: words of `s` missing from the other text at a cut are not charged.
bool any_word_changed(const Skeleton& s, const Fate& f, bool cuts_forgiven) {
  for (std::uint32_t w = 0; w < s.length.size(); ++w) {
    if (f.edits[w] == 0 && !f.number[w]) continue;
    if (cuts_forgiven && at_a_cut(s, f, w)) continue;
    if (f.number[w] || f.edits[w] > allowance(s.length[w])) return true;
  }
  return false;
}

}  // namespace

bool differs_in_words_that_matter(std::string_view stored, std::string_view read) {
  const Skeleton a = skeleton_of(stored);
  const Skeleton b = skeleton_of(read);
  if (a.chars == b.chars) return false;
  const std::size_t m = a.chars.size(), n = b.chars.size();
  if ((m + 1) * (n + 1) > kMaxCells) return true;

  // Levenshtein distances of every prefix pair, kept whole for the way back.
  const std::size_t width = n + 1;
  std::vector<std::uint16_t> d((m + 1) * width);
  for (std::size_t j = 0; j <= n; ++j) d[j] = static_cast<std::uint16_t>(j);
  for (std::size_t i = 1; i <= m; ++i) {
    d[i * width] = static_cast<std::uint16_t>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const std::uint16_t diag = d[(i - 1) * width + j - 1] + (a.chars[i - 1] == b.chars[j - 1] ? 0 : 1);
      const std::uint16_t up = d[(i - 1) * width + j] + 1;
      const std::uint16_t left = d[i * width + j - 1] + 1;
      d[i * width + j] = std::min({diag, up, left});
    }
  }

  Fate fa(a), fb(b);
  std::size_t i = m, j = n;
  while (i > 0 || j > 0) {
    const std::uint16_t here = d[i * width + j];
    if (i > 0 && j > 0 && a.chars[i - 1] == b.chars[j - 1] && here == d[(i - 1) * width + j - 1]) {
      fa.aligned[i - 1] = fb.aligned[j - 1] = true;
      --i;
      --j;
    } else if (i > 0 && j > 0 && here == d[(i - 1) * width + j - 1] + 1) {
      fa.aligned[i - 1] = fb.aligned[j - 1] = true;
      const std::uint32_t wa = a.word_of[i - 1], wb = b.word_of[j - 1];
      if (a.digit[i - 1] && b.digit[j - 1]) {
        fa.number[wa] = fb.number[wb] = true;  // another digit
      } else if (a.digit[i - 1] == b.digit[j - 1] && !confusable(a.chars[i - 1], b.chars[j - 1])) {
        ++fa.edits[wa];
        ++fb.edits[wb];
      }  // a letter read as a digit, a digit as a letter, or one letter for its lookalike: a misreading
      --i;
      --j;
    } else if (i > 0 && here == d[(i - 1) * width + j] + 1) {
      // A character of `a` the other lacks.
      if (a.digit[i - 1]) {
        fa.number[a.word_of[i - 1]] = true;
      } else {
        ++fa.edits[a.word_of[i - 1]];
      }
      --i;
    } else {
      if (b.digit[j - 1]) {
        fb.number[b.word_of[j - 1]] = true;
      } else {
        ++fb.edits[b.word_of[j - 1]];
      }
      --j;
    }
  }
  return any_word_changed(a, fa, true) || any_word_changed(b, fb, false);
}

}  // namespace tess::text
