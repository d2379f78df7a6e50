/*
 * Reports and changes how a source is captured, and runs the picker in which a box is drawn over
 * its window. Commands about a source first turn the optional address into a key, then read or
 * edit the preferences under that key. Drawing spans two commands that meet in CaptureShared:
 * opening the picker records the display's rectangle and a pending request, and storing the box
 * uses that rectangle to turn picker fractions into fractions of the last-read window. Storing
 * therefore fails when no drawing surface has been recorded.
 */
#include "commands/capture_mode.hpp"

#include <algorithm>
#include <array>

#include "windows/overlays.hpp"
#include "config/prefs.hpp"
#include "text/source_key.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::commands {
namespace {
// A window request's failure in the window layer's own words.
std::string window_error_text(const AppError& e) { return e.kind() == ErrorKind::Internal ? e.text() : e.fmt(); }
}  // namespace
}  // namespace tess::commands

namespace tess::commands {

// ---------------------------------------------------------------------------------------------
// The source a command is about

Result<std::string> resolve_source(const CaptureShared& shared, const std::optional<std::string>& source) {
  // A blank address counts as none given: "   " trims to nothing and falls through to the last
  // window read.
  if (source) {
    const std::string_view trimmed = text::trim(*source);
    if (!trimmed.empty()) {
      if (auto origin = text::source_origin(trimmed)) return *origin;
      return std::string(trimmed);
    }
  }
  // A window may have been read without yielding a key, so both the record and its key are tested
  // before the lookup is refused.
  if (auto record = shared.last_read_window(); record && record->key) return *record->key;
  return invalid_input(
      "Tessarine has not read a window yet \u2014 bring the document to the front for a moment, then try again");
}

// The mode comes from what region_for decides, while the box comes straight from the stored map. A
// source set to "everything" can therefore still report a box drawn earlier.
CaptureModeSetting setting_for_key(const std::string& key) {
  const config::Prefs prefs = config::Prefs::load();
  CaptureModeSetting out;
  out.source = key;
  switch (prefs.region_for(key).kind) {
    case config::CaptureSetting::Kind::Region:
      out.mode = "region";
      break;
    case config::CaptureSetting::Kind::Everything:
      out.mode = "everything";
      break;
    case config::CaptureSetting::Kind::Auto:
      out.mode = "auto";
      break;
  }
  // find is used because prefs is const and a source with no box must leave the field empty.
  if (auto it = prefs.capture_regions.find(key); it != prefs.capture_regions.end()) out.region = it->second;
  return out;
}

Result<CaptureModeSetting> setting_for(const CaptureShared& shared, const std::optional<std::string>& source) {
  auto key = resolve_source(shared, source);
  if (!key) return fail(key.error());
  return setting_for_key(*key);
}

// ---------------------------------------------------------------------------------------------
// Region picker

namespace {

// Area shared by a display and a rectangle, in the units of their coordinates. Each side is raised
// to zero before multiplying, because a rectangle that misses on both axes would otherwise give
// two negatives and a positive area. With a display spanning 0 to 1920 and a window at x 2000 of
// width 500, the horizontal side is 1920 - 2000 = -80, so the area is 0.
double overlap(const platform::windows::Monitor& m, const Rect& r) {
  const double left = m.x, top = m.y;
  const double right = left + m.width, bottom = top + m.height;
  const double h = std::min(r.x + r.width, right) - std::max(r.x, left);
  const double v = std::min(r.y + r.height, bottom) - std::max(r.y, top);
  return std::max(0.0, v) * std::max(0.0, h);
}

}  // namespace

// Starts from the first display and replaces it whenever a later one covers at least as much. A
// window that lies on no display has area 0 everywhere, so the last display in the list is
// returned rather than none.
std::optional<platform::windows::Monitor> pick_display(const std::vector<platform::windows::Monitor>& monitors, const Rect& window) {
  if (monitors.empty()) return std::nullopt;
  std::size_t chosen = 0;
  double best = overlap(monitors[0], window);
  for (std::size_t i = 1; i < monitors.size(); ++i) {
    const double area = overlap(monitors[i], window);
    if (!(area < best)) {  // ties go to the later display
      chosen = i;
      best = area;
    }
  }
  return monitors[chosen];
}

// InvalidInput errors here are already whole sentences meant for the learner, so a prefix would
// only garble them.
std::string picker_failure_sentence(const AppError& error) {
  if (error.kind() == ErrorKind::InvalidInput) return error.text();
  return "The capture-area picker could not open: " + error.text();
}

// The checks down to the choice of display come before anything is recorded, so a refusal there
// leaves the drawing surface and the pending request as they were. After that the order matters:
// surface, request, show, withdrawal check, focus, nudge.
Status open_region_picker(CaptureShared& shared, platform::windows::WindowManager* windows, events::EventBus* bus,
                          const std::optional<std::string>& source, const std::optional<std::string>& label) {
  auto key = resolve_source(shared, source);
  if (!key) return fail(key.error());
  if (windows == nullptr || !windows->has_window(platform::windows::kRegionWindow)) {
    return fail(AppError::internal("region picker window is missing"));
  }
  // The last-read rectangle decides which display to cover, and capture_region_set asks for it
  // again to convert the box.
  auto rect = shared.last_read_rect(*key);
  if (!rect) {
    return invalid_input(
        "Tessarine has not read this window yet \u2014 bring the document to the front for a moment, then draw the "
        "area again");
  }
  auto monitors = windows->list_monitors();
  // A failed monitor listing is treated as an empty one, so it ends in the same "no display"
  // error.
  auto display = pick_display(monitors ? *monitors : std::vector<platform::windows::Monitor>{}, *rect);
  if (!display) return fail(AppError::internal("no display available to draw on"));

  (void)windows->set_position(platform::windows::kRegionWindow, {display->x, display->y});
  (void)windows->set_physical_size(platform::windows::kRegionWindow, {display->width, display->height});
  // capture_region_set receives fractions of this rectangle and can place them on the desktop only
  // if it matches the area the picker covers.
  shared.record_drawing_surface(DrawingSurface{static_cast<double>(display->x), static_cast<double>(display->y),
                                               static_cast<double>(display->width),
                                               static_cast<double>(display->height)});
  const RegionPickRequest request{*key, label};
  // The request is stored before the picker is shown, so a page that asks as soon as it appears
  // finds it. The ticket ties the later withdrawal check to this request.
  const std::uint64_t ticket = shared.set_pending_pick(request);
  telemetry::info(kTarget, "opening the capture-area picker", {{"source", telemetry::excerpt(*key, 200)}});

  // Failure to show is an error for the caller, unlike the placement, focus and nudge steps, whose
  // failures do not stop the opening.
  if (auto shown = windows::show_overlay(*windows, platform::windows::kRegionWindow); !shown) {
    return fail(AppError::internal(window_error_text(shown.error())));
  }
  // A cancel that landed while the picker was being shown found it still hidden; hide it now,
  // or a full-screen picker with nothing to draw for would stay over the desktop.
  if (shared.pick_withdrawn(ticket)) {
    (void)windows->hide(platform::windows::kRegionWindow);
    telemetry::debug(kTarget, "capture-area picker cancelled while opening",
                     {{"source", telemetry::excerpt(*key, 200)}});
    return {};
  }
  (void)windows->focus(platform::windows::kRegionWindow);

  // A missing bus is turned into a failed status so that it takes the same path as a failed emit:
  // a warning, and success for the caller.
  Status sent = bus != nullptr ? events::try_emit(*bus, "capture:region-pick", json::to_json(request))
                               : Status(fail(AppError::internal("no event bus")));
  if (!sent) {
    telemetry::warn(kTarget, "could not nudge the picker; it will poll instead", {{"error", sent.error().fmt()}});
  }
  return {};
}

}  // namespace tess::commands

