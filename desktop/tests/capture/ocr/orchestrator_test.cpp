/*
 * Checks how the orchestrator joins an accessibility harvest with OCR. A read pulls one harvest
 * from a callback; a harvest with a capture region has its text replaced by recognition, a blank
 * one may get a whole-window or page-area recognition, and others pass through. Most tests queue
 * the backend's answers first and then look at the returned text, the recorded calls and the log.
 * State kept between reads is the main subject: cached text with its fingerprint and age, the
 * warnings already given, and the running heads known per window. A few tests use the real backend
 * over scripted platform doubles.
 */
#include "capture/ocr/orchestrator.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "capture/accessibility/policy.hpp"
#include "telemetry/log.hpp"

namespace tess::capture::ocr {
namespace {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The parts of a harvest the orchestrator reads and writes.
struct TestHarvest {
  // A region marks a window whose accessibility text is not to be relied on: its text gives way to
  // recognition even when some was harvested.
  std::optional<Rect> region;
  std::string app = "viewer";
  std::string text;
  std::vector<std::string> blocks;
  std::uint32_t pid = 77;
  // Set when the text came from the fallback for a blank harvest. Other harvest types below have
  // no such member and still work with the orchestrator, so it is optional.
  bool recognized = false;
};

// The orchestrator is a template over the harvest's error type and hands a harvest error on
// unaltered, so any small type will do.
struct TestError {
  std::string what;
};

// A backend from a script: each capture takes the next queued answer; records the calls.
class ScriptedBackend final : public OcrBackend {
 public:
  struct Call {
    std::uint32_t pid;
    std::optional<ScreenRect> region;
    // The fingerprint the orchestrator offers for comparison; absent when it wants the pixels
    // recognised whatever they are.
    std::optional<std::uint64_t> previous;
  };
  std::deque<CaptureResult> answers;
  std::vector<Call> calls;

  CaptureResult capture_window_region(std::uint32_t pid, std::optional<ScreenRect> region,
                                      std::optional<std::uint64_t> previous) override {
    // Recorded before the queue is looked at, so a capture with no scripted answer still counts as
    // a call.
    calls.push_back({pid, region, previous});
    // An empty queue answers like nothing(): a success without a capture. A test interested in
    // call counts alone need not script anything.
    if (answers.empty()) return std::optional<WindowCapture>{};
    auto a = std::move(answers.front());
    answers.pop_front();
    return a;
  }
  FrameResult recognize_rgba(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) override {
    return std::optional<OcrFrame>{};
  }

  void recognized(std::string text, std::uint64_t fp) {
    answers.push_back(std::optional<WindowCapture>{WindowCapture{OcrFrame{std::move(text), {}, fp}}});
  }
  void recognized_lines(std::vector<OcrLine> lines, std::uint64_t fp) {
    // The text has to be joined before the lines are moved into the frame, or it would be built
    // from an emptied vector.
    std::string text = join_lines(lines);
    answers.push_back(std::optional<WindowCapture>{WindowCapture{OcrFrame{std::move(text), std::move(lines), fp}}});
  }
  // Two answers that are easily confused: a WindowCapture without a frame means the pixels match
  // the offered fingerprint, while the empty optional in nothing() means there was no window to
  // read.
  void unchanged() { answers.push_back(std::optional<WindowCapture>{WindowCapture{}}); }
  void nothing() { answers.push_back(std::optional<WindowCapture>{}); }
  void error(OcrError e) { answers.push_back(std::unexpected(std::move(e))); }
};

using Orchestrator = OcrOrchestrator<TestHarvest, TestError>;

// The harvest callback holds `this`, so a Fixture must stay where it was built; a copy's
// orchestrator would still read the first one's queue. The backend, clock and queue are declared
// first because orch is constructed from them.
struct Fixture {
  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
  config::ManualClock clock{1'000'000};
  std::deque<Orchestrator::ReadResult> harvests;
  Orchestrator orch{[this]() -> Orchestrator::ReadResult {
                      // front() on an empty deque is undefined, so a harvest has to be queued
                      // before each orch.read(). The helper read() below does both.
                      auto h = std::move(harvests.front());
                      harvests.pop_front();
                      return h;
                    },
                    backend, clock};

