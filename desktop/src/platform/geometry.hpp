#pragma once
// Rectangles on the screen, in physical pixels, as the services and everything above them pass
// them around.

#include <algorithm>
#include <cstdint>

namespace tess::platform {

// A rectangle by its edges, in whole pixels: how the window system and the accessibility tree
// report windows and elements (right and bottom exclusive).
struct ScreenEdges {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  friend bool operator==(const ScreenEdges&, const ScreenEdges&) = default;
};

// A rectangle by its top-left corner and its size: capture regions, walk roots, the surface the
// region picker was stretched over. Fractional values come from scaled pages.
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The height two rectangles share: how far they overlap from top to bottom (none or less where
// one lies wholly above the other).
inline double shared_height(const ScreenRect& a, const ScreenRect& b) {
  return std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
}

// The smallest rectangle that holds both.
inline ScreenRect unite(const ScreenRect& a, const ScreenRect& b) {
  const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

}  // namespace tess::platform