namespace tess::commands {

namespace {

using commands::CaptureShared;

constexpr std::array<std::string_view, 3> kModes = {"everything", "region", "auto"};

// The text between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  // The replace handler substitutes invalid UTF-8 from the caller; the default handler would throw
  // while the error message is being built.
  return json::Json(text).dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

std::string_view overlap_error() {
  return "that box does not overlap the document \u2014 draw it over the text you are reading";
}

// One axis of the conversion from picker-surface fractions to walk-root fractions: the
// clamped start and the clamped extent, or none when nothing of the box lies on the root.
std::optional<std::pair<float, float>> to_root(float start, float extent, double surface_start, double surface_size,
                                               double root_start, double root_size) {
  const auto first = static_cast<float>((surface_start + start * surface_size - root_start) / root_size);
  const auto span = static_cast<float>(extent * surface_size / root_size);
  // The end is worked out before the start is clamped; otherwise a box that begins left of the
  // root would keep its full width and reach too far right.
  const float last = first + span;
  const float lo = std::clamp(first, 0.0F, 1.0F);
  const float hi = std::clamp(last, 0.0F, 1.0F);
  const float size = hi - lo;
  if (!(size > 0.0F)) return std::nullopt;  // NaN from a degenerate root fails here too
  return std::pair{lo, size};
}

}  // namespace

Result<CaptureModeSetting> capture_mode_get(CaptureShared& shared, std::optional<std::string> source_uri) {
  return commands::setting_for(shared, source_uri);
}

// Stores just the mode; a box drawn earlier stays in the preferences and comes back in the answer.
Result<CaptureModeSetting> capture_mode_set(CaptureShared& shared, std::optional<std::string> source_uri,
                                            std::string mode) {
  auto key = commands::resolve_source(shared, source_uri);
  if (!key) return fail(key.error());
  // The key is about to be stored in the preferences, so its length is bounded first.
  if (auto ok = config::check_text_size(*key, "sourceUri", config::kMaxAddressBytes); !ok) return fail(std::move(ok.error()));
  // Matching ignores case and outer blanks, so " Region " is stored as "region".
  const std::string normalised = text::ascii_lower(text::trim(mode));
  if (std::find(kModes.begin(), kModes.end(), normalised) == kModes.end()) {
    return invalid_input("unknown capture mode " + quoted(normalised));
  }
  auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
    p.capture_modes[*key] = normalised;
    return {};
  });
  if (!saved) return fail(saved.error());
  return commands::setting_for_key(*key);
}

