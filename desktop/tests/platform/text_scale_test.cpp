#include "platform/ocr/text_scale.hpp"

#include <gtest/gtest.h>

namespace tess::platform::ocr {
namespace {

// A white image with dark bars of the given height as lines of text, 8 pixels apart, and a grey
// border down both sides as a window frame or a page's shadow draws it.
std::vector<std::uint8_t> lines_image(std::uint32_t w, std::uint32_t h, std::uint32_t line, int count) {
  std::vector<std::uint8_t> g(std::size_t{w} * h, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x : {0U, 1U, w - 2, w - 1}) g[std::size_t{y} * w + x] = 120;
  for (int i = 0; i < count; ++i)
    for (std::uint32_t y = 10 + i * (line + 8); y < 10 + i * (line + 8) + line && y < h; ++y)
      for (std::uint32_t x = 40; x < w - 40; x += 2) g[std::size_t{y} * w + x] = 20;
  return g;
}

TEST(TextScale, LineHeightComesFromTheRowsOfInk) {
  EXPECT_EQ(typical_line_height(lines_image(600, 200, 12, 5), 600, 200), std::optional<double>(12.0));
  EXPECT_EQ(typical_line_height(lines_image(600, 400, 30, 5), 600, 400), std::optional<double>(30.0));
  EXPECT_EQ(typical_line_height(lines_image(600, 200, 12, 0), 600, 200), std::nullopt);  // the frame alone
  EXPECT_EQ(typical_line_height({}, 0, 0), std::nullopt);
}

TEST(TextScale, SmallTextIsEnlargedTowardsTheTargetWithinBounds) {
  const struct {
    std::optional<double> line;
    double scale;
  } cases[] = {{std::nullopt, 1.0}, {14.0, 2.0}, {20.0, 1.4}, {25.0, 1.0}, {28.0, 1.0}, {45.0, 1.0}, {5.0, 3.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(recognition_scale(c.line), c.scale) << (c.line ? *c.line : -1.0);
}

TEST(TextScale, EnlargingKeepsTheCornersAndRoundsTheSize) {
  const std::vector<std::uint8_t> g = {0, 255, 255, 0};
  const GreyImage big = enlarge(g, 2, 2, 2.0);
  ASSERT_EQ(big.width, 4U);
  ASSERT_EQ(big.height, 4U);
  EXPECT_EQ(big.pixels[0], 0);
  EXPECT_EQ(big.pixels[3], 255);
  EXPECT_EQ(big.pixels[12], 255);
  EXPECT_EQ(big.pixels[15], 0);
  EXPECT_GT(big.pixels[1], 0);  // between the two: interpolated
  EXPECT_LT(big.pixels[1], 255);
  const GreyImage odd = enlarge(std::vector<std::uint8_t>(9, 7), 3, 3, 2.5);
  EXPECT_EQ(odd.width, 8U);
  EXPECT_EQ(odd.pixels, std::vector<std::uint8_t>(64, 7));
}

}  // namespace
}  // namespace tess::platform::ocr
