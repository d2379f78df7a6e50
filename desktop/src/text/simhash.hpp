#pragma once
// 64-bit SimHash of a text: the `hash` of every paragraph snapshot, and the fingerprint that the
// scan analysis and media capture compare by Hamming distance to spot repeated pages and chunks.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace tess::text {

// 64-bit FNV-1a of a byte string (the published offset basis and prime).
std::uint64_t fnv1a64(std::string_view bytes);

// The SimHash of a text. Letters and digits (Unicode Alphabetic or Numeric) are kept, ASCII
// capitals folded to lower case; everything else separates words. Features are the shingles of
// three consecutive words (each word alone when there are fewer than three); no word gives 0.
std::uint64_t fingerprint(std::string_view text);

// The stored text form of a fingerprint: 16 lower-case hexadecimal digits, zero-padded.
std::string to_hex(std::uint64_t fp);

// to_hex(fingerprint(text)): the `hash` of a paragraph snapshot.
inline std::string hex_fingerprint(std::string_view text) { return to_hex(fingerprint(text)); }

// The number of differing bits of two fingerprints.
inline int hamming(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

}  // namespace tess::text