// Takes a box in fractions of the drawing surface and stores it in fractions of the source's
// window, so the box follows the window's position and size rather than the screen.
Result<CaptureModeSetting> capture_region_set(CaptureShared& shared, platform::windows::WindowManager* windows,
                                              std::optional<std::string> source_uri, std::vector<float> region) {
  auto key = commands::resolve_source(shared, source_uri);
  if (!key) return fail(key.error());
  if (auto ok = config::check_text_size(*key, "sourceUri", config::kMaxAddressBytes); !ok) return fail(std::move(ok.error()));
  if (region.size() != 4) return invalid_input("region must be [x, y, width, height]");
  // The start is clamped first because it limits the extent: x 0.8 with width 0.5 leaves a width
  // of about 0.2, ending at the surface's edge.
  const float x = std::clamp(region[0], 0.0F, 1.0F);
  const float y = std::clamp(region[1], 0.0F, 1.0F);
  const float width = std::clamp(region[2], 0.0F, 1.0F - x);
  const float height = std::clamp(region[3], 0.0F, 1.0F - y);
  // The limit is a share of the surface, not of the document: on a display 1920 wide, a box of
  // about 19 pixels or less is refused.
  if (width <= 0.01F || height <= 0.01F) {
    return invalid_input("that region is too small to capture anything \u2014 drag a box around the text");
  }
  auto surface = shared.drawing_surface();
  if (!surface) return fail(AppError::internal("the drawing surface was not recorded"));
  // The rectangle is read now rather than kept from the opening, so a window moved and read again
  // meanwhile is converted against its newer place.
  auto root = shared.last_read_rect(*key);
  if (!root) {
    return invalid_input(
        "Tessarine lost sight of the document while you were drawing \u2014 bring it to the front and try again");
  }
  // The root's sides are divisors in to_root, so an empty or one-unit window is refused before the
  // conversion.
  if (root->width <= 1 || root->height <= 1) return invalid_input(std::string(overlap_error()));
  auto horizontal = to_root(x, width, surface->x, surface->width, root->x, root->width);
  if (!horizontal) return invalid_input(std::string(overlap_error()));
  auto vertical = to_root(y, height, surface->y, surface->height, root->y, root->height);
  if (!vertical) return invalid_input(std::string(overlap_error()));

  // Box, baseline and mode change in one update, so region mode is not saved without the box it
  // needs. The pairs hold start and size, hence the order first, first, second, second. The
  // baseline keeps the window's size at the time of storing.
  auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
    p.capture_regions[*key] = {horizontal->first, vertical->first, horizontal->second, vertical->second};
    p.capture_region_baselines[*key] = {static_cast<float>(root->width), static_cast<float>(root->height)};
    p.capture_modes[*key] = "region";
    return {};
  });
  if (!saved) return fail(saved.error());

  // Cleared only once the save has succeeded, so a failed save leaves the surface and the request
  // in place for another try. After a success, a further box needs the picker opened again.
  shared.record_drawing_surface(std::nullopt);
  shared.set_pending_pick(std::nullopt);
  shared.mark_region_stored(*key);
  telemetry::info(commands::kTarget, "capture area stored; region capture is now in force",
                  {{"source", telemetry::excerpt(*key, 200)}});
  if (windows != nullptr && windows->has_window(platform::windows::kRegionWindow)) {
    (void)windows->hide(platform::windows::kRegionWindow);  // the area is stored; a stuck picker is the page's to close
  }
  return commands::setting_for_key(*key);
}

