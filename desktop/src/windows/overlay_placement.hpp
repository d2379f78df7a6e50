#pragma once
// Where the overlays go: pure arithmetic over monitors and window sizes, in physical pixels.

#include <cstdint>
#include <optional>

#include "platform/windows/window_manager.hpp"

namespace tess::windows {

using platform::windows::Monitor;
using platform::windows::PhysicalPosition;
using platform::windows::PhysicalSize;

// A real as a whole pixel: NaN is 0, the value is clamped to the signed 32-bit range and the
// fraction dropped (towards zero).
std::int32_t to_pixel(double v);
// Rounded half away from zero, then made a whole pixel.
std::int32_t round_to_pixel(double v);

// Keeps a window of W x H with its top-left corner at (x, y) on the monitor: x in
// [M.x, M.x + max(0, M.width - W)], y likewise; a window larger than the monitor sits at its
// left or top edge.
PhysicalPosition clamp_to_monitor(const Monitor& m, std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y);

// The tracking card's default place (a card of W x H): centred horizontally (integer division
// truncating towards zero), its top kTrackerTopFraction of the monitor's height (truncated) below
// the monitor's top, unless the card there would lie over the content of the window being read
// (`reading`, its inside). The window's content is taken to start kTrackerTopClearance logical
// pixels (times the monitor's scale, rounded) below its top, under a browser's tab strip, address
// bar and bookmarks bar. A card that would cover that content, or that would start on the
// window's top rows (a maximised browser's address bar), goes just below them instead, when the
// window's top lies on this monitor. Not clamped.
PhysicalPosition tracker_default_position(const Monitor& m, std::uint32_t w, std::uint32_t h,
                                          const std::optional<platform::ScreenEdges>& reading = std::nullopt);

// The card's remembered place: the fractions of the monitor's width and height, rounded. Not clamped.
PhysicalPosition tracker_remembered_position(const Monitor& m, double fx, double fy);

// The remembered fractions of a window whose top-left corner is at `at` on the monitor; none
// for a monitor without area. Not clamped to [0, 1].
std::optional<std::pair<double, double>> position_fractions(const Monitor& m, PhysicalPosition at);

// Where a drag of (dx, dy) logical pixels takes a window at `at` on a display of `scale`: each
// delta scaled and rounded, the sum kept in the signed 32-bit range. Not clamped.
PhysicalPosition drag_target(PhysicalPosition at, double dx, double dy, double scale);

// The assessment prompt's place: its outer frame 24 logical pixels (times the monitor's scale,
// truncated) from the monitor's right and bottom edges. Not clamped.
PhysicalPosition assess_position(const Monitor& m, PhysicalSize outer);

// Where the card goes with nothing to keep clear: this share of the monitor's height below its top.
inline constexpr double kTrackerTopFraction = 0.06;
// How far below the top of the window being read its content starts, in logical pixels.
inline constexpr double kTrackerTopClearance = 120;
// The card's size limits, in logical pixels.
inline constexpr double kTrackerMinWidth = 220, kTrackerMaxWidth = 640;
inline constexpr double kTrackerMinHeight = 56, kTrackerMaxHeight = 600;
// The prompt's height limits and the width used when its own cannot be read, in logical pixels.
inline constexpr double kAssessMinHeight = 80, kAssessMaxHeight = 600;
inline constexpr double kAssessFallbackWidth = 400;
inline constexpr double kAssessMargin = 24;

// A measured extent clamped into [lo, hi]; NaN becomes lo.
double clamp_extent(double v, double lo, double hi);

}  // namespace tess::windows
