#pragma once
// How each source is captured (automatic, a drawn region, or everything), as the pages see it,
// and what the region picker is asked to draw a box for.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "json/codec.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::commands {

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

struct RegionPickRequest {
  std::optional<std::string> source;
  std::optional<std::string> label;
};

constexpr auto record_spec(const RegionPickRequest*) {
  return json::record<RegionPickRequest>("RegionPickRequest", "", json::field("source", &RegionPickRequest::source),
                                         json::field("label", &RegionPickRequest::label));
}

}  // namespace tess::commands

namespace tess::capture_mode {

using commands::CaptureModeSetting;
using commands::RegionPickRequest;

inline constexpr std::string_view kTarget = "tessarine_lib::commands::capture_mode";

// The last window the reading engine read whose walk-root rectangle it knew (never one of the
// application's own windows). The engine replaces it whole on each such read.
struct ShortcutCapture {
  std::optional<std::string> key;              // the window's source key
  std::optional<std::string> label;            // window title, else the app name
  std::optional<std::string> source;           // document address
  double x = 0, y = 0, width = 0, height = 0;  // walk root on screen, physical pixels
  friend bool operator==(const ShortcutCapture&, const ShortcutCapture&) = default;
};

// A screen rectangle in physical pixels: the walk root of a window, or the display the picker
// was last stretched over.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
using DrawingSurface = Rect;

// The values the reading engine, the picker page and the region commands share. Each has its
// own lock, held only to copy or replace the value; the last writer wins.
class CaptureShared {
 public:
  // Last-read window record.
  void set_last_read_window(ShortcutCapture record);
  std::optional<ShortcutCapture> last_read_window() const;
  // The record's walk-root rectangle when the record is about `key`.
  std::optional<Rect> last_read_rect(std::string_view key) const;

  // Pending pick. Each set or clear returns a new ticket.
  std::uint64_t set_pending_pick(std::optional<RegionPickRequest> request);
  std::optional<RegionPickRequest> pending_pick() const;
  // True when the request set under `ticket` has since been cleared (and no other pick
  // replaced it): the picker opened for it has nothing left to draw for.
  bool pick_withdrawn(std::uint64_t ticket) const;

  // Drawing surface.
  void record_drawing_surface(std::optional<DrawingSurface> surface);
  std::optional<DrawingSurface> drawing_surface() const;

  // Stored-region marker: the key whose region was stored last and not yet noticed by the engine.
  void mark_region_stored(std::optional<std::string> key);
  std::optional<std::string> region_stored() const;
  // Empties the marker when it holds `key`; true when it did.
  bool take_region_stored(std::string_view key);

 private:
  mutable std::mutex last_read_mutex_;
  std::optional<ShortcutCapture> last_read_;
  mutable std::mutex pick_mutex_;
  std::optional<RegionPickRequest> pick_;
  std::uint64_t pick_ticket_ = 0;
  mutable std::mutex surface_mutex_;
  std::optional<DrawingSurface> surface_;
  mutable std::mutex stored_mutex_;
  std::optional<std::string> stored_;
};

// The source key a command is about: a given address's consent origin (or the trimmed text
// itself when it has none), else the key of the last window read.
Result<std::string> resolve_source(const CaptureShared& shared, const std::optional<std::string>& source);

// How `source` is captured now, read afresh from the preferences.
Result<CaptureModeSetting> setting_for(const CaptureShared& shared, const std::optional<std::string>& source);
// The same for a key already resolved.
CaptureModeSetting setting_for_key(const std::string& key);

// The display the picker covers: the one holding the largest part of `window` (the later one
// among equal areas). None when there is no display.
std::optional<platform::Monitor> pick_display(const std::vector<platform::Monitor>& monitors, const Rect& window);

// Stretches the "region" window over the display of the last-read window, records the drawing
// surface and the pending request, presents the picker and nudges its page with
// "capture:region-pick". `windows` or `bus` may be absent (a missing picker; an unsent nudge).
Status open_region_picker(CaptureShared& shared, platform::WindowManager* windows, events::EventBus* bus,
                          const std::optional<std::string>& source, const std::optional<std::string>& label);

}  // namespace tess::capture_mode

namespace tess::commands {

Result<CaptureModeSetting> capture_mode_get(capture_mode::CaptureShared& shared, std::optional<std::string> source_uri);
Result<CaptureModeSetting> capture_mode_set(capture_mode::CaptureShared& shared, std::optional<std::string> source_uri,
                                            std::string mode);
Result<CaptureModeSetting> capture_region_set(capture_mode::CaptureShared& shared, platform::WindowManager* windows,
                                              std::optional<std::string> source_uri, std::vector<float> region);
Result<CaptureModeSetting> capture_region_clear(capture_mode::CaptureShared& shared,
                                                std::optional<std::string> source_uri);
Status capture_region_pick(capture_mode::CaptureShared& shared, platform::WindowManager* windows, events::EventBus* bus,
                           std::optional<std::string> source_uri, std::optional<std::string> label);
Status capture_region_cancel(capture_mode::CaptureShared& shared, platform::WindowManager* windows);
Result<std::optional<RegionPickRequest>> capture_region_pending(capture_mode::CaptureShared& shared);

}  // namespace tess::commands
