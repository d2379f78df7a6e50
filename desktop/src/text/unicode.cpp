/*
 * Handles UTF-8 text through ICU: character tests, trimming, word splitting, lower-casing,
 * decoding and repair. In the decoding loops U8_NEXT moves an index past one character and yields
 * a negative value for a malformed sequence, which the function then treats as a character, a
 * replacement or a failure. trim, split_whitespace and utf8_prefix return views into their
 * argument, so the caller's buffer must outlive them. ICU indexes with int32_t, so a text must
 * stay below 2 GiB.
 */
#include "text/unicode.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace tess::text {

namespace {

const std::uint8_t* bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same six characters that ICU calls white space below 0x80, so this shortcut agrees with
// is_white_space.
bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Calls f(start, end) for every maximal run of characters that are not white space; an invalid
// byte counts as an ordinary character.
template <class F>
void for_each_word(std::string_view s, F&& f) {
  for_each_run(
      s, [](std::int32_t c) { return c < 0 || (c < 0x80 ? !ascii_space(static_cast<unsigned char>(c)) : !u_isUWhiteSpace(c)); },
      f);
}

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  // Covers numbers that are not Alphabetic, such as "½" or "²".
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view s) {
  const auto* p = bytes(s);
  int32_t len = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < len) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = i;
  }
  // For an all-blank text start has reached len here, so the second loop does not run and the view
  // is empty.
  int32_t end = len;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, start, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// A malformed sequence decodes to U+FFFD, which is neither letter nor digit, so broken bytes alone
// give false.
bool has_alphanumeric(std::string_view s) {
  for (char32_t c : code_points(s))
    if (is_alphanumeric(c)) return true;
  return false;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  for_each_word(s, [&](std::size_t b, std::size_t e) {
    words.push_back(s.substr(b, e - b));
  });
  return words;
}

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for_each_word(s, [&](std::size_t b, std::size_t e) {
    // The space goes before every word but the first, so none leads or trails the result.
    if (!out.empty()) out.push_back(' ');
    out.append(s.substr(b, e - b));
  });
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Converts to UTF-16, lower-cases there and converts back; an ICU failure falls back to ASCII
// lower-casing. The result can be longer than the input: "İ" (2 bytes) becomes "i" plus U+0307 (3
// bytes).
std::string to_lower(std::string_view s) {
  // ASCII maps to ASCII under the full mapping too, and most harvested text is ASCII.
  if (is_ascii(s)) return ascii_lower(s);

  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes; the extra one leaves room for the
  // terminator.
  std::u16string utf16(s.size() + 1, u'\0');
  int32_t utf16_len = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return ascii_lower(s);
  utf16.resize(static_cast<std::size_t>(utf16_len));

  // Lower-casing can lengthen a text (at most threefold per code unit); retry once with the
  // size ICU asks for.
  std::u16string lower(utf16.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                                   static_cast<int32_t>(utf16.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the length needed, without the terminator.
      lower.assign(static_cast<std::size_t>(n) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(status)) return ascii_lower(s);
    lower.resize(static_cast<std::size_t>(n));
    break;
  }

  // One UTF-16 unit takes at most 3 UTF-8 bytes; a surrogate pair takes 4 for its two units.
  std::string out(lower.size() * 3 + 1, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(),
              static_cast<int32_t>(lower.size()), &status);
  if (U_FAILURE(status)) return ascii_lower(s);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = bytes(s);
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < len) {
    if (p[i] < 0x80) {
      out.push_back(p[i++]);
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, len, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// Walks like code_points without building the string, so the count equals its size: "aé" is 3
// bytes and 2 characters.
std::size_t char_count(std::string_view s) {
  const auto* p = bytes(s);
  const auto len = static_cast<std::int32_t>(s.size());
  std::size_t n = 0;
  std::int32_t i = 0;
  while (i < len) {
    if (p[i] < 0x80) {
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(p, i, len, c);
    }
    ++n;
  }
  return n;
}

}  // namespace tess::text

namespace tess::text {

// Valid sequences are copied byte for byte, so valid text comes back unchanged. A replacement
// takes 3 bytes: "a", 0xFF, "b" grows from 3 bytes to 5.
std::string utf8_lossy(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// Also false for overlong forms and encoded surrogates, which U8_NEXT rejects; an empty text is
// valid.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte cut off. For "aé" and a limit of 2 it is the second byte of "é", so
  // end steps back to 1 and "a" is returned.
  std::size_t end = max_bytes;
  // Step back over the continuation bytes of the sequence that does not fit: at most three.
  for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++k) --end;
  if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = max_bytes;  // no lead byte: broken already
  return s.substr(0, end);
}

// Bytes from 0x80 up must match exactly, so "É" and "é" differ.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tess::text
