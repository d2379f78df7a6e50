#pragma once
// Shared fixture of the capture benchmarks: a 1,200-byte paragraph of common words and copies of
// it with OCR-like noise.

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace tess::bench {

inline constexpr std::size_t kParagraphBytes = 1200;

inline std::string paragraph(std::mt19937& rng) {
  static const char* const words[] = {"memory", "the",   "of",    "retrieval", "practice", "spaced",
                                      "and",    "learn", "cells", "signal",    "review",   "a"};
  std::string s;
  while (true) {
    std::string w = words[rng() % std::size(words)];
    if (s.size() + w.size() + 1 > kParagraphBytes) break;
    if (!s.empty()) s += ' ';
    s += w;
  }
  while (s.size() < kParagraphBytes) s += 'x';
  return s;
}

// About `share` of the characters substituted at random places, as OCR noise would.
inline std::string noisy(std::string s, double share, std::mt19937& rng) {
  std::bernoulli_distribution hit(share);
  for (char& c : s) {
    if (c != ' ' && hit(rng)) c = static_cast<char>('A' + rng() % 26);
  }
  return s;
}

}  // namespace tess::bench
