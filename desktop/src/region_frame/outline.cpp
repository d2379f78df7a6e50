#include "region_frame/outline.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "commands/overlays.hpp"
#include "config/prefs.hpp"
#include "telemetry/log.hpp"

namespace tess::region_frame {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::region_frame";
constexpr auto kFlash = std::chrono::seconds(5);

template <class Int>
Int saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

bool same_place(const ScreenRect& a, const ScreenRect& b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
         std::abs(a.height - b.height) <= 1;
}

}  // namespace

void place_region_frame(platform::WindowManager& windows, const ScreenRect& rect) {
  (void)windows.set_position(platform::kRegionFrameWindow,
                             {saturate<std::int32_t>(std::round(rect.x)), saturate<std::int32_t>(std::round(rect.y))});
  (void)windows.set_physical_size(platform::kRegionFrameWindow,
                                  {saturate<std::uint32_t>(std::max(std::round(rect.width), 1.0)),
                                   saturate<std::uint32_t>(std::max(std::round(rect.height), 1.0))});
}

RegionOutline::RegionOutline(platform::WindowManager& windows, MonotonicNow now)
    : windows_(windows), now_(std::move(now)) {}

OutlineState RegionOutline::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void RegionOutline::update_region_frame(const RegionSubject& subject) { update_region_frame(subject, Prefs::load()); }

void RegionOutline::update_region_frame(const RegionSubject& subject, const Prefs& prefs) {
  const auto plan = policy::region_on_screen(prefs, subject.app, subject.title, subject.source_uri, subject.root);
  const ScreenRect& r = plan.rect;
  if (plan.kind != policy::RegionPlan::Kind::Screen || !prefs.capture_region_outline || !(r.width >= 2) ||
      !(r.height >= 2)) {
    hide_region_frame();
    return;
  }
  if (!windows_.has_window(platform::kRegionFrameWindow)) return;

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
      state_.rect = r;
      return;
    }
    case Step::Expire: {
      {
        std::lock_guard lock(mutex_);
        state_.visible = false;
      }
      (void)windows_.hide(platform::kRegionFrameWindow);
      return;
    }
    case Step::Show:
      break;
  }
  place_region_frame(windows_, r);
  (void)windows_.pass_clicks_through(platform::kRegionFrameWindow);
  if (auto shown = commands::show_overlay(windows_, platform::kRegionFrameWindow); !shown) {
    log::debug(kTarget, "could not show the capture outline", {{"error", shown.error().fmt()}});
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
    was_visible = state_.shown_at.has_value() && state_.visible;
    state_.shown_at.reset();
  }
  if (was_visible && windows_.has_window(platform::kRegionFrameWindow)) {
    (void)windows_.hide(platform::kRegionFrameWindow);
  }
}

}  // namespace tess::region_frame