  TestHarvest region_harvest() {
    TestHarvest h;
    // The text and block set here are there to be replaced: a test that finds them after a read
    // knows recognition was not applied.
    h.region = Rect{10, 20, 300, 200};
    h.text = "accessibility text";
    h.blocks = {"a block"};
    return h;
  }
  TestHarvest plain(std::string text) {
    TestHarvest h;
    h.text = std::move(text);
    h.blocks = {"kept"};
    return h;
  }
  TestHarvest read(TestHarvest h) {
    harvests.push_back(std::optional<TestHarvest>(std::move(h)));
    auto r = orch.read();
    EXPECT_TRUE(r.has_value() && r->has_value());
    // A failed EXPECT does not stop the test, so a missing harvest yields a default one here
    // instead of dereferencing an empty result.
    return r && *r ? **r : TestHarvest{};
  }
};

TEST(OcrOrchestrator, HarvestErrorsAndNothingPassThrough) {
  Fixture f;
  f.harvests.push_back(std::unexpected(TestError{"denied"}));
  auto r = f.orch.read();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().what, "denied");
  f.harvests.push_back(std::optional<TestHarvest>{});
  r = f.orch.read();
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  // The accessibility read never touches OCR.
  f.harvests.push_back(std::optional<TestHarvest>(f.region_harvest()));
  // The harvest has a region, which read() would send to OCR; this entry point returns the
  // harvested text as it is.
  r = f.orch.read_accessibility();
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->text, "accessibility text");
  EXPECT_TRUE(f.backend->calls.empty());
}

