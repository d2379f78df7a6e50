#pragma once
// Unicode helpers shared by the stores and capture.
//
// White space is the Unicode White_Space property throughout. Invalid UTF-8 never fails: the
// white-space helpers treat an invalid byte as an ordinary (non-space) character, and the
// code-point helpers read each invalid sequence as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

namespace tess::text {

// Calls piece(start, end) (byte offsets) for every maximal run of characters that member(c)
// accepts, in order. member sees each code point, or -1 for a byte that starts no valid UTF-8
// sequence, so each caller decides whether invalid bytes join a run or split it.
template <class Member, class Piece>
void for_each_run(std::string_view s, Member&& member, Piece&& piece) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < len) {
    const std::int32_t at = i;
    std::int32_t c;
    if (p[i] < 0x80) {
      c = p[i++];
    } else {
      U8_NEXT(p, i, len, c);
    }
    if (member(c)) {
      if (start < 0) start = at;
    } else if (start >= 0) {
      piece(static_cast<std::size_t>(start), static_cast<std::size_t>(at));
      start = -1;
    }
  }
  if (start >= 0) piece(static_cast<std::size_t>(start), static_cast<std::size_t>(len));
}

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Letters and digits: ASCII letters and digits, every code point with the Alphabetic property,
// and the decimal, letter and other numbers.
bool is_alphanumeric(char32_t c);

// Whether a text holds a letter or a digit (a bullet, a separator or a prompt sign alone does not).
bool has_alphanumeric(std::string_view s);

// Trims Unicode white space (White_Space property) at both ends; invalid UTF-8 is kept as is.
std::string_view trim(std::string_view s);

// A text is blank when it is empty after trimming.
bool is_blank(std::string_view s);

// The words of a text: the pieces between runs of white space, empty pieces dropped.
std::vector<std::string_view> split_whitespace(std::string_view s);

// The words of a text joined with one space each: every run of white space becomes one space,
// and white space at either end goes.
std::string collapse_whitespace(std::string_view s);

// Lower-cases ASCII letters only; every other byte stays.
std::string ascii_lower(std::string_view s);

// The full Unicode lower-case mapping (root locale, context-sensitive final sigma included).
// Invalid UTF-8 sequences come out as U+FFFD.
std::string to_lower(std::string_view s);

// The Unicode scalar values of a UTF-8 text.
std::u32string code_points(std::string_view s);

// The number of Unicode scalar values of a UTF-8 text.
std::size_t char_count(std::string_view s);

}  // namespace tess::text

namespace tess::text {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// True when `s` is well-formed UTF-8: only shortest forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// ASCII-only case-insensitive equality.
bool ascii_iequals(std::string_view a, std::string_view b);

// The longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 sequence (a
// sequence that is broken anyway may be cut).
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

}  // namespace tess::text