// Removes the box, its baseline and the chosen mode together, so the source goes back to having no
// choice of its own. Clearing a source that has none of them succeeds too.
Result<CaptureModeSetting> capture_region_clear(CaptureShared& shared, std::optional<std::string> source_uri) {
  auto key = commands::resolve_source(shared, source_uri);
  if (!key) return fail(key.error());
  auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
    p.capture_regions.erase(*key);
    p.capture_region_baselines.erase(*key);
    p.capture_modes.erase(*key);
    return {};
  });
  if (!saved) return fail(saved.error());
  return commands::setting_for_key(*key);
}

Status capture_region_pick(CaptureShared& shared, platform::windows::WindowManager* windows, events::EventBus* bus,
                           std::optional<std::string> source_uri, std::optional<std::string> label) {
  return commands::open_region_picker(shared, windows, bus, source_uri, label);
}

// The request is withdrawn before the window is hidden. If the picker is still being opened and
// this hide comes too early, open_region_picker sees the withdrawal and hides it itself. A missing
// picker window is not an error.
Status capture_region_cancel(CaptureShared& shared, platform::windows::WindowManager* windows) {
  shared.set_pending_pick(std::nullopt);
  if (windows != nullptr && windows->has_window(platform::windows::kRegionWindow)) {
    if (auto hidden = windows->hide(platform::windows::kRegionWindow); !hidden) {
      return fail(AppError::internal(window_error_text(hidden.error())));
    }
  }
  return {};
}

// Lets the picker's page fetch its request when the nudge did not reach it; nothing waiting is a
// success with an empty value.
Result<std::optional<RegionPickRequest>> capture_region_pending(CaptureShared& shared) { return shared.pending_pick(); }

}  // namespace tess::commands