TEST(OcrOrchestrator, RegionIsRecognisedAgainWhenPixelsChangeOrAfter120Seconds) {
  Fixture f;
  f.backend->recognized("page one", 0xA1);
  auto h = f.read(f.region_harvest());
  EXPECT_EQ(h.text, "page one");
  EXPECT_TRUE(h.blocks.empty());
  EXPECT_TRUE(h.region.has_value());  // still lossy
  ASSERT_EQ(f.backend->calls.size(), 1U);
  EXPECT_EQ(f.backend->calls[0].pid, 77U);
  ASSERT_TRUE(f.backend->calls[0].region.has_value());
  EXPECT_EQ(f.backend->calls[0].region->width, 300.0);
  EXPECT_EQ(f.backend->calls[0].previous, std::nullopt);

  // Same pixels: the cached text, asked with the previous fingerprint, until 119.999 s.
  f.clock.advance(119'999);
  f.backend->unchanged();
  h = f.read(f.region_harvest());
  EXPECT_EQ(h.text, "page one");
  EXPECT_EQ(f.backend->calls[1].previous, 0xA1U);

  // At 120 s the fingerprint is no longer offered, so the region is recognised afresh.
  f.clock.advance(1);
  f.backend->recognized("page one", 0xA1);
  h = f.read(f.region_harvest());
  // The age runs from the last recognition. The unchanged answer 1 ms earlier did not renew it,
  // otherwise 0xA1 would still be offered here.
  EXPECT_EQ(f.backend->calls[2].previous, std::nullopt);
  EXPECT_EQ(h.text, "page one");

  // Changed pixels: a new recognition replaces the cache.
  f.backend->recognized("page two", 0xB2);
  EXPECT_EQ(f.read(f.region_harvest()).text, "page two");
  // Recognising the page again restarted the 120 seconds, so its fingerprint is offered once more
  // even though it has the same value as before.
  EXPECT_EQ(f.backend->calls[3].previous, 0xA1U);
  EXPECT_EQ(f.orch.cached_text(), "page two");
}

TEST(OcrOrchestrator, AWindowWithoutRegionForgetsTheCache) {
  Fixture f;
  f.backend->recognized("region text", 0xC3);
  f.read(f.region_harvest());
  // One harvest without a region is enough to drop the cached text, so the next region read has no
  // fingerprint to offer, although no time has passed.
  auto h = f.read(f.plain("a normal window"));
  EXPECT_EQ(h.text, "a normal window");
  EXPECT_EQ(h.blocks.size(), 1U);
  EXPECT_EQ(f.backend->calls.size(), 1U);  // text present: no OCR
  EXPECT_EQ(f.orch.cached_text(), std::nullopt);
  f.backend->recognized("region text", 0xC3);
  f.read(f.region_harvest());
  EXPECT_EQ(f.backend->calls.back().previous, std::nullopt);  // recognised afresh at once
}

TEST(OcrOrchestrator, RegionFailuresGiveEmptyTextAndForget) {
  // Having nothing to read and having no OCR on the platform are normal states and stay silent;
  // the other failures warn.
  const struct {
    const char* name;
    std::function<void(ScriptedBackend&)> answer;
    const char* warn;  // expected WARN message, or null
  } cases[] = {
      {"nothing", [](ScriptedBackend& b) { b.nothing(); }, nullptr},
      {"not implemented", [](ScriptedBackend& b) { b.error(OcrError::not_implemented()); }, nullptr},
      {"no window", [](ScriptedBackend& b) { b.error(OcrError::no_window()); }, "reading the capture area failed"},
      {"other", [](ScriptedBackend& b) { b.error(OcrError::other("boom")); }, "reading the capture area failed"},
  };
  for (const auto& c : cases) {
    Fixture f;
    telemetry::ScopedCapture logs;
    f.backend->recognized("cached", 0xD4);
    // Fills the cache first, so the checks below show that the failure cleared it and that old
    // text is not served in its place.
    f.read(f.region_harvest());
    c.answer(*f.backend);
    auto h = f.read(f.region_harvest());
    EXPECT_EQ(h.text, "") << c.name;
    EXPECT_EQ(f.orch.cached_text(), std::nullopt) << c.name;
    const auto warns = logs.find("reading the capture area failed");
    if (c.warn) {
      ASSERT_EQ(warns.size(), 1U) << c.name;
      EXPECT_EQ(warns[0].level, telemetry::Level::Warn);
      EXPECT_FALSE(warns[0].fields["error"].get<std::string>().empty());
    } else {
      EXPECT_TRUE(warns.empty()) << c.name;
    }
    // Unchanged after a forgotten cache has no text to hand on.
    f.backend->unchanged();
    EXPECT_EQ(f.read(f.region_harvest()).text, "") << c.name;
  }
}

TEST(OcrOrchestrator, PermissionRefusalWarnsOncePerStretch) {
  Fixture f;
  telemetry::ScopedCapture logs;
  const std::string msg =
      "a capture area is set for this window but Screen Recording is not granted; nothing can be read from it";
  // Three refusals in a row log one warning. The successful recognition further down ends the
  // stretch, so the refusal after it is logged again, making two in all.
  for (int i = 0; i < 3; ++i) {
    f.backend->error(OcrError::permission_denied());
    EXPECT_EQ(f.read(f.region_harvest()).text, "");
  }
  ASSERT_EQ(logs.find(msg).size(), 1U);
  EXPECT_EQ(logs.find(msg)[0].fields["app"], "viewer");
  f.backend->recognized("granted now", 0xE5);
  EXPECT_EQ(f.read(f.region_harvest()).text, "granted now");
  f.backend->error(OcrError::permission_denied());
  f.read(f.region_harvest());
  EXPECT_EQ(logs.find(msg).size(), 2U);
}

TEST(OcrOrchestrator, BlankHarvestGetsOneWholeWindowRecognition) {
  Fixture f;
  telemetry::ScopedCapture logs;
  f.backend->recognized("whole window", 0xF6);
  auto h = f.read(f.plain("  \n "));
  EXPECT_EQ(h.text, "whole window");
  EXPECT_EQ(h.blocks.size(), 1U);  // blocks stay as harvested
  EXPECT_FALSE(h.region.has_value());
  ASSERT_EQ(f.backend->calls.size(), 1U);
  EXPECT_FALSE(f.backend->calls[0].region.has_value());
  EXPECT_FALSE(f.backend->calls[0].previous.has_value());
  EXPECT_EQ(f.orch.cached_text(), std::nullopt);  // the capture area's cache is not touched
  EXPECT_TRUE(h.recognized);

  // The same window again: the recognition's fingerprint goes along, and unchanged pixels hand
  // the last recognition on without recognising.
  f.backend->unchanged();
  auto again = f.read(f.plain(" "));
  EXPECT_EQ(again.text, "whole window");
  EXPECT_TRUE(again.recognized);
  ASSERT_EQ(f.backend->calls.size(), 2U);
  // The fallback remembers its own recognition, apart from the capture area's cache: cached_text()
  // was empty above, yet 0xF6 is offered here.
  EXPECT_EQ(f.backend->calls[1].previous, std::optional<std::uint64_t>(0xF6));

  const struct {
    std::function<void(ScriptedBackend&)> answer;
    const char* message;
    telemetry::Level level;
  } cases[] = {
      {[](ScriptedBackend& b) { b.nothing(); }, nullptr, telemetry::Level::Debug},
      {[](ScriptedBackend& b) { b.unchanged(); }, nullptr, telemetry::Level::Debug},
      {[](ScriptedBackend& b) { b.error(OcrError::not_implemented()); }, nullptr, telemetry::Level::Debug},
      {[](ScriptedBackend& b) { b.error(OcrError::permission_denied()); },
       "ocr fallback skipped: screen recording permission missing", telemetry::Level::Debug},
      {[](ScriptedBackend& b) { b.error(OcrError::no_window()); }, "ocr fallback failed", telemetry::Level::Warn},
      {[](ScriptedBackend& b) { b.error(OcrError::other("x")); }, "ocr fallback failed", telemetry::Level::Warn},
  };
  // The cases share one orchestrator, so their order matters. The first, nothing, makes it forget
  // "whole window"; that is why the unchanged answer in the second leaves " " rather than handing
  // the old text on as above.
  for (const auto& c : cases) {
    // The debug note that a recognition is starting comes once a minute. It was logged by the
    // first read and is cleared here, and the clock stands still, so the silent cases can expect
    // no records at all.
    logs.clear();
    c.answer(*f.backend);
    EXPECT_EQ(f.read(f.plain(" ")).text, " ");  // the harvest as it came, no error
    auto records = logs.records();
    if (!c.message) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1U);
      EXPECT_EQ(records[0].message, c.message);
      EXPECT_EQ(records[0].level, c.level);
    }
  }
}

