/*
 * Checks the OCR backend from its hash helpers up to whole captures, with a scripted engine and
 * window printer in place of the platform. The lower tests pin the pieces by exact bytes and
 * numbers: fingerprints, crop arithmetic, trimming and joining of lines, choice of window. The
 * capture tests run the chain those pieces form: choose a window, print it, crop to the region,
 * compare fingerprints, recognise, and place line boxes back in window pixels. The doubles hold
 * queued answers and record what reached them, so a skipped step can be told from one that found
 * nothing.
 */
#include "capture/ocr/backend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "database/migrate.hpp"

namespace tess::capture::ocr {
namespace {

using platform::ocr::EngineLine;
using platform::ocr::ScriptedOcrEngine;
using platform::window_capture::ScriptedWindowPrinter;
using platform::window_capture::WindowRect;

// The standard fixes the output of mt19937 for a given seed, so a test sees the same bytes on each
// run and platform. Widening w before the multiplication keeps the byte count out of 32-bit
// arithmetic.
std::vector<std::uint8_t> noise_image(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return px;
}

TEST(OcrFingerprint, StreamingSipHashMatchesOneShot) {
  std::mt19937 rng(3);
  // SipHash consumes 8-byte words, so the lengths sit just below, on and above multiples of 8,
  // where a partial word must be carried between writes or padded at the end.
  for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 100, 1000}) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    SipHasher13 h;
    std::size_t i = 0;
    // A piece is 0 to 10 bytes long; a zero leaves i where it was and the loop simply draws again.
    // For n = 0 nothing is written, so finish() is also checked on an untouched hasher.
    while (i < n) {  // pieces of random sizes, including empty ones
      const std::size_t k = std::min<std::size_t>(rng() % 11, n - i);
      h.write(std::span(data).subspan(i, k));
      i += k;
    }
    EXPECT_EQ(h.finish(), database::siphash13(data)) << n;
  }
}

TEST(OcrFingerprint, BufferFingerprintIsLengthThenBytes) {
  const std::vector<std::uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
  // The prefix is the length in bytes, not pixels, as a 64-bit little-endian number: 8 bytes of
  // data give 8 followed by seven zeros.
  std::vector<std::uint8_t> stream = {8, 0, 0, 0, 0, 0, 0, 0};
  stream.insert(stream.end(), px.begin(), px.end());
  EXPECT_EQ(buffer_fingerprint(px), database::siphash13(stream));
}

TEST(OcrFingerprint, SamplesEveryPixelOfSmallImagesAndEverySecondOfA100Square) {
  // 64 × 64: step 1, so each pixel counts.
  auto small = noise_image(64, 64, 1);
  const auto base = pixel_fingerprint(small, 64, 64);
  // The first pixel, its neighbour, the end of the first row and the last pixel of all (index
  // 4095): a step above 1 or a loop ending early would miss at least one of them.
  for (std::size_t px : {0UL, 1UL, 63UL, 64UL * 64 - 1}) {
    auto changed = small;
    changed[px * 4 + 2] ^= 0x40;
    EXPECT_NE(pixel_fingerprint(changed, 64, 64), base) << px;
  }
  // 100 × 100: step 2, every second pixel of every row.
  auto big = noise_image(100, 100, 2);
  const auto fp = pixel_fingerprint(big, 100, 100);
  auto odd = big;
  // Pixel (51, 37) lies in an odd column, which a step of 2 passes over. Its neighbour (50, 37)
  // below is sampled although row 37 is odd too, which shows that the step thins out columns and
  // not rows.
  odd[(37 * 100 + 51) * 4] ^= 0xFF;
  EXPECT_EQ(pixel_fingerprint(odd, 100, 100), fp);
  auto even = big;
  even[(37 * 100 + 50) * 4] ^= 0xFF;
  EXPECT_NE(pixel_fingerprint(even, 100, 100), fp);
  // The dimensions are part of the fingerprint.
  EXPECT_NE(pixel_fingerprint(small, 32, 128), base);
  // Stream by hand for a 2 × 1 image: width, height, then (4, pixel) per sampled pixel.
  const std::vector<std::uint8_t> two = {1, 2, 3, 4, 5, 6, 7, 8};
  // Width 2 and height 1 as 64-bit little-endian numbers. The loop adds an 8-byte length of 4
  // before the four bytes of a pixel, so this small image already hashes 16 + 2 × 12 = 40 bytes.
  std::vector<std::uint8_t> stream = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int p = 0; p < 2; ++p) {
    stream.insert(stream.end(), {4, 0, 0, 0, 0, 0, 0, 0});
    stream.insert(stream.end(), two.begin() + p * 4, two.begin() + p * 4 + 4);
  }
  EXPECT_EQ(pixel_fingerprint(two, 2, 1), database::siphash13(stream));
  // A short image stops the row where its bytes end instead of reading past them.
  EXPECT_NO_FATAL_FAILURE(pixel_fingerprint(std::span(two).first(6), 2, 1));
}

