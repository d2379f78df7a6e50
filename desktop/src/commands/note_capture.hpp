#pragma once
// Selection capture: the learner's highlighted text becomes a raw highlight note tied to the
// source and material being read, announced with "note:captured", the HUD and (when switched
// on) a desktop toast. Enrichment is a later, separate step.

#include <functional>
#include <string>
#include <string_view>

#include "capture/accessibility/harvest.hpp"
#include "capture/accessibility/selection.hpp"
#include "database/database.hpp"
#include "database/records.hpp"
#include "events/event_bus.hpp"

namespace tess::commands {

// A desktop notification.
struct NativeToast {
  std::string title;
  std::string body;
  std::string route;  // the main-window tab it opens
  friend bool operator==(const NativeToast&, const NativeToast&) = default;
};

// What the capture needs of the application.
struct NoteCaptureApp {
  capture::accessibility::SelectionServices selection;
  // The foreground harvest (run in place: the capture is synchronous).
  std::function<capture::accessibility::ReadResult<capture::accessibility::WindowHarvest>()> harvest;
  events::EventBus& bus;
  // Shows the HUD overlay without taking focus; its failures are its own to log.
  std::function<void()> present_hud;
  // Shows a desktop notification; its failures are its own to log.
  std::function<void(const NativeToast&)> show_native;
};

inline constexpr std::string_view kToastTitle = "\U0001F4DD Highlight captured";

// The toast body: the text when it has at most 80 characters, else its first 80 and "…".
std::string toast_body(std::string_view source_text);

// Shared by the command note_capture_selection and the capture shortcut.
Result<database::Note> note_capture_selection_body(NoteCaptureApp& app, database::Database& db);

// The command: the same capture, with the application's capture services as managed state.
Result<database::Note> note_capture_selection(NoteCaptureApp& app, database::Database& db);

}  // namespace tess::commands