TEST(OcrOrchestrator, UnchangedPixelsThroughTheRealBackendSkipRecognition) {
  auto engine = std::make_shared<platform::ocr::ScriptedOcrEngine>();
  auto printer = std::make_shared<platform::window_capture::ScriptedWindowPrinter>();
  printer->add(77, platform::window_capture::WindowRect{0, 0, 400, 300});
  engine->set_fallback(std::vector<platform::ocr::EngineLine>{{"steady page", std::nullopt}});
  config::ManualClock clock{5'000};
  OcrOrchestrator<TestHarvest, TestError> orch(
      [&]() -> OcrOrchestrator<TestHarvest, TestError>::ReadResult {
        TestHarvest h;
        h.region = Rect{50, 50, 100, 100};
        return std::optional<TestHarvest>(h);
      },
      std::make_shared<PlatformOcrBackend>(engine, printer), clock);
  // The reads fall at 0, 2, ... 118 s, all within 120 s of the first recognition. The last advance
  // brings the clock to 120 s, where the read after the loop recognises again.
  for (int i = 0; i < 60; ++i) {  // one read every 2 s for 120 s
    auto r = orch.read();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->text, "steady page");
    clock.advance(2'000);
  }
  EXPECT_EQ(engine->calls(), 1U);
  // The window is printed at each read, because the backend needs the pixels to find out that they
  // have not changed.
  EXPECT_EQ(printer->printed().size(), 60U);
  orch.read();  // 120 s after the recognition
  EXPECT_EQ(engine->calls(), 2U);
}

// The accessibility harvest names its capture region `region_rect`; the orchestrator takes either.
struct HarvestWithRegionRect {
  std::optional<Rect> region_rect;
  std::string app = "viewer";
  std::string text = "harvested";
  // Blocks of another element type than in TestHarvest: the orchestrator empties the list without
  // looking at what it holds.
  std::vector<int> blocks = {1};
  std::uint32_t pid = 5;
};

TEST(OcrOrchestrator, ReadsTheRegionUnderEitherName) {
  auto backend = std::make_shared<ScriptedBackend>();
  backend->recognized("from the region", 1);
  // No clock is passed here, so the orchestrator uses its default one.
  OcrOrchestrator<HarvestWithRegionRect, TestError> orch(
      []() -> OcrOrchestrator<HarvestWithRegionRect, TestError>::ReadResult {
        HarvestWithRegionRect h;
        h.region_rect = Rect{1, 2, 30, 40};
        return std::optional<HarvestWithRegionRect>(h);
      },
      backend);
  auto r = orch.read();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->text, "from the region");
  EXPECT_TRUE((*r)->blocks.empty());
  ASSERT_EQ(backend->calls.size(), 1U);
  EXPECT_EQ(backend->calls[0].region->height, 40.0);
}

