#pragma once
// How each source is captured (automatic, a drawn region, or everything), as the pages see it,
// and what the region picker is asked to draw a box for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "json/codec.hpp"
#include "capture/capture_shared.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::commands {

using capture::RegionPickRequest;

struct CaptureModeSetting {
  std::string source;
  std::string mode;
  std::optional<std::vector<float>> region;
};

constexpr auto record_spec(const CaptureModeSetting*) {
  return json::record<CaptureModeSetting>(
      "CaptureModeSetting", " How one source is captured, as the UI sees it.",
      json::field("source", &CaptureModeSetting::source,
                  " The resolved source key, echoed back so the UI never has to derive it."),
      json::field("mode", &CaptureModeSetting::mode, " `auto`, `region` or `everything`."),
      json::field("region", &CaptureModeSetting::region,
                  " `[x, y, width, height]` fractions, present only when a region is stored."));
}

}  // namespace tess::commands

namespace tess::commands {

using commands::CaptureModeSetting;
using capture::CaptureShared;
using capture::DrawingSurface;
using capture::Rect;
using capture::RegionPickRequest;
using capture::ShortcutCapture;

inline constexpr std::string_view kTarget = "tessarine_lib::commands::capture_mode";

// The source key a command is about: a given address's consent origin (or the trimmed text
// itself when it has none), else the key of the last window read.
Result<std::string> resolve_source(const CaptureShared& shared, const std::optional<std::string>& source);

// How `source` is captured now, read afresh from the preferences.
Result<CaptureModeSetting> setting_for(const CaptureShared& shared, const std::optional<std::string>& source);
// The same for a key already resolved.
CaptureModeSetting setting_for_key(const std::string& key);

// The display the picker covers: the one holding the largest part of `window` (the later one
// among equal areas). None when there is no display.
std::optional<platform::windows::Monitor> pick_display(const std::vector<platform::windows::Monitor>& monitors, const Rect& window);

// Stretches the "region" window over the display of the last-read window, records the drawing
// surface and the pending request, presents the picker and nudges its page with
// "capture:region-pick". `windows` or `bus` may be absent (a missing picker; an unsent nudge).
Status open_region_picker(CaptureShared& shared, platform::windows::WindowManager* windows, events::EventBus* bus,
                          const std::optional<std::string>& source, const std::optional<std::string>& label);

// What the learner is told when the picker did not open: a refusal in its own words, any other
// failure after "The capture-area picker could not open: ".
std::string picker_failure_sentence(const AppError& error);
// What the learner is told when the shortcut is pressed before any window was read.
inline constexpr std::string_view kNothingReadSentence =
    "Tessarine has not read a window yet \u2014 bring the document you are reading to the front for a moment, "
    "then press Ctrl+Shift+T again";

}  // namespace tess::commands

namespace tess::commands {

Result<CaptureModeSetting> capture_mode_get(commands::CaptureShared& shared, std::optional<std::string> source_uri);
Result<CaptureModeSetting> capture_mode_set(commands::CaptureShared& shared, std::optional<std::string> source_uri,
                                            std::string mode);
Result<CaptureModeSetting> capture_region_set(commands::CaptureShared& shared, platform::windows::WindowManager* windows,
                                              std::optional<std::string> source_uri, std::vector<float> region);
Result<CaptureModeSetting> capture_region_clear(commands::CaptureShared& shared,
                                                std::optional<std::string> source_uri);
Status capture_region_pick(commands::CaptureShared& shared, platform::windows::WindowManager* windows, events::EventBus* bus,
                           std::optional<std::string> source_uri, std::optional<std::string> label);
Status capture_region_cancel(commands::CaptureShared& shared, platform::windows::WindowManager* windows);
Result<std::optional<RegionPickRequest>> capture_region_pending(commands::CaptureShared& shared);

}  // namespace tess::commands