TEST(OcrCrop, CropRectangle) {
  // A window is given by its edges (left, top, right, bottom), a region by corner and size. The
  // crop is relative to the window's corner, so a region at (150, 250) starts at (50, 50).
  const WindowRect win{100, 200, 500, 500};  // 400 × 300
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    ScreenRect region;
    std::optional<CropRect> crop;
  } cases[] = {
      {{150, 250, 100, 50}, CropRect{50, 50, 100, 50}},
      {{0, 0, 2000, 2000}, CropRect{0, 0, 400, 300}},         // clipped to the window
      {{600, 250, 50, 50}, std::nullopt},                     // outside: the whole window
      {{497, 250, 50, 50}, std::nullopt},                     // a strip 3 pixels wide
      {{496, 250, 50, 50}, CropRect{396, 50, 4, 50}},         // 4 pixels is enough
      {{150.5, 250.49, 10.5, 10}, CropRect{51, 50, 11, 10}},  // halves round away from zero
      {{nan, 250, 100, 50}, CropRect{0, 50, 400, 50}},        // a NaN coordinate gives the window's edge
  };
  // In the rounding case the size is rounded by itself: 10.5 becomes 11. Taking the difference of
  // rounded edges instead would give 161 - 151 = 10.
  for (const auto& c : cases) {
    EXPECT_EQ(crop_rect(c.region, win), c.crop) << c.region.x << "," << c.region.y;
  }
}

TEST(OcrCrop, CopiesClampedRowsAndKeepsByteOrder) {
  // 4 × 3 image whose pixel (x, y) is {x, y, 7, 9}.
  std::vector<std::uint8_t> px;
  for (std::uint8_t y = 0; y < 3; ++y)
    for (std::uint8_t x = 0; x < 4; ++x) px.insert(px.end(), {x, y, 7, 9});
  auto c = crop(px, 4, 3, {1, 1, 2, 2});
  EXPECT_EQ(c.width, 2U);
  EXPECT_EQ(c.height, 2U);
  EXPECT_EQ(c.pixels, (std::vector<std::uint8_t>{1, 1, 7, 9, 2, 1, 7, 9, 1, 2, 7, 9, 2, 2, 7, 9}));
  c = crop(px, 4, 3, {3, 2, 100, 100});  // clamped to the last pixel
  EXPECT_EQ(c.width, 1U);
  EXPECT_EQ(c.height, 1U);
  EXPECT_EQ(c.pixels, (std::vector<std::uint8_t>{3, 2, 7, 9}));
  // The x offset -5 becomes 0 and leaves room for both columns; the y offset 9 becomes 3, the
  // image height, so no rows remain. The result keeps its width of 2 although it holds no pixels.
  c = crop(px, 4, 3, {-5, 9, 2, 2});  // offsets clamp into the image
  EXPECT_EQ(c.width, 2U);
  EXPECT_EQ(c.height, 0U);
  EXPECT_TRUE(c.pixels.empty());
}

