#include "text/simhash.hpp"

#include <array>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tess::text {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr std::uint64_t fnv_step(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

bool is_alphanumeric(UChar32 c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) { return fnv_step(kFnvOffset, bytes); }

std::uint64_t fingerprint(std::string_view text) {
  // One pass: the kept characters go into `mapped` (ASCII capitals folded) and every word is
  // recorded as a byte range of it.
  std::string mapped;
  mapped.reserve(text.size());
  std::vector<std::string_view> words;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  while (i < len) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c >= 0 && is_alphanumeric(c)) {
      if (!in_word) {
        word_start = mapped.size();
        in_word = true;
      }
      if (c >= 'A' && c <= 'Z') {
        mapped.push_back(static_cast<char>(c - 'A' + 'a'));
      } else {
        mapped.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
      }
    } else if (in_word) {
      ranges.emplace_back(word_start, mapped.size());
      in_word = false;
    }
  }
  if (in_word) ranges.emplace_back(word_start, mapped.size());
  if (ranges.empty()) return 0;

  words.reserve(ranges.size());
  for (auto [b, e] : ranges) words.push_back(std::string_view(mapped).substr(b, e - b));

  std::array<std::int64_t, 64> counters{};
  auto add = [&](std::uint64_t h) {
    for (int bit = 0; bit < 64; ++bit) counters[bit] += ((h >> bit) & 1U) ? 1 : -1;
  };
  if (words.size() < 3) {
    for (auto w : words) add(fnv1a64(w));
  } else {
    for (std::size_t k = 0; k + 2 < words.size(); ++k) {
      std::uint64_t h = fnv_step(kFnvOffset, words[k]);
      h = fnv_step(h, " ");
      h = fnv_step(h, words[k + 1]);
      h = fnv_step(h, " ");
      h = fnv_step(h, words[k + 2]);
      add(h);
    }
  }

  std::uint64_t fp = 0;
  for (int bit = 0; bit < 64; ++bit) {
    if (counters[bit] >= 1) fp |= (std::uint64_t{1} << bit);
  }
  return fp;
}

std::string to_hex(std::uint64_t fp) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int k = 15; k >= 0; --k) {
    out[static_cast<std::size_t>(k)] = kDigits[fp & 0xF];
    fp >>= 4;
  }
  return out;
}

}  // namespace tess::text
