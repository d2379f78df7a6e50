/*
 * Reduces a text to 64 bits in which similar texts tend to agree. Words are hashed in overlapping
 * groups, each hash votes on all 64 bit positions, and the majority at a position decides that bit
 * of the result. Nothing is kept between calls, so equal input gives an equal value.
 */
#include "text/simhash.hpp"

#include <array>
#include <vector>

#include "text/unicode.hpp"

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

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) { return fnv_step(kFnvOffset, bytes); }

std::uint64_t fingerprint(std::string_view text) {
  // One pass: the kept characters go into `mapped` (ASCII capitals folded) and every word is
  // recorded as a byte range of it.
  std::string mapped;
  mapped.reserve(text.size());
  std::vector<std::string_view> words;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for_each_run(
      text, [](std::int32_t c) { return c >= 0 && is_alphanumeric(static_cast<char32_t>(c)); },
      [&](std::size_t b, std::size_t e) {
        const std::size_t start = mapped.size();
        for (const char ch : text.substr(b, e - b)) {
          mapped.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
        }
        ranges.emplace_back(start, mapped.size());
      });
  if (ranges.empty()) return 0;

  words.reserve(ranges.size());
  // Views are made once mapped is complete, so no later append can invalidate them.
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
      // The space keeps word boundaries in the hash: "ab c" and "a bc" would otherwise feed the
      // same bytes.
      h = fnv_step(h, " ");
      h = fnv_step(h, words[k + 1]);
      h = fnv_step(h, " ");
      h = fnv_step(h, words[k + 2]);
      add(h);
    }
  }

  std::uint64_t fp = 0;
  for (int bit = 0; bit < 64; ++bit) {
    // A tie leaves the bit clear. With two words, a bit where their hashes differ counts 1 - 1 =
    // 0, so the result is the AND of both hashes.
    if (counters[bit] >= 1) fp |= (std::uint64_t{1} << bit);
  }
  return fp;
}

std::string to_hex(std::uint64_t fp) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Digits are filled from the right, so 0x1f ends in "1f" after fourteen zeros.
  for (int k = 15; k >= 0; --k) {
    out[static_cast<std::size_t>(k)] = kDigits[fp & 0xF];
    fp >>= 4;
  }
  return out;
}

}  // namespace tess::text
