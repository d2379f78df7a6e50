/*
 * Carries out the overlay commands through window manager requests. The card and the prompt are
 * presented in a fixed order: size the window, place it from the outer size it then reports, and
 * only then show it through show_overlay, so a hidden window comes up in its new place. The card's
 * place lives in the preferences as a pair of fractions, which tracker_commit_position writes,
 * place_tracker reads and tracker_reset_position clears. Nothing is kept here between calls.
 */
#include "windows/overlays.hpp"

#include "windows/overlay_placement.hpp"
#include "config/prefs.hpp"
#include "telemetry/log.hpp"

namespace tess::windows {

namespace {

using platform::windows::kAssessWindow;
using platform::windows::kHudWindow;
using platform::windows::kTrackerWindow;
using platform::windows::WindowManager;

constexpr std::string_view kTarget = "tessarine_lib::commands::overlays";

// A monitor query whose failure counts as no monitor.
std::optional<platform::windows::Monitor> monitor(Result<std::optional<platform::windows::Monitor>> r) {
  // A failed query and an empty answer both come out as nullopt, so callers can chain their
  // fallbacks with a single test.
  if (!r) return std::nullopt;
  return *r;
}

std::optional<platform::windows::Monitor> monitor_under_pointer(WindowManager& windows) {
  // An unreadable pointer gives nullopt too, which sends pointer_or_primary on to the primary
  // monitor.
  auto at = windows.cursor_position();
  if (!at) return std::nullopt;
  return monitor(windows.monitor_from_point(at->x, at->y));
}

// The monitor under the pointer, else the primary one.
std::optional<platform::windows::Monitor> pointer_or_primary(WindowManager& windows) {
  if (auto m = monitor_under_pointer(windows)) return m;
  return monitor(windows.primary_monitor());
}

Status hide_existing(WindowManager& windows, std::string_view label) {
  if (!windows.has_window(label)) return {};
  if (auto hidden = windows.hide(label); !hidden) return fail(hidden.error());
  return {};
}

}  // namespace

Status show_overlay(WindowManager& windows, std::string_view label) {
  (void)windows.set_visible_on_all_workspaces(label, true);
  (void)windows.set_always_on_top(label, true);
  // A visibility that cannot be read counts as not visible, so the show is still tried.
  if (auto visible = windows.is_visible(label); visible && *visible) return {};
  return windows.show(label);
}

void place_tracker(WindowManager& windows) {
  auto outer = windows.outer_size(kTrackerWindow);
  if (!outer) return;
  const config::Prefs prefs = config::Prefs::load();
  std::optional<platform::windows::Monitor> m;
  PhysicalPosition at;
  // Both fractions are needed; one alone counts as no remembered place.
  if (prefs.overlay_x && prefs.overlay_y) {
    m = monitor(windows.current_monitor(kTrackerWindow));
    if (!m) m = pointer_or_primary(windows);
    if (!m) return;
    at = tracker_remembered_position(*m, *prefs.overlay_x, *prefs.overlay_y);
  } else {
    m = pointer_or_primary(windows);
    if (!m) return;
    auto reading = windows.focused_window();
    // A failed query of the focused window is passed on as no window, so the default place is
    // still worked out.
    at = tracker_default_position(*m, outer->width, outer->height, reading ? *reading : std::nullopt);
  }
  // The fractions were stored without the card's size, so a card that has grown since could reach
  // past the monitor's edge without this clamp.
  at = clamp_to_monitor(*m, outer->width, outer->height, at.x, at.y);
  (void)windows.set_position(kTrackerWindow, at);
}

void present_hud(WindowManager& windows) {
  if (!windows.has_window(kHudWindow)) return;
  if (auto shown = show_overlay(windows, kHudWindow); !shown) {
    telemetry::warn(kTarget, "failed to present hud overlay", {{"error", shown.error().text()}});
  }
}

Status tracker_present(WindowManager& windows, double width, double height) {
  // With the card switched off this succeeds without touching the window, so a card already
  // showing is not hidden here.
  if (!config::Prefs::load().tracking_overlay) return {};
  if (!windows.has_window(kTrackerWindow)) return {};
  (void)windows.set_size(kTrackerWindow, {clamp_extent(width, kTrackerMinWidth, kTrackerMaxWidth),
                                          clamp_extent(height, kTrackerMinHeight, kTrackerMaxHeight)});
  // Must follow the resize, because the clamp uses the outer size. A measured 900 x 40 is
  // requested as 640 x 56.
  place_tracker(windows);
  if (auto shown = show_overlay(windows, kTrackerWindow); !shown) return fail(shown.error());
  return {};
}

Status tracker_dismiss(WindowManager& windows) { return hide_existing(windows, kTrackerWindow); }

Status tracker_move(WindowManager& windows, double dx, double dy) {
  if (!windows.has_window(kTrackerWindow)) return {};
  auto at = windows.outer_position(kTrackerWindow);
  auto outer = windows.outer_size(kTrackerWindow);
  auto scale = windows.scale_factor(kTrackerWindow);
  // Each delta applies to the window's current position, so a step dropped here is lost but the
  // following one still starts from the real place.
  if (!at || !outer || !scale) return {};
  // The scale is passed along because the delta is in logical pixels and the position in physical
  // ones.
  PhysicalPosition next = drag_target(*at, dx, dy, *scale);
  // Looking up the monitor at the new corner lets a drag cross to a neighbouring one; clamping to
  // the current monitor first would hold the card at its edge. With no monitor at all, the move
  // goes through unclamped.
  auto m = monitor(windows.monitor_from_point(next.x, next.y));
  if (!m) m = monitor(windows.current_monitor(kTrackerWindow));
  if (m) next = clamp_to_monitor(*m, outer->width, outer->height, next.x, next.y);
  (void)windows.set_position(kTrackerWindow, next);
  return {};
}

Status tracker_commit_position(WindowManager& windows) {
  if (!windows.has_window(kTrackerWindow)) return {};
  auto at = windows.outer_position(kTrackerWindow);
  if (!at) return {};
  auto m = monitor(windows.current_monitor(kTrackerWindow));
  if (!m) return {};
  auto fractions = position_fractions(*m, *at);
  // Without fractions nothing is written, and an earlier remembered place stays in force.
  if (!fractions) return {};
  auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
    p.overlay_x = fractions->first;
    p.overlay_y = fractions->second;
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

Status tracker_reset_position(WindowManager& windows) {
  auto saved = config::Prefs::update([](config::Prefs& p) -> Status {
    p.overlay_x.reset();
    p.overlay_y.reset();
    return {};
  });
  if (!saved) return fail(saved.error());
  // The save has to come first: place_tracker loads the preferences itself and would otherwise
  // return the card to the old remembered place.
  if (windows.has_window(kTrackerWindow)) place_tracker(windows);
  return {};
}

Status tracker_set_compact(bool compact) {
  if (config::Prefs::load().overlay_compact == compact) return {};
  auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
    p.overlay_compact = compact;
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

Status hud_present(WindowManager& windows) {
  // A failed show is logged in there and not handed back, so this command succeeds regardless.
  present_hud(windows);
  return {};
}

Status hud_dismiss(WindowManager& windows) { return hide_existing(windows, kHudWindow); }

Status assess_present(WindowManager& windows, double height) {
  if (!windows.has_window(kAssessWindow)) return {};
  double width = kAssessFallbackWidth;
  auto inner = windows.inner_size(kAssessWindow);
  auto scale = windows.scale_factor(kAssessWindow);
  // The inner size is physical while set_size takes logical pixels: 720 at a scale of 1.5 is
  // passed as 480. A scale of zero or an unreadable value leaves the fallback width.
  if (inner && scale && *scale > 0) width = inner->width / *scale;
  (void)windows.set_size(kAssessWindow, {width, clamp_extent(height, kAssessMinHeight, kAssessMaxHeight)});
  auto m = pointer_or_primary(windows);
  // Read after the resize, since the corner position depends on the prompt's new height.
  auto outer = windows.outer_size(kAssessWindow);
  if (m && outer) (void)windows.set_position(kAssessWindow, assess_position(*m, *outer));
  if (auto shown = show_overlay(windows, kAssessWindow); !shown) return fail(shown.error());
  return {};
}

Status assess_dismiss(WindowManager& windows) { return hide_existing(windows, kAssessWindow); }

}  // namespace tess::windows
