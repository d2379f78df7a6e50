// Asking once per waiting source for a capture area to be drawn.

#include "capture/accessibility/region_request.hpp"

#include <gtest/gtest.h>

#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "telemetry/log.hpp"
#include "windows/region_frame.hpp"

namespace tess {
namespace {

using capture::accessibility::WindowInfo;
using windows::RegionSubject;
using windows::ScreenRect;

// Member order matters: the outline keeps to the window manager declared above it, which must be
// built first. The asked marker lives across cycles, and that is what the tests watch. The
// window's consent key comes out as "Notes", the same key set_prefs writes under.
struct Fixture {
  test_support::TempDataHome home;
  platform::windows::RecordingWindowManager windows;
  events::RecordingEventBus bus;
  windows::RegionOutline outline{windows};
  capture::accessibility::AskedRegion asked;
  WindowInfo window{"Notes", "Doc", 42, std::nullopt, capture::accessibility::consent_target("Notes", "Doc", std::nullopt)};

  Fixture() { windows.add_window("region-frame", false); }

  // One capture pass; true means capture has to wait for an area. The default size equals the
  // baseline set_prefs stores, so a drawn area fits unless a test passes another size.
  bool cycle(double w = 1200, double h = 800) {
    return capture::accessibility::request_region_capture(
        asked, outline, bus, RegionSubject{"Notes", "Doc", std::nullopt, ScreenRect{0, 0, w, h}}, window);
  }
  std::vector<std::string> reasons() const {
    std::vector<std::string> out;
    for (const auto& e : bus.named("capture:region-request")) {
      const auto j = e.json();
      EXPECT_EQ(j["window"], json::to_json(window));
      out.push_back(j["reason"].get<std::string>());
    }
    return out;
  }
};

// The request takes no preferences as an argument, so they are changed in the store. An ASSERT
// that fails here leaves this helper only, and the calling test runs on.
void set_prefs(std::optional<std::vector<float>> region) {
  ASSERT_TRUE(config::Prefs::update([&](config::Prefs& p) -> Status {
    p.capture_modes["Notes"] = "region";
    if (region) {
      p.capture_regions["Notes"] = *region;
      p.capture_region_baselines["Notes"] = {1200, 800};
    } else {
      p.capture_regions.erase("Notes");
      p.capture_region_baselines.erase("Notes");
    }
    return {};
  }));
}

TEST(RegionRequest, AsksOnceWhileNothingIsDrawnThenAgainAfterTheWaitEnded) {
  Fixture f;
  set_prefs(std::nullopt);
  EXPECT_TRUE(f.cycle());
  EXPECT_TRUE(f.cycle());
  EXPECT_EQ(f.reasons(), std::vector<std::string>{"new"});
  EXPECT_EQ(f.asked.key(), "Notes");
  const auto payload = f.bus.named("capture:region-request")[0].json();
  // "reason" would come before "window" if keys were sorted, so this pins that the payload keeps
  // its written order.
  EXPECT_EQ(payload.begin().key(), "window");

  // Drawn and stored: the wait ends and the marker is emptied.
  set_prefs(std::vector<float>{0.25F, 0.125F, 0.5F, 0.5F});
  EXPECT_FALSE(f.cycle());
  EXPECT_EQ(f.asked.key(), std::nullopt);

  // The window re-shaped into a square column: asked again, for a redraw.
  EXPECT_TRUE(f.cycle(800, 800));
  // The root's shape is now 1 against a baseline of 1.5. Two cycles add a single "reflow", as the
  // first one sets the marker again.
  EXPECT_TRUE(f.cycle(800, 800));
  EXPECT_EQ(f.reasons(), (std::vector<std::string>{"new", "reflow"}));
}

TEST(RegionRequest, WaitingHidesAnOutlineAlreadyShown) {
  Fixture f;
  set_prefs(std::vector<float>{0.25F, 0.125F, 0.5F, 0.5F});
  f.outline.update_region_frame(RegionSubject{"Notes", "Doc", std::nullopt, ScreenRect{0, 0, 1200, 800}});
  // Without this check the last line could pass on an outline that was never shown.
  ASSERT_EQ(f.windows.visible("region-frame"), true);
  EXPECT_TRUE(f.cycle(800, 800));
  EXPECT_EQ(f.windows.visible("region-frame"), false);
}

TEST(RegionRequest, OtherSourcesNeitherWaitNorClearTheMarker) {
  Fixture f;
  set_prefs(std::nullopt);
  ASSERT_TRUE(f.cycle());
  const bool waits = capture::accessibility::request_region_capture(
      f.asked, f.outline, f.bus, RegionSubject{"Mail", std::nullopt, std::nullopt, ScreenRect{0, 0, 800, 600}},
      WindowInfo{"Mail", std::nullopt, 7, std::nullopt, std::nullopt});
  // Mail has no region mode, so it goes on at once. Leaving the marker on Notes keeps a switch
  // between windows from asking twice.
  EXPECT_FALSE(waits);
  EXPECT_EQ(f.asked.key(), "Notes");
}

// The marker is set even when emission fails, so a broken bus gives one warning and not one per
// cycle. Capture still waits, and the second cycle stays silent although the bus works again.
TEST(RegionRequest, FailedEmissionIsLoggedAndNotRepeated) {
  Fixture f;
  set_prefs(std::nullopt);
  telemetry::ScopedCapture logs;
  f.bus.fail_with("no pages");
  EXPECT_TRUE(f.cycle());
  EXPECT_TRUE(logs.contains(telemetry::Level::Warn, "failed to emit region-request"));
  EXPECT_TRUE(logs.contains(telemetry::Level::Debug, "waiting for the learner to draw a capture area"));
  f.bus.fail_with(std::nullopt);
  EXPECT_TRUE(f.cycle());
  EXPECT_TRUE(f.bus.events().empty());
}

}  // namespace
}  // namespace tess
