#include "commands/main_window.hpp"

namespace tess::commands {

namespace {

using platform::kMainWindow;
using platform::WindowManager;

// Hides the overlays, then shows and focuses the main window; the first failure is the answer.
Status bring_forward(WindowManager& windows) {
  hide_overlays(windows);
  if (auto shown = windows.show(kMainWindow); !shown) return fail(shown.error());
  if (auto focused = windows.focus(kMainWindow); !focused) return fail(focused.error());
  return {};
}

}  // namespace

void hide_overlays(WindowManager& windows) {
  for (std::string_view label : {platform::kTrackerWindow, platform::kAssessWindow}) {
    if (windows.has_window(label)) (void)windows.hide(label);
  }
}

Status navigate_main(WindowManager& windows, events::EventBus& events, std::string_view route) {
  if (!windows.has_window(kMainWindow)) return {};
  if (auto forward = bring_forward(windows); !forward) return forward;
  (void)events::try_emit(events, kNavigateEvent, json::Json(std::string(route)));
  return {};
}

Status window_show(WindowManager& windows) {
  if (!windows.has_window(kMainWindow)) return {};
  return bring_forward(windows);
}

Status window_navigate(WindowManager& windows, events::EventBus& events, std::string tab) {
  return navigate_main(windows, events, tab);
}

}  // namespace tess::commands
