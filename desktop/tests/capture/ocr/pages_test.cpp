#include "capture/ocr/pages.hpp"

#include <gtest/gtest.h>

namespace tess::capture::ocr {
namespace {

// A BGRA image filled with one grey, on which rectangles of other greys are drawn.
struct Canvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Canvas(std::uint32_t width, std::uint32_t height, std::uint8_t grey) : w(width), h(height), px(std::size_t{w} * h * 4) {
    fill(0, 0, w, h, grey);
  }
  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t fw, std::uint32_t fh, std::uint8_t grey) {
    for (std::uint32_t j = y; j < y + fh && j < h; ++j)
      for (std::uint32_t i = x; i < x + fw && i < w; ++i) {
        std::uint8_t* p = &px[(std::size_t{j} * w + i) * 4];
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
      }
  }
  // A sheet of paper with lines of text (ink on about a third of it) and a thick rule across it.
  void sheet(std::uint32_t x, std::uint32_t y, std::uint32_t sw, std::uint32_t sh) {
    fill(x, y, sw, sh, 255);
    for (std::uint32_t ly = y + 20; ly + 10 < y + sh; ly += 16)
      for (std::uint32_t lx = x + 20; lx + 6 < x + sw - 20; lx += 8) fill(lx, ly, 5, 8, 30);
    fill(x + 10, y + sh / 2, sw - 20, 6, 0);
  }
  std::vector<CropRect> pages() const { return find_pages(px, w, h); }
};

TEST(FindPages, SheetsOnAViewersBackgroundBelowItsToolbar) {
  Canvas one(400, 300, 0xF4);
  one.fill(0, 0, 400, 32, 0xE6);  // the toolbar
  one.fill(8, 6, 60, 20, 255);    // a white entry field in it: too small for a sheet
  one.sheet(52, 40, 296, 248);
  EXPECT_EQ(one.pages(), (std::vector<CropRect>{{52, 40, 296, 248}}));

  Canvas two(400, 600, 0x30);  // a dark viewer: the sheets are still the brightest
  two.sheet(52, 320, 296, 240);
  two.sheet(52, 20, 296, 288);  // 12 pixels above the other
  EXPECT_EQ(two.pages(), (std::vector<CropRect>{{52, 20, 296, 288}, {52, 320, 296, 240}}));
}

TEST(FindPages, AWindowWithoutSheetsIsReadWhole) {
  Canvas white(400, 300, 255);  // an editor's own white background, from edge to edge
  white.fill(0, 0, 400, 32, 0xE6);
  white.sheet(0, 32, 400, 268);
  EXPECT_TRUE(white.pages().empty());
  Canvas dark(400, 300, 0x20);  // no bright surface at all
  dark.fill(40, 40, 300, 200, 0x60);
  EXPECT_TRUE(dark.pages().empty());
  EXPECT_TRUE(find_pages({}, 0, 0).empty());
}

}  // namespace
}  // namespace tess::capture::ocr
