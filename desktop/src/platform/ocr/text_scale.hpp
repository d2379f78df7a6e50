#pragma once
// How large the text of an image is, and how much to enlarge the image before recognition, judged
// on the image's grey.
// Tesseract reads best when a line of text is about 28 pixels from its ascenders to its
// descenders; a document viewer at 100 % shows 10-point text at about 12, where whole words are
// lost ("asn1" read as "asni", options dropped). Pure functions, so that the choice is tested
// without the recogniser.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tess::platform::ocr {

// The line height (in pixels) that recognition aims for.
inline constexpr double kTargetLineHeight = 28.0;
// Never enlarged more than this: smaller text is too blurred to read however it is scaled.
inline constexpr double kMaxScale = 3.0;

// The grey of each of the first `pixels` pixels of a BGRA image (their luma by Rec. 601 weights;
// the alpha channel of a printed window is meaningless), in the image's order.
std::vector<std::uint8_t> grey_of(std::span<const std::uint8_t> bgra, std::size_t pixels);

// The typical height of the text lines of a grey image (one byte per pixel, rows top to bottom),
// from its rows of ink: rows in which enough pixels stand out from the background (the most
// common grey) form runs, and the median run, weighted by its ink, is the text's line height.
// Nothing when the image holds no such rows.
std::optional<double> typical_line_height(std::span<const std::uint8_t> grey, std::uint32_t width,
                                          std::uint32_t height);

// The factor to enlarge an image whose lines are `line_height` high: up to kTargetLineHeight, at
// most kMaxScale, and 1 (left as it is) for text that is already large enough or not found. An
// enlargement of less than 15 % is not worth its cost and gives 1 too.
double recognition_scale(std::optional<double> line_height);

// A grey image enlarged `scale` times by bilinear interpolation (pixel centres aligned), its
// width and height rounded to whole pixels.
struct GreyImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
GreyImage enlarge(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height, double scale);

}  // namespace tess::platform::ocr