TEST(OcrText, LinesAreTrimmedAndCappedNear16KiB) {
  std::vector<EngineLine> raw = {{"  one \n", std::nullopt}, {" \t ", std::nullopt}, {"two", 0.5F}};
  auto read = read_lines(raw);
  // The blank line is dropped rather than kept as an empty one, and the engine's optional
  // confidence travels with the trimmed text.
  ASSERT_EQ(read.size(), 2U);
  EXPECT_EQ(read[0], (OcrLine{"one", std::nullopt}));
  EXPECT_EQ(read[1], (OcrLine{"two", 0.5F}));
  EXPECT_EQ(join_lines(read), "one\ntwo");

  // 100-byte lines: the running total (101 each) reaches 16,384 at the 163rd line.
  std::vector<EngineLine> many(300, EngineLine{std::string(100, 'x'), std::nullopt});
  // After 162 lines the total is 162 × 101 = 16,362, still under the limit, so one more line is
  // taken whole and brings it to 16,463.
  read = read_lines(many);
  EXPECT_EQ(read.size(), 163U);
  // Every line read is joined: the join's own cap is crossed only by the 163rd, the last.
  EXPECT_EQ(join_lines(read).size(), 163U * 101 - 1);
  std::vector<OcrLine> longer(200, OcrLine{std::string(200, 'y'), std::nullopt});
  const std::string joined = join_lines(longer);
  // 81 lines come to 81 × 201 = 16,281 and the next brings 16,482. The 1 taken off is the newline
  // that does not follow the last line.
  EXPECT_EQ(joined.size(), 82U * 201 - 1);  // the 82nd line crosses 16,383 and is included whole
}

struct Backend {
  std::shared_ptr<ScriptedOcrEngine> engine = std::make_shared<ScriptedOcrEngine>();
  std::shared_ptr<ScriptedWindowPrinter> printer = std::make_shared<ScriptedWindowPrinter>();
  // Members are initialised in declaration order, so engine and printer must stay above the
  // backend that receives them. The shared pointers let a test script and inspect the doubles
  // while the backend uses them.
  PlatformOcrBackend backend{engine, printer};
};

TEST(OcrWindowChoice, FrontWindowWithoutRegionBestOverlapWithOne) {
  Backend b;
  // A hidden window and another process's window, both large and added first, would win if the
  // choice ignored visibility or the pid.
  b.printer->add(7, WindowRect{0, 0, 900, 900}, /*visible=*/false);
  b.printer->add(8, WindowRect{0, 0, 900, 900});
  const auto front = b.printer->add(42, WindowRect{0, 0, 100, 100});
  const auto back = b.printer->add(42, WindowRect{0, 0, 500, 500});
  b.printer->add(42, std::nullopt);  // a rectangle that cannot be read is passed over
  EXPECT_EQ(choose_window(*b.printer, 42, std::nullopt), front);
  // The region runs from 50 to 350 both ways: it shares 50 × 50 = 2,500 pixels with the front
  // window and 300 × 300 = 90,000 with the back one.
  EXPECT_EQ(choose_window(*b.printer, 42, ScreenRect{50, 50, 300, 300}), back);
  // A region overlapping none: the first visible window.
  EXPECT_EQ(choose_window(*b.printer, 42, ScreenRect{2000, 2000, 10, 10}), front);
  // Equal overlap keeps the earlier (front) window.
  EXPECT_EQ(choose_window(*b.printer, 42, ScreenRect{10, 10, 20, 20}), front);
  EXPECT_EQ(choose_window(*b.printer, 7, std::nullopt), std::nullopt);
  EXPECT_EQ(choose_window(*b.printer, 99, std::nullopt), std::nullopt);
}

// Pid 4 has no window, pid 5 one that is 3 pixels wide, pid 6 one without a readable rectangle.
// All three are successes holding nothing, not errors, and they end before anything is printed or
// recognised.
TEST(OcrWindowCapture, NothingForNoWindowOrATinyOne) {
  Backend b;
  b.printer->add(5, WindowRect{0, 0, 3, 100});
  b.printer->add(6, std::nullopt);
  for (std::uint32_t pid : {4U, 5U, 6U}) {
    auto got = b.backend.capture_window_region(pid, std::nullopt, std::nullopt);
    ASSERT_TRUE(got.has_value()) << pid;
    EXPECT_FALSE(got->has_value()) << pid;
  }
  EXPECT_TRUE(b.printer->printed().empty());
  EXPECT_EQ(b.engine->calls(), 0U);
}

