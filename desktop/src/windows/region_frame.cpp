/*
 * Decides on each update whether the capture outline is shown, relaid, taken down or left alone.
 * An update compares the region planned from the preferences with the stored state, picks one step
 * under the lock, and carries it out after releasing it. When a flash ends, shown_at and rect stay
 * set and only visible is cleared; that is how an unmoved region is kept from flashing again.
 */
#include "windows/region_frame.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "windows/overlays.hpp"
#include "config/prefs.hpp"
#include "telemetry/log.hpp"

namespace tess::windows {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::region_frame";
constexpr auto kFlash = std::chrono::seconds(5);

// Converting a double outside the target's range is undefined behaviour, so the bounds are tested
// before the cast. NaN fails every comparison and needs its own test. As std::uint32_t, -5.0 gives
// 0; as std::int32_t, 3e9 gives 2147483647.
template <class Int>
Int saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// Allows one pixel of difference per value, so small jitter does not restart the flash: x going
// from 100 to 101 is the same place, to 102 a move.
bool same_place(const ScreenRect& a, const ScreenRect& b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
         std::abs(a.height - b.height) <= 1;
}

}  // namespace

void place_region_frame(platform::windows::WindowManager& windows, const ScreenRect& rect) {
  (void)windows.set_position(platform::windows::kRegionFrameWindow,
                             {saturate<std::int32_t>(std::round(rect.x)), saturate<std::int32_t>(std::round(rect.y))});
  (void)windows.set_physical_size(platform::windows::kRegionFrameWindow,
                                  {saturate<std::uint32_t>(std::max(std::round(rect.width), 1.0)),
                                   saturate<std::uint32_t>(std::max(std::round(rect.height), 1.0))});
}

RegionOutline::RegionOutline(platform::windows::WindowManager& windows, MonotonicNow now)
    : windows_(windows), now_(std::move(now)) {}

OutlineState RegionOutline::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void RegionOutline::update_region_frame(const RegionSubject& subject) { update_region_frame(subject, config::Prefs::load()); }

void RegionOutline::update_region_frame(const RegionSubject& subject, const config::Prefs& prefs) {
  const auto plan = capture::accessibility::region_on_screen(prefs, subject.app, subject.title, subject.source_uri, subject.root);
  const ScreenRect& r = plan.rect;
  // The size tests are negated so that a NaN width or height also hides the outline; a side of 2
  // passes, 1.9 does not.
  if (plan.kind != capture::accessibility::RegionPlan::Kind::Screen || !prefs.capture_region_outline || !(r.width >= 2) ||
      !(r.height >= 2)) {
    hide_region_frame();
    return;
  }
  if (!windows_.has_window(platform::windows::kRegionFrameWindow)) return;

  const auto now = now_();
  enum class Step { Relay, Expire, Nothing, Show } step = Step::Show;
  {
    std::lock_guard lock(mutex_);
    if (state_.shown_at && same_place(r, state_.rect)) {
      if (!state_.visible) {
        step = Step::Nothing;
      } else {
        // A clock that went backwards cannot tell how long it has shown; keep it up.
        const bool measurable = now >= *state_.shown_at;
        // No timer runs here, so the flash ends with the first update at or after the limit: shown
        // at 10 s, the outline is relaid at 14 s and expires at 15 s.
        step = measurable && now - *state_.shown_at >= kFlash ? Step::Expire : Step::Relay;
      }
    }
  }
  switch (step) {
    case Step::Nothing:
      return;
    case Step::Relay: {
      place_region_frame(windows_, r);
      std::lock_guard lock(mutex_);
      // Only rect follows the small shift; shown_at keeps its value, or repeated relays would
      // prolong the flash.
      state_.rect = r;
      return;
    }
    case Step::Expire: {
      {
        std::lock_guard lock(mutex_);
        state_.visible = false;
      }
      (void)windows_.hide(platform::windows::kRegionFrameWindow);
      return;
    }
    case Step::Show:
      break;
  }
  // Placing the window and letting clicks through come before the show, so the outline does not
  // appear at its old place or catch a click on arrival.
  place_region_frame(windows_, r);
  (void)windows_.pass_clicks_through(platform::windows::kRegionFrameWindow);
  if (auto shown = windows::show_overlay(windows_, platform::windows::kRegionFrameWindow); !shown) {
    telemetry::debug(kTarget, "could not show the capture outline", {{"error", shown.error().fmt()}});
    // The state is left as it was, so the next update with this region tries the show again.
    return;
  }
  std::lock_guard lock(mutex_);
  state_.shown_at = now;
  state_.rect = r;
  state_.visible = true;
}

void RegionOutline::hide_region_frame() {
  bool was_visible = false;
  {
    std::lock_guard lock(mutex_);
    // Must be read before shown_at is reset. An outline whose flash has ended needs no second
    // hide, but its place is still forgotten.
    was_visible = state_.shown_at.has_value() && state_.visible;
    state_.shown_at.reset();
  }
  if (was_visible && windows_.has_window(platform::windows::kRegionFrameWindow)) {
    (void)windows_.hide(platform::windows::kRegionFrameWindow);
  }
}

}  // namespace tess::windows
