#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <thread>

#include "platform/ocr/ocr_engine.hpp"
#include "text/unicode.hpp"

namespace tess::platform {
namespace {

// A 5 × 7 bitmap font with the few capitals the test needs.
const std::map<char, std::array<const char*, 7>>& font() {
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

// Black capitals on white, `scale` pixels per font dot, as a BGRA image.
struct Page {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Page render(const std::vector<std::string>& lines, int scale) {
  const int margin = 6;
  std::size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  Page p;
  p.width = static_cast<std::uint32_t>((2 * margin + static_cast<int>(longest) * 6) * scale);
  p.height = static_cast<std::uint32_t>((2 * margin + static_cast<int>(lines.size()) * 11) * scale);
  p.pixels.assign(std::size_t{p.width} * p.height * 4, 0xFF);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    for (std::size_t ci = 0; ci < lines[li].size(); ++ci) {
      const char c = lines[li][ci];
      if (c == ' ') continue;
      const auto& glyph = font().at(c);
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

std::string joined(const std::vector<EngineLine>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += std::string(text::trim(l.text));
    out += '\n';
  }
  return out;
}

#if defined(TESSARINE_TEST_HAVE_TESSERACT)

TEST(TesseractEngine, ReadsRenderedLines) {
  TesseractEngine engine;
  const Page page = render({"TIME WILL TELL", "WE MET AT TEA"}, 6);
  auto lines = engine.recognize({page.pixels, page.width, page.height});
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), 2U) << joined(*lines);
  EXPECT_EQ(text::trim((*lines)[0].text), "TIME WILL TELL") << joined(*lines);
  EXPECT_EQ(text::trim((*lines)[1].text), "WE MET AT TEA") << joined(*lines);
  for (const auto& l : *lines) {
    ASSERT_TRUE(l.confidence.has_value());
    EXPECT_GE(*l.confidence, 0.0F);
    EXPECT_LE(*l.confidence, 1.0F);
  }
}

TEST(TesseractEngine, BlankPageAndEmptyImageGiveNoLines) {
  TesseractEngine engine;
  const Page blank = render({"   "}, 4);
  auto lines = engine.recognize({blank.pixels, blank.width, blank.height});
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_TRUE(joined(*lines).find_first_not_of(" \n") == std::string::npos) << joined(*lines);
  auto empty = engine.recognize({{}, 0, 0});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  std::vector<std::uint8_t> few(8);
  EXPECT_FALSE(engine.recognize({few, 10, 10}).has_value());  // a buffer shorter than the image
}

TEST(TesseractEngine, ThreadsUseTheirOwnEngines) {
  TesseractEngine engine;
  const Page a = render({"TIME WILL TELL"}, 5);
  const Page b = render({"WE MET AT TEA"}, 5);
  std::string got_a;
  std::string got_b;
  std::thread ta([&] {
    for (int i = 0; i < 2; ++i) {
      auto r = engine.recognize({a.pixels, a.width, a.height});
      got_a = r ? joined(*r) : r.error();
    }
  });
  std::thread tb([&] {
    for (int i = 0; i < 2; ++i) {
      auto r = engine.recognize({b.pixels, b.width, b.height});
      got_b = r ? joined(*r) : r.error();
    }
  });
  ta.join();
  tb.join();
  EXPECT_EQ(got_a, "TIME WILL TELL\n");
  EXPECT_EQ(got_b, "WE MET AT TEA\n");
}

TEST(TesseractEngine, MissingLanguageDataIsAnError) {
  TesseractEngine engine({}, "xx-no-such-language");
  const Page page = render({"TIME"}, 4);
  auto lines = engine.recognize({page.pixels, page.width, page.height});
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error(), "could not load the recognition data for language \"xx-no-such-language\"");
}

#endif

}  // namespace
}  // namespace tess::platform