TEST(OcrWindowCapture, RecognisesTheCropAndSkipsAnUnchangedImage) {
  Backend b;
  const auto win = b.printer->add(9, WindowRect{100, 100, 164, 132});  // 64 × 32
  b.printer->set_pixels(win, noise_image(64, 32, 5));
  b.engine->push_lines({" first line ", "", "second line"});
  auto first = b.backend.capture_window_region(9, ScreenRect{110, 104, 20, 8}, std::nullopt);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->has_value());
  ASSERT_FALSE((*first)->unchanged());
  // This refers into `first`, which therefore has to outlive the later captures that pass
  // frame.fingerprint.
  const OcrFrame& frame = *(*first)->recognized;
  EXPECT_EQ(frame.text, "first line\nsecond line");
  ASSERT_EQ(frame.lines.size(), 2U);
  ASSERT_EQ(b.engine->calls(), 1U);
  const auto seen = b.engine->seen().front();
  EXPECT_EQ(seen.width, 20U);
  EXPECT_EQ(seen.height, 8U);
  EXPECT_EQ(frame.fingerprint, pixel_fingerprint(seen.pixels, 20, 8));

  auto again = b.backend.capture_window_region(9, ScreenRect{110, 104, 20, 8}, frame.fingerprint);
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_TRUE((*again)->unchanged());
  EXPECT_EQ(b.engine->calls(), 1U);  // not recognised again
  // An unchanged image saves the recognition but not the print, since the pixels are needed to
  // compute the fingerprint that is compared.
  EXPECT_EQ(b.printer->printed().size(), 2U);

  // A region outside the window, or overlapping a 3-pixel strip: the whole window is read.
  for (ScreenRect r : {ScreenRect{900, 900, 50, 50}, ScreenRect{161, 100, 50, 50}}) {
    // The second region starts at 161 in a window ending at 164, hence the 3-pixel strip. The
    // fingerprint offered belongs to the 20 × 8 crop, so it does not match the whole window and
    // recognition runs.
    auto whole = b.backend.capture_window_region(9, r, frame.fingerprint);
    ASSERT_TRUE(whole.has_value() && whole->has_value());
    EXPECT_FALSE((*whole)->unchanged());
    EXPECT_EQ(b.engine->seen().back().width, 64U);
    EXPECT_EQ(b.engine->seen().back().height, 32U);
  }
}

// A document viewer: two white sheets on its grey background. Each sheet is recognised on its
// own; the lines' boxes come back in the window's pixels, marked with their sheet.
TEST(OcrWindowCapture, AViewersSheetsAreReadOneByOne) {
  Backend b;
  constexpr std::uint32_t w = 200, h = 300;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0xF4);
  // Paints a white block 160 wide and 120 high. The two calls cover rows 20 to 139 and 160 to 279,
  // leaving 20 grey rows between the sheets.
  auto sheet = [&](std::uint32_t top) {
    for (std::uint32_t y = top; y < top + 120; ++y)
      for (std::uint32_t x = 20; x < 180; ++x) std::fill_n(&px[(std::size_t{y} * w + x) * 4], 4, 0xFF);
  };
  sheet(20);
  sheet(160);
  const auto win = b.printer->add(9, WindowRect{0, 0, w, h});
  b.printer->set_pixels(win, px);
  b.engine->push({std::vector<EngineLine>{{"page one", std::nullopt, LineBox{4, 8, 60, 18}}}});
  b.engine->push({std::vector<EngineLine>{{"page two", std::nullopt, LineBox{4, 8, 60, 18}}}});
  auto got = b.backend.capture_window_region(9, std::nullopt, std::nullopt);
  ASSERT_TRUE(got.has_value() && got->has_value() && (*got)->recognized);
  const OcrFrame& frame = *(*got)->recognized;
  EXPECT_EQ(frame.text, "page one\npage two");
  ASSERT_EQ(b.engine->calls(), 2U);
  EXPECT_EQ(b.engine->seen()[0].width, 160U);
  EXPECT_EQ(b.engine->seen()[0].height, 120U);
  ASSERT_EQ(frame.lines.size(), 2U);
  // The engine reported {4, 8, 60, 18} within the sheet. Adding the sheet's corner (20, 20) gives
  // {24, 28, 80, 38}; for the second sheet, at (20, 160), the same box becomes {24, 168, 80, 178}.
  EXPECT_EQ(frame.lines[0].box, (LineBox{24, 28, 80, 38}));
  EXPECT_EQ(frame.lines[1].box, (LineBox{24, 168, 80, 178}));
  EXPECT_EQ(frame.lines[0].sheet, 0U);
  EXPECT_EQ(frame.lines[1].sheet, 1U);
  EXPECT_TRUE(frame.lines[0].on_sheet);
}

