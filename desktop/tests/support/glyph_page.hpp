#pragma once
// A page of large capitals drawn from a small bitmap font, for tests that run the real recogniser.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tess::test_support {

// A 5 × 7 bitmap font with the few capitals the test needs.
inline const std::map<char, std::array<const char*, 7>>& glyph_font() {
  static const std::map<char, std::array<const char*, 7>> f = {
      {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
      {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
      {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
      {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
      {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
      {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
      {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
  };
  return f;
}

// Black capitals on white, `scale` pixels per font dot; grey, so its bytes read the same as
// RGBA and as BGRA.
struct GlyphPage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline GlyphPage render_page(const std::vector<std::string>& lines, int scale) {
  const int margin = 6;
  std::size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  GlyphPage p;
  p.width = static_cast<std::uint32_t>((2 * margin + static_cast<int>(longest) * 6) * scale);
  p.height = static_cast<std::uint32_t>((2 * margin + static_cast<int>(lines.size()) * 11) * scale);
  p.pixels.assign(std::size_t{p.width} * p.height * 4, 0xFF);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    for (std::size_t ci = 0; ci < lines[li].size(); ++ci) {
      const char c = lines[li][ci];
      if (c == ' ') continue;
      const auto& glyph = glyph_font().at(c);
      for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx) {
          if (glyph[gy][gx] != '#') continue;
          const int x0 = (margin + static_cast<int>(ci) * 6 + gx) * scale;
          const int y0 = (margin + static_cast<int>(li) * 11 + gy) * scale;
          for (int y = y0; y < y0 + scale; ++y)
            for (int x = x0; x < x0 + scale; ++x) {
              const std::size_t o = (std::size_t(y) * p.width + std::size_t(x)) * 4;
              p.pixels[o] = p.pixels[o + 1] = p.pixels[o + 2] = 0;
            }
        }
    }
  }
  return p;
}

}  // namespace tess::test_support
