#include "platform/ocr/text_scale.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tess::platform::ocr {
namespace {

// A pixel is ink when it differs this much from the background grey.
constexpr int kInkContrast = 64;
// Runs outside these heights are rules, borders or pictures, not lines of text.
constexpr std::uint32_t kMinRun = 4;
constexpr std::uint32_t kMaxRun = 160;

}  // namespace

std::vector<std::uint8_t> grey_of(std::span<const std::uint8_t> bgra, std::size_t pixels) {
  std::vector<std::uint8_t> grey(std::min(pixels, bgra.size() / 4));
  const std::uint8_t* px = bgra.data();
  for (std::size_t i = 0; i < grey.size(); ++i, px += 4)
    grey[i] = static_cast<std::uint8_t>((114U * px[0] + 587U * px[1] + 299U * px[2] + 500U) / 1000U);
  return grey;
}

std::optional<double> typical_line_height(std::span<const std::uint8_t> grey, std::uint32_t width,
                                          std::uint32_t height) {
  const std::size_t n = std::size_t{width} * height;
  if (n == 0 || grey.size() < n) return std::nullopt;
  std::array<std::size_t, 256> histogram{};
  for (std::size_t i = 0; i < n; ++i) ++histogram[grey[i]];
  const int background = static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());

  // A row counts as a row of text when it holds ink across a fair part of the width: a window's
  // borders and a page's shadow put a few dark pixels into every row.
  const std::size_t min_ink = std::max<std::size_t>(3, width / 100);
  struct Run {
    std::uint32_t height;
    std::size_t ink;
  };
  std::vector<Run> runs;
  Run current{0, 0};
  auto close_run = [&] {
    if (current.height >= kMinRun && current.height <= kMaxRun) runs.push_back(current);
    current = {0, 0};
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = grey.data() + std::size_t{y} * width;
    std::size_t ink = 0;
    for (std::uint32_t x = 0; x < width; ++x) ink += std::abs(row[x] - background) >= kInkContrast ? 1 : 0;
    if (ink >= min_ink) {
      ++current.height;
      current.ink += ink;
    } else {
      close_run();
    }
  }
  close_run();
  if (runs.empty()) return std::nullopt;

  // The median by ink: long lines of body text outweigh a few icons or a large heading.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.height < b.height; });
  std::size_t total = 0;
  for (const auto& r : runs) total += r.ink;
  std::size_t seen = 0;
  for (const auto& r : runs) {
    seen += r.ink;
    if (2 * seen >= total) return static_cast<double>(r.height);
  }
  return static_cast<double>(runs.back().height);
}

double recognition_scale(std::optional<double> line_height) {
  if (!line_height || *line_height <= 0.0) return 1.0;
  const double scale = std::min(kMaxScale, kTargetLineHeight / *line_height);
  return scale < 1.15 ? 1.0 : scale;
}

GreyImage enlarge(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height, double scale) {
  GreyImage out;
  if (width == 0 || height == 0 || grey.size() < std::size_t{width} * height) return out;
  out.width = static_cast<std::uint32_t>(std::max(1.0, std::round(width * scale)));
  out.height = static_cast<std::uint32_t>(std::max(1.0, std::round(height * scale)));
  // For each output column, the two source columns and the weight of the second (in 1/256).
  struct Tap {
    std::uint32_t a, b, w;
  };
  auto taps = [scale](std::uint32_t out_n, std::uint32_t in_n) {
    std::vector<Tap> t(out_n);
    for (std::uint32_t i = 0; i < out_n; ++i) {
      const double src = std::clamp((i + 0.5) / scale - 0.5, 0.0, static_cast<double>(in_n - 1));
      const auto a = static_cast<std::uint32_t>(src);
      t[i] = {a, std::min(a + 1, in_n - 1), static_cast<std::uint32_t>(std::lround((src - a) * 256.0))};
    }
    return t;
  };
  const auto cols = taps(out.width, width);
  const auto rows = taps(out.height, height);
  out.pixels.resize(std::size_t{out.width} * out.height);
  std::vector<std::uint32_t> upper(out.width);
  std::vector<std::uint32_t> lower(out.width);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint8_t* ra = grey.data() + std::size_t{rows[y].a} * width;
    const std::uint8_t* rb = grey.data() + std::size_t{rows[y].b} * width;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Tap& c = cols[x];
      upper[x] = ra[c.a] * (256 - c.w) + ra[c.b] * c.w;
      lower[x] = rb[c.a] * (256 - c.w) + rb[c.b] * c.w;
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * out.width;
    const std::uint32_t wy = rows[y].w;
    for (std::uint32_t x = 0; x < out.width; ++x)
      dst[x] = static_cast<std::uint8_t>((upper[x] * (256 - wy) + lower[x] * wy + 32768) >> 16);
  }
  return out;
}

}  // namespace tess::platform::ocr