TEST(OcrWindowCapture, FailuresAreOtherOrNotImplemented) {
  Backend b;
  b.printer->add(9, WindowRect{0, 0, 10, 10});
  b.printer->fail_next_print("access denied");
  auto got = b.backend.capture_window_region(9, std::nullopt, std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), OcrError::Kind::Other);
  EXPECT_EQ(got.error().display(), "OCR error: window capture failed: access denied");

  b.engine->fail_next("engine exploded");
  // The scripted print failure was used up by the capture before, so this one gets as far as the
  // engine and the message names the later step.
  got = b.backend.capture_window_region(9, std::nullopt, std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().display(), "OCR error: recognition failed: engine exploded");

  PlatformOcrBackend headless(b.engine, nullptr);
  got = headless.capture_window_region(9, std::nullopt, std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().display(), "OCR is not implemented on this platform");
}

TEST(OcrErrors, DisplayTexts) {
  EXPECT_EQ(OcrError::not_implemented().display(), "OCR is not implemented on this platform");
  EXPECT_EQ(OcrError::permission_denied().display(), "screen recording permission has not been granted");
  EXPECT_EQ(OcrError::no_window().display(), "no focused window for the given pid");
  EXPECT_EQ(OcrError::other("x").display(), "OCR error: x");
}

TEST(OcrRgba, SizeChecksSwapAndFingerprint) {
  Backend b;
  auto none = b.backend.recognize_rgba({}, 0, 10);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  const auto px = noise_image(3, 2, 9);  // 24 bytes
  auto short_by_one = b.backend.recognize_rgba(std::span(px).first(23), 3, 2);
  ASSERT_FALSE(short_by_one.has_value());
  EXPECT_EQ(short_by_one.error().display(), "OCR error: frame buffer too small: 23 < 24");

  b.engine->set_fallback(std::vector<EngineLine>{{"page text", std::nullopt}});
  auto exact = b.backend.recognize_rgba(px, 3, 2);
  // Bytes beyond width × height × 4 are ignored: the five added here change neither the
  // fingerprint nor the pixels handed to the engine.
  auto longer_px = px;
  longer_px.insert(longer_px.end(), {1, 2, 3, 4, 5});
  auto longer = b.backend.recognize_rgba(longer_px, 3, 2);
  ASSERT_TRUE(exact.has_value() && exact->has_value());
  ASSERT_TRUE(longer.has_value() && longer->has_value());
  // The fingerprint is taken over the bytes in the caller's order, before red and blue are swapped
  // for the engine.
  EXPECT_EQ((*exact)->fingerprint, buffer_fingerprint(px));
  EXPECT_EQ((*longer)->fingerprint, (*exact)->fingerprint);
  EXPECT_EQ((*longer)->text, "page text");
  // The recogniser gets blue, green, red, alpha.
  const auto seen = b.engine->seen();
  // Two calls, from the two good buffers; the empty and the short one were turned away before the
  // engine.
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[1].pixels, seen[0].pixels);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    EXPECT_EQ(seen[0].pixels[i], px[i + 2]);
    EXPECT_EQ(seen[0].pixels[i + 1], px[i + 1]);
    EXPECT_EQ(seen[0].pixels[i + 2], px[i]);
    EXPECT_EQ(seen[0].pixels[i + 3], px[i + 3]);
  }

  // Every line blank: a frame with empty text and no lines.
  b.engine->push_lines({"  ", "\n"});
  // The queued blank lines are used ahead of the fallback text. The result still holds a frame,
  // unlike the zero-width image above, which gave none.
  auto blank = b.backend.recognize_rgba(px, 3, 2);
  ASSERT_TRUE(blank.has_value() && blank->has_value());
  EXPECT_EQ((*blank)->text, "");
  EXPECT_TRUE((*blank)->lines.empty());
}

}  // namespace
}  // namespace tess::capture::ocr
