// The capture outline over a region in force: when it is shown, re-laid, hidden and shown anew.

#include "windows/region_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "platform/windows/window_manager.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using windows::Monotonic;
using windows::RegionOutline;
using windows::RegionSubject;
using windows::ScreenRect;
using Requests = std::vector<std::string>;

// "Notes" captured by a region of [0.25, 0.125, 0.5, 0.5] drawn over a 1200 by 800 root.
void store_region(bool outline = true, std::vector<float> region = {0.25F, 0.125F, 0.5F, 0.5F}) {
  ASSERT_TRUE(config::Prefs::update([&](config::Prefs& p) -> Status {
    p.capture_modes["Notes"] = "region";
    p.capture_regions["Notes"] = region;
    p.capture_region_baselines["Notes"] = {1200, 800};
    p.capture_region_outline = outline;
    return {};
  }));
}

RegionSubject notes_at(double x, double y, double w = 1200, double h = 800) {
  return {"Notes", "Doc", std::nullopt, ScreenRect{x, y, w, h}};
}

struct Fixture {
  test_support::TempDataHome home;
  platform::windows::RecordingWindowManager windows;
  Monotonic::time_point now{};
  RegionOutline outline{windows, [this] { return now; }};

  Fixture() { windows.add_window("region-frame", false); }
  void at_ms(int ms) { now = Monotonic::time_point{} + std::chrono::milliseconds(ms); }
  // The requests made since the last call.
  Requests take() {
    auto all = windows.requests();
    Requests out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

 private:
  std::size_t seen_ = 0;
};

const Requests kShow = {"position:region-frame=400,150",   "physical_size:region-frame=600x400",
                        "click_through:region-frame",      "all_workspaces:region-frame=true",
                        "always_on_top:region-frame=true", "show:region-frame"};
const Requests kRelay = {"position:region-frame=400,150", "physical_size:region-frame=600x400"};

TEST(RegionOutline, SameRegionFlashesForFiveSecondsThenStaysHidden) {
  Fixture f;
  store_region();
  f.outline.update_region_frame(notes_at(100, 50));
  EXPECT_EQ(f.take(), kShow);
  EXPECT_EQ(f.windows.visible("region-frame"), true);
  for (int ms : {1000, 4999}) {
    f.at_ms(ms);
    f.outline.update_region_frame(notes_at(100, 50));
    EXPECT_EQ(f.take(), kRelay) << ms;
  }
  f.at_ms(5000);
  f.outline.update_region_frame(notes_at(100, 50));
  EXPECT_EQ(f.take(), Requests{"hide:region-frame"});
  f.at_ms(60000);
  f.outline.update_region_frame(notes_at(100.5, 50.5));  // within one unit: the same place
  EXPECT_EQ(f.take(), Requests{});
  EXPECT_EQ(f.windows.visible("region-frame"), false);

  // Dragged by 3 pixels: the outline shows again at the new place.
  f.outline.update_region_frame(notes_at(103, 50));
  EXPECT_EQ(f.take(), (Requests{"position:region-frame=403,150", "physical_size:region-frame=600x400",
                                "click_through:region-frame", "all_workspaces:region-frame=true",
                                "always_on_top:region-frame=true", "show:region-frame"}));
  EXPECT_EQ(f.outline.state().rect, (ScreenRect{403, 150, 600, 400}));
}

TEST(RegionOutline, HiddenWhenNoUsableRegionIsInForce) {
  struct Case {
    const char* name;
    bool outline_pref;
    RegionSubject subject;
    std::vector<float> region = {0.25F, 0.125F, 0.5F, 0.5F};
  };
  const std::vector<Case> cases = {
      {"region of 1.5 by 300 units", true, notes_at(100, 50), {0.25F, 0.125F, 0.00125F, 0.375F}},
      {"outline switched off", false, notes_at(100, 50)},
      {"another source without a region", true, {"Mail", std::nullopt, std::nullopt, ScreenRect{0, 0, 800, 600}}},
      {"no walk root", true, {"Notes", "Doc", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    Fixture f;
    store_region();
    f.outline.update_region_frame(notes_at(100, 50));
    ASSERT_EQ(f.take(), kShow) << c.name;
    store_region(c.outline_pref, c.region);
    f.outline.update_region_frame(c.subject);
    EXPECT_EQ(f.take(), Requests{"hide:region-frame"}) << c.name;
    EXPECT_FALSE(f.outline.state().shown_at.has_value()) << c.name;
    f.outline.update_region_frame(c.subject);
    EXPECT_EQ(f.take(), Requests{}) << c.name << ": nothing left to hide";
  }
}

TEST(RegionOutline, AnyHideMakesTheNextUpdateShowAnew) {
  Fixture f;
  store_region();
  f.outline.update_region_frame(notes_at(100, 50));
  f.take();
  f.outline.hide_region_frame();
  EXPECT_EQ(f.take(), Requests{"hide:region-frame"});
  f.outline.update_region_frame(notes_at(100, 50));
  EXPECT_EQ(f.take(), kShow);
}

TEST(RegionOutline, MissingWindowOrFailedShow) {
  {
    test_support::TempDataHome home;
    store_region();
    platform::windows::RecordingWindowManager none;
    RegionOutline outline(none);
    outline.update_region_frame(notes_at(100, 50));
    outline.hide_region_frame();
    EXPECT_TRUE(none.requests().empty());
  }
  Fixture f;
  store_region();
  telemetry::ScopedCapture logs;
  f.windows.fail(platform::windows::RecordingWindowManager::Op::Show, "no compositor");
  f.outline.update_region_frame(notes_at(100, 50));
  auto logged = logs.find("could not show the capture outline");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, telemetry::Level::Debug);
  EXPECT_FALSE(f.outline.state().shown_at.has_value()) << "a failed show leaves the state as it was";
  f.take();
  f.windows.clear_failures();
  f.outline.update_region_frame(notes_at(100, 50));
  EXPECT_EQ(f.take(), kShow) << "the next cycle tries again";
}

TEST(RegionOutline, PlacementIsRoundedAndSaturated) {
  struct Case {
    ScreenRect rect;
    std::string place, resize;
  };
  const std::vector<Case> cases = {
      {{10.4, 10.5, 99.5, 0.2}, "position:region-frame=10,11", "physical_size:region-frame=100x1"},
      {{-3.5, -1e12, 0, -20}, "position:region-frame=-4,-2147483648", "physical_size:region-frame=1x1"},
      {{1e12, 0, 1e12, 5e9}, "position:region-frame=2147483647,0", "physical_size:region-frame=4294967295x4294967295"},
  };
  for (const auto& c : cases) {
    platform::windows::RecordingWindowManager windows;
    windows.add_window("region-frame");
    windows::place_region_frame(windows, c.rect);
    EXPECT_EQ(windows.requests(), (Requests{c.place, c.resize}));
  }
}

}  // namespace
}  // namespace tess