// A harvest that says what the learner allowed and where the page lies, as the reading engine's.
struct ConsentHarvest {
  std::optional<Rect> region;
  std::string app = "viewer";
  std::string text;
  std::vector<int> blocks;
  std::uint32_t pid = 7;
  // The defaults describe an allowed window of another program with no text, the plainest case for
  // the fallback; a table entry below changes just what it is about.
  std::optional<accessibility::ConsentVerdict> verdict = accessibility::ConsentVerdict::Allow;
  bool own_window = false;
  std::optional<Rect> document_rect;
  bool document_pending = false;
};

TEST(OcrOrchestrator, RecognitionOnlyWhereItBelongs) {
  using V = accessibility::ConsentVerdict;
  // A blocked or unasked window, one of our own and a page still loading are left alone. For the
  // app "chromium" the page's rectangle decides: with one, that area is recognised; without one,
  // nothing is, rather than the whole window.
  const struct {
    const char* name;
    std::function<void(ConsentHarvest&)> edit;
    bool recognised;
    std::optional<ScreenRect> area;  // absent: the whole window
  } cases[] = {
      {"an allowed window", [](ConsentHarvest&) {}, true, std::nullopt},
      {"blocked", [](ConsentHarvest& h) { h.verdict = V::Block; }, false, std::nullopt},
      {"not yet asked", [](ConsentHarvest& h) { h.verdict = V::Ask; }, false, std::nullopt},
      {"one of ours", [](ConsentHarvest& h) { h.own_window = true; }, false, std::nullopt},
      {"a page still loading", [](ConsentHarvest& h) { h.app = "chromium"; h.document_rect = Rect{0, 90, 800, 500}; h.document_pending = true; },
       false, std::nullopt},
      {"a browser without a page in its tree", [](ConsentHarvest& h) { h.app = "chromium"; }, false, std::nullopt},
      {"a browser page", [](ConsentHarvest& h) { h.app = "chromium"; h.document_rect = Rect{0, 90, 800, 500}; },
       true, ScreenRect{0, 90, 800, 500}},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<ScriptedBackend>();
    // Queued for the refused cases as well: if a capture were made there by mistake, these words
    // would turn up in the text.
    backend->recognized("recognised words", 1);
    OcrOrchestrator<ConsentHarvest, TestError> orch(
        [&]() -> OcrOrchestrator<ConsentHarvest, TestError>::ReadResult {
          ConsentHarvest h;
          c.edit(h);
          return std::optional<ConsentHarvest>(h);
        },
        backend);
    auto r = orch.read();
    ASSERT_TRUE(r && *r) << c.name;
    EXPECT_EQ((*r)->text, c.recognised ? "recognised words" : "") << c.name;
    ASSERT_EQ(backend->calls.size(), c.recognised ? 1u : 0u) << c.name;
    if (c.recognised) {
      EXPECT_EQ(backend->calls[0].region.has_value(), c.area.has_value()) << c.name;
      if (c.area) {
        EXPECT_EQ(backend->calls[0].region->y, c.area->y) << c.name;
      }
    }
  }
}

