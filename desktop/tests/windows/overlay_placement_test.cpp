// Placement arithmetic of the overlays, in physical pixels.

#include "windows/overlay_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tess::windows {
namespace {

// Both ends of the pixel range, for the rows where a result must stop at the limit.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Left, top, width and height in physical pixels, then the scale factor.
const Monitor kFullHd{0, 0, 1920, 1080, 1.0};

// One conversion cuts towards zero, the other rounds halves away from zero. Values beyond 32 bits
// stop at the nearest limit and NaN becomes 0; a bare cast of either would be undefined behaviour.
TEST(OverlayPlacement, WholePixelsFromReals) {
  struct Case {
    double v;
    std::int32_t truncated, rounded;
  };
  const Case cases[] = {
      {2.9, 2, 3}, {-2.9, -2, -3},     {4.5, 4, 5},         {-4.5, -4, -5},
      {2.4, 2, 2}, {1e12, kMax, kMax}, {-1e12, kMin, kMin}, {std::nan(""), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(to_pixel(c.v), c.truncated);
    EXPECT_EQ(round_to_pixel(c.v), c.rounded);
  }
}

// The corner is held between the monitor's own corner and the last place where the card still
// fits: 1920 - 400 = 1520 and 1080 - 232 = 848. If the card is larger than the monitor, that last
// place lies before the first one, and the monitor's left or top edge wins.
TEST(OverlayPlacement, ClampToMonitor) {
  struct Case {
    const char* what;
    Monitor m;
    std::uint32_t w, h;
    std::int32_t x, y;
    PhysicalPosition expected;
  };
  // In the last row the monitor's right edge is kMax + 3000, past what 32 bits hold. The limit
  // kMax + 2600 must be worked out in a wider type, or the card would jump to a wrapped position.
  const Case cases[] = {
      {"inside stays", kFullHd, 400, 232, 760, 120, {760, 120}},
      {"past the right and bottom edges", kFullHd, 400, 232, 1824, 1026, {1520, 848}},
      {"past the left and top edges", kFullHd, 400, 232, -10, -5, {0, 0}},
      {"wider and taller than the monitor", {0, 0, 1366, 768, 1.0}, 2000, 900, 500, 300, {0, 0}},
      {"monitor left of the primary", {-1920, 0, 1920, 1080, 1.0}, 400, 232, -3000, 2000, {-1920, 848}},
      {"right edge of a monitor left of the primary", {-1920, 0, 1920, 1080, 1.0}, 400, 232, 100, 10, {-400, 10}},
      {"no wrap at the end of the coordinate range", {kMax - 1000, 0, 4000, 1000, 1.0}, 400, 200, kMax, 0, {kMax, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clamp_to_monitor(c.m, c.w, c.h, c.x, c.y), c.expected);
  }
}

// The card 6 % below the monitor's top, unless it would lie over the content of the window being
// read (taken to start 120 logical pixels below the window's top) or start on that window's top
// rows: then just below those rows.
TEST(OverlayPlacement, TrackerDefaultPositionKeepsClearOfTheWindowBeingRead) {
  using platform::ScreenEdges;
  // The edges in `reading` are left, top, right and bottom, not a width and a height.
  struct Case {
    const char* what;
    Monitor m;
    std::uint32_t w, h;
    std::optional<ScreenEdges> reading;
    PhysicalPosition expected;
  };
  const Monitor small{0, 0, 1024, 600, 1.0};
  const Monitor right{1920, 0, 2560, 1440, 1.0};
  // Without a window, x is (1920 - 400) / 2 = 760 and y is 64.8 cut to 64, so the card spans rows
  // 64 to 296. A window top at 176 puts its content at 296, which only touches the card. At 175
  // the content starts at 295, one row is covered, and the card moves down to 295. The 120 pixels
  // follow the monitor's scale: at 1.5, 40 + 180 = 220.
  const Case cases[] = {
      {"no window: centred, 6 % down", kFullHd, 400, 232, std::nullopt, {760, 64}},
      {"odd difference truncated", {0, 0, 1366, 768, 1.0}, 401, 232, std::nullopt, {482, 46}},
      {"monitor at negative x", {-1920, 0, 1920, 1080, 1.0}, 400, 232, std::nullopt, {-1160, 64}},
      {"card wider than the monitor truncates towards zero", {0, 0, 300, 100, 1.0}, 401, 56, std::nullopt, {-50, 6}},
      // Maximised: 6 % would be on the address bar.
      {"maximised browser", kFullHd, 400, 232, ScreenEdges{0, 0, 1920, 1080}, {760, 120}},
      {"maximised under a top panel", kFullHd, 400, 232, ScreenEdges{0, 28, 1920, 1080}, {760, 148}},
      {"maximised, the collapsed strip too", kFullHd, 400, 56, ScreenEdges{0, 0, 1920, 1080}, {760, 120}},
      {"maximised under a panel, scaled", {0, 0, 3840, 2160, 1.5}, 600, 348, ScreenEdges{0, 40, 3840, 2160}, {1620, 220}},
      {"maximised on a small screen", small, 400, 232, ScreenEdges{0, 0, 1024, 600}, {312, 120}},
      // Not maximised, at several tops.
      {"top at 300: the card ends above it", kFullHd, 400, 232, ScreenEdges{200, 300, 1400, 1000}, {760, 64}},
      {"top at 250: over its top rows only", kFullHd, 400, 232, ScreenEdges{200, 250, 1400, 1000}, {760, 64}},
      {"top at 176: ends where its content starts", kFullHd, 400, 232, ScreenEdges{200, 176, 1400, 1000}, {760, 64}},
      {"top at 175: it would reach its content", kFullHd, 400, 232, ScreenEdges{200, 175, 1400, 1000}, {760, 295}},
      {"top at 60: 6 % lies on its top rows", kFullHd, 400, 232, ScreenEdges{200, 60, 1400, 1000}, {760, 180}},
      {"a tall card over a window at 300", kFullHd, 400, 600, ScreenEdges{200, 300, 1400, 1000}, {760, 420}},
      {"not maximised on a small screen", small, 400, 232, ScreenEdges{100, 200, 900, 600}, {312, 36}},
      {"window beside the card, not under it", kFullHd, 400, 232, ScreenEdges{0, 100, 700, 1000}, {760, 64}},
      {"window touching the card's left edge only", kFullHd, 400, 232, ScreenEdges{0, 100, 760, 1000}, {760, 64}},
      {"window reaching above the monitor", kFullHd, 400, 232, ScreenEdges{0, -50, 1920, 1000}, {760, 64}},
      // Several monitors: the card's monitor is the one given; the window may be on another.
      {"window maximised on the monitor beside", right, 400, 232, ScreenEdges{0, 0, 1920, 1080}, {3000, 86}},
      {"window maximised on the card's monitor", right, 400, 232, ScreenEdges{1920, 0, 4480, 1440}, {3000, 120}},
      {"window on a monitor below", kFullHd, 400, 232, ScreenEdges{0, 1200, 1920, 2000}, {760, 64}},
      {"maximised on a scaled monitor below the primary", {0, 1080, 2560, 1440, 2.0}, 800, 464,
       ScreenEdges{0, 1080, 2560, 2520}, {880, 1320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tracker_default_position(c.m, c.w, c.h, c.reading), c.expected);
  }
}

// The fractions are of the monitor's size, added to its corner and rounded: 1920 + 0.1 * 2560 =
// 2176. The result may leave too little room for the card, as 1824,1026 does, so a caller has to
// clamp it.
TEST(OverlayPlacement, TrackerRememberedPositionAndFractions) {
  struct Case {
    const char* what;
    Monitor m;
    double fx, fy;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {"middle", kFullHd, 0.5, 0.5, {960, 540}},
      {"near the far corner, before clamping", kFullHd, 0.95, 0.95, {1824, 1026}},
      {"halves round away from zero", {0, 0, 10, 10, 1.0}, 0.25, -0.25, {3, -3}},
      {"offset monitor", {1920, -200, 2560, 1440, 1.5}, 0.1, 0.5, {2176, 520}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tracker_remembered_position(c.m, c.fx, c.fy), c.expected);
  }

  // Fractions of the monitor the corner is on; not clamped, and none without area.
  auto left_of_edge = position_fractions(kFullHd, {-10, 108});
  // Stops the test on an empty result, since reading through an empty optional is undefined.
  ASSERT_TRUE(left_of_edge);
  EXPECT_DOUBLE_EQ(left_of_edge->first, -10.0 / 1920);
  EXPECT_DOUBLE_EQ(left_of_edge->second, 0.1);
  auto offset = position_fractions({-1920, 0, 1920, 1080, 1.0}, {-960, 540});
  ASSERT_TRUE(offset);
  EXPECT_DOUBLE_EQ(offset->first, 0.5);
  EXPECT_DOUBLE_EQ(offset->second, 0.5);
  // A monitor without width or height would mean a division by zero, so the answer is empty.
  EXPECT_FALSE(position_fractions({0, 0, 0, 1080, 1.0}, {0, 0}));
  EXPECT_FALSE(position_fractions({0, 0, 1920, 0, 1.0}, {0, 0}));

  // A committed position comes back to the same pixel on the same monitor.
  const Monitor m{-1366, 120, 1366, 768, 1.0};
  // The first pixel, one inside and the last one: -1366 + 1365 = -1 and 120 + 767 = 887. The way
  // back has to round, because a fraction such as 666 / 1366 is inexact and cutting could land one
  // pixel short.
  for (PhysicalPosition at : {PhysicalPosition{-1366, 120}, PhysicalPosition{-700, 333}, PhysicalPosition{-1, 887}}) {
    auto f = position_fractions(m, at);
    ASSERT_TRUE(f);
    EXPECT_EQ(tracker_remembered_position(m, f->first, f->second), at);
  }
}

// The delta is in logical pixels: it is scaled, rounded and then added to the physical corner. So
// -10.25 at scale 2 is -20.5, rounds to -21, and -1920 becomes -1941.
TEST(OverlayPlacement, DragTargetScalesAndRoundsEachDelta) {
  struct Case {
    PhysicalPosition at;
    double dx, dy, scale;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {{100, 100}, 3, -3, 1.5, {105, 95}},      // 4.5 and -4.5 round away from zero
      {{100, 100}, 0.3, 0.2, 1.0, {100, 100}},  // sub-pixel deltas do not move
      {{-1920, 0}, -10.25, 7.75, 2.0, {-1941, 16}},
      {{kMax - 5, kMin + 5}, 100, -100, 1.0, {kMax, kMin}},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " at " << c.scale);
    EXPECT_EQ(drag_target(c.at, c.dx, c.dy, c.scale), c.expected);
  }
}

// The prompt's size is already physical, so only the margin of 24 is scaled. At 1.25 that gives
// 1920 - 475 - 30 = 1415 and 1080 - 300 - 30 = 750.
TEST(OverlayPlacement, AssessBottomRightWithScaledMargin) {
  struct Case {
    const char* what;
    Monitor m;
    PhysicalSize outer;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {"scale 1.25: margin 30", {0, 0, 1920, 1080, 1.25}, {475, 300}, {1415, 750}},
      {"scale 1: margin 24", kFullHd, {380, 240}, {1516, 816}},
      {"scale 1.1: margin 26.4 truncated", {0, 0, 1920, 1080, 1.1}, {380, 240}, {1514, 814}},
      {"monitor at negative x", {-2560, 0, 2560, 1440, 2.0}, {760, 480}, {-808, 912}},
      {"prompt larger than the monitor is not clamped", {0, 0, 300, 200, 1.0}, {380, 240}, {-104, -64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(assess_position(c.m, c.outer), c.expected);
  }
}

}  // namespace
}  // namespace tess::windows
