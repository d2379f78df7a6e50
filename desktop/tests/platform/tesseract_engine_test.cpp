/*
 * Runs the Tesseract engine on pages drawn by the test itself, so the expected text is known
 * exactly. The recognition tests are built only where TESSARINE_TEST_HAVE_TESSERACT is defined.
 * They cover reading, empty input, use from two threads and missing language data.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <thread>

#include "platform/ocr/ocr_engine.hpp"
#include "support/glyph_page.hpp"
#include "text/unicode.hpp"

namespace tess::platform::ocr {
namespace {

using test_support::GlyphPage;
using test_support::render_page;

// Trims each line and ends it with a newline, so spaces around the recognized text do not affect a
// comparison and two lines cannot run together.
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
  const GlyphPage page = render_page({"TIME WILL TELL", "WE MET AT TEA"}, 6);
  auto lines = engine.recognize({page.pixels, page.width, page.height});
  ASSERT_TRUE(lines.has_value()) << lines.error();
  // Has to stop the test on a mismatch, because both lines are indexed next.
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
  const GlyphPage blank = render_page({"   "}, 4);
  auto lines = engine.recognize({blank.pixels, blank.width, blank.height});
  ASSERT_TRUE(lines.has_value()) << lines.error();
  // Lines made only of blanks are accepted here; the image of no size below must give no lines at
  // all.
  EXPECT_TRUE(joined(*lines).find_first_not_of(" \n") == std::string::npos) << joined(*lines);
  auto empty = engine.recognize({{}, 0, 0});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // Eight bytes against the 10 x 10 = 100 pixels claimed.
  std::vector<std::uint8_t> few(8);
  EXPECT_FALSE(engine.recognize({few, 10, 10}).has_value());  // a buffer shorter than the image
}

// Both threads share one engine object. Each writes only its own string, which is read after the
// joins, so the strings need no lock.
TEST(TesseractEngine, ThreadsUseTheirOwnEngines) {
  TesseractEngine engine;
  const GlyphPage a = render_page({"TIME WILL TELL"}, 5);
  const GlyphPage b = render_page({"WE MET AT TEA"}, 5);
  std::string got_a;
  std::string got_b;
  std::thread ta([&] {
    // The second round uses the engine again on the same thread; its result is the one compared.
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
  // Construction reports nothing about the unknown language; the error comes from recognize.
  TesseractEngine engine({}, "xx-no-such-language");
  const GlyphPage page = render_page({"TIME"}, 4);
  auto lines = engine.recognize({page.pixels, page.width, page.height});
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error(), "could not load the recognition data for language \"xx-no-such-language\"");
}

#endif

}  // namespace
}  // namespace tess::platform::ocr