TEST(OcrOrchestrator, TheFallbackIsSaidOnceAMinuteWithItsArea) {
  auto backend = std::make_shared<ScriptedBackend>();
  OcrOrchestrator<ConsentHarvest, TestError> orch(
      []() -> OcrOrchestrator<ConsentHarvest, TestError>::ReadResult {
        ConsentHarvest h;
        h.app = "chromium";
        h.document_rect = Rect{10, 80, 600, 400};
        return std::optional<ConsentHarvest>(h);
      },
      backend);
  telemetry::ScopedCapture logs;
  // Nothing is queued, so the five reads all come back without text and try again. The limit of
  // one a minute applies to the log record, not to the recognition, hence five calls and one
  // record.
  for (int i = 0; i < 5; ++i) orch.read();
  EXPECT_EQ(backend->calls.size(), 5u);
  const auto said = logs.find("the harvest found no text; recognising the window");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].level, telemetry::Level::Debug);
  EXPECT_EQ(said[0].fields["rect"]["y"], 80.0);
}

TEST(OcrOrchestrator, OnlyAWindowsOwnPictureIsRecognised) {
  auto engine = std::make_shared<platform::ocr::ScriptedOcrEngine>();
  auto printer = std::make_shared<platform::window_capture::ScriptedWindowPrinter>();
  printer->add(7, platform::window_capture::WindowRect{0, 0, 400, 300});
  engine->set_fallback(std::vector<platform::ocr::EngineLine>{{"own pixels", std::nullopt}});
  PlatformOcrBackend backend(engine, printer);
  // Without a kept picture (no Composite) nothing is printed; a picture kept only from now on is
  // printed at the next read, once the window has repainted its covered parts.
  printer->set_picture_kept(platform::window_capture::PictureKept::Unavailable);
  auto r = backend.capture_window_region(7, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("Composite"), std::string::npos);
  printer->set_picture_kept(platform::window_capture::PictureKept::JustStarted);
  r = backend.capture_window_region(7, std::nullopt, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  // Covers both attempts so far: neither the error nor the empty result printed the window.
  EXPECT_TRUE(printer->printed().empty());
  printer->set_picture_kept(platform::window_capture::PictureKept::Kept);
  r = backend.capture_window_region(7, std::nullopt, std::nullopt);
  ASSERT_TRUE(r && *r && (*r)->recognized);
  EXPECT_EQ((*r)->recognized->text, "own pixels");
  EXPECT_EQ(engine->calls(), 1u);
}

}  // namespace
}  // namespace tess::capture::ocr

namespace tess::capture::ocr {
namespace {

OcrLine placed(std::string text, std::int32_t top) {
  return {std::move(text), std::nullopt, LineBox{50, top, 500, top + 10}, 0, true};
}

// A recognised page whose running head sits close to its body, as in a specification: not told
// from the body on the first page, known from the second on (the row below it changed), and
// known in that window only.
TEST(OcrOrchestrator, RunningHeadsAreLeftOutAndRememberedPerWindow) {
  Fixture f;
  // Tops at 10, 25, 40 and 55 leave the same 5-pixel gap between all lines, so spacing alone
  // cannot set the head apart.
  auto page = [](const std::string& first_line) {
    return std::vector<OcrLine>{placed("Shared MIME-info Database", 10), placed(first_line, 25),
                                placed("the body goes on here", 40), placed("and ends on this line.", 55)};
  };
  f.backend->recognized_lines(page("One sentence starts"), 1);
  EXPECT_EQ(f.read(f.plain("")).text,
            "Shared MIME-info Database\nOne sentence starts\nthe body goes on here\nand ends on this line.");
  // The top line is the same as on the page before while the one under it differs, which marks it
  // as a running head. The new fingerprint goes with the new page.
  f.backend->recognized_lines(page("Another one starts"), 2);
  EXPECT_EQ(f.read(f.plain("")).text, "Another one starts\nthe body goes on here\nand ends on this line.");

  TestHarvest other = f.plain("");
  // Another pid stands for another window. The head has now been seen on two pages under pid 77,
  // yet it is kept here because this window has shown none so far.
  other.pid = 78;
  f.backend->recognized_lines(page("A third one starts"), 3);
  EXPECT_EQ(f.read(other).text,
            "Shared MIME-info Database\nA third one starts\nthe body goes on here\nand ends on this line.");
}

}  // namespace
}  // namespace tess::capture::ocr
