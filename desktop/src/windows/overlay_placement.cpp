/*
 * Computes overlay positions without any state or window calls. Each position is summed in 64 bits
 * and saturated at the end; reals pass through to_pixel before they join a sum. Only
 * clamp_to_monitor keeps a window on its monitor, so the other results may lie outside it.
 */
#include "windows/overlay_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tess::windows {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

// Sums are taken in 64 bits and saturate into the signed 32-bit range, so a position near the
// edge of the virtual screen cannot wrap around to the opposite side.
std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

}  // namespace

std::int32_t to_pixel(double v) {
  // NaN and out-of-range values must be caught before the cast, which is undefined for them.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(kMin)) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(kMax)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);  // truncates towards zero
}

std::int32_t round_to_pixel(double v) { return to_pixel(std::round(v)); }

PhysicalPosition clamp_to_monitor(const Monitor& m, std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
  // The inner maximum keeps the upper bound at or above m.x, as std::clamp requires. A 400-wide
  // window on a 1920-wide monitor at 0 may start at 0 to 1520.
  const std::int64_t max_x = std::int64_t{m.x} + std::max<std::int64_t>(0, std::int64_t{m.width} - w);
  const std::int64_t max_y = std::int64_t{m.y} + std::max<std::int64_t>(0, std::int64_t{m.height} - h);
  return {saturate(std::clamp<std::int64_t>(x, m.x, max_x)), saturate(std::clamp<std::int64_t>(y, m.y, max_y))};
}

PhysicalPosition tracker_default_position(const Monitor& m, std::uint32_t w, std::uint32_t h,
                                          const std::optional<platform::ScreenEdges>& reading) {
  const std::int64_t x = m.x + (std::int64_t{m.width} - w) / 2;  // C++ division truncates towards zero
  const std::int64_t top = m.y + to_pixel(m.height * kTrackerTopFraction);
  const std::int64_t bottom = top + h;
  if (!reading) return {saturate(x), saturate(top)};
  const platform::ScreenEdges& r = *reading;
  // Strict comparisons: a card that merely touches the window's edge does not overlap it.
  const bool over = r.left < x + w && r.right > x && r.top < bottom && r.bottom > top;
  if (!over) return {saturate(x), saturate(top)};
  // On a 1080-high monitor at 0 and scale 1, top is 64. With r.top at 100, content starts at 220,
  // so a 100-high card ending at 164 stays. With r.top at 0, the card moves to 120.
  const std::int64_t content = r.top + round_to_pixel(kTrackerTopClearance * m.scale_factor);
  // Above the window, reaching at most onto its top rows: its content stays clear.
  if (top < r.top && bottom <= content) return {saturate(x), saturate(top)};
  const bool top_on_monitor = r.top >= m.y && r.top < std::int64_t{m.y} + m.height;
  return {saturate(x), saturate(top_on_monitor ? content : top)};
}

PhysicalPosition tracker_remembered_position(const Monitor& m, double fx, double fy) {
  return {saturate(std::int64_t{m.x} + round_to_pixel(fx * m.width)),
          saturate(std::int64_t{m.y} + round_to_pixel(fy * m.height))};
}

std::optional<std::pair<double, double>> position_fractions(const Monitor& m, PhysicalPosition at) {
  if (m.width == 0 || m.height == 0) return std::nullopt;
  // Inverse of tracker_remembered_position: an offset of 480 on a 1920-wide monitor gives 0.25.
  // The 64-bit difference cannot overflow.
  const auto dx = static_cast<double>(std::int64_t{at.x} - m.x);
  const auto dy = static_cast<double>(std::int64_t{at.y} - m.y);
  return std::pair{dx / m.width, dy / m.height};
}

PhysicalPosition drag_target(PhysicalPosition at, double dx, double dy, double scale) {
  return {saturate(std::int64_t{at.x} + round_to_pixel(dx * scale)),
          saturate(std::int64_t{at.y} + round_to_pixel(dy * scale))};
}

PhysicalPosition assess_position(const Monitor& m, PhysicalSize outer) {
  // At scale 1.25 the margin is 30, so a 400-wide prompt on a 1920-wide monitor at 0 starts at
  // 1490.
  const std::int64_t margin = to_pixel(m.scale_factor * kAssessMargin);
  return {saturate(std::int64_t{m.x} + m.width - (std::int64_t{outer.width} + margin)),
          saturate(std::int64_t{m.y} + m.height - (std::int64_t{outer.height} + margin))};
}

double clamp_extent(double v, double lo, double hi) {
  // std::clamp would hand NaN back unchanged. lo must not exceed hi.
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

}  // namespace tess::windows
