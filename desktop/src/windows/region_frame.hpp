#pragma once
// The capture outline: a click-through window laid exactly over the capture region in force
// while a reading session is open. It flashes for 5 s after each move of the region on screen
// and then stays hidden while the region stays where it was.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "capture/accessibility/policy.hpp"
#include "capture/region_frame.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::windows {

using capture::accessibility::ScreenRect;
using Monotonic = std::chrono::steady_clock;
using MonotonicNow = std::function<Monotonic::time_point()>;

using capture::RegionSubject;

// Where the outline was last laid and whether it is believed to be showing.
struct OutlineState {
  std::optional<Monotonic::time_point> shown_at;  // absent: no outline placed
  ScreenRect rect;
  bool visible = false;
};

// The process's one outline. Window requests never run under its lock.
class RegionOutline final : public capture::RegionFrame {
 public:
  explicit RegionOutline(platform::windows::WindowManager& windows, MonotonicNow now = &Monotonic::now);

  // Shows, moves or hides the outline for the subject's capture region (preferences read afresh).
  void update_region_frame(const RegionSubject& subject) override;
  // The same with the preferences already loaded for this cycle.
  void update_region_frame(const RegionSubject& subject, const config::Prefs& prefs) override;
  // Hides the outline and forgets its place, so the next update shows it anew.
  void hide_region_frame() override;

  OutlineState state() const;

 private:
  platform::windows::WindowManager& windows_;
  MonotonicNow now_;
  mutable std::mutex mutex_;
  OutlineState state_;
};

// Moves and sizes the outline window over `rect` (rounded, saturated, at least 1 by 1).
void place_region_frame(platform::windows::WindowManager& windows, const ScreenRect& rect);

}  // namespace tess::windows
