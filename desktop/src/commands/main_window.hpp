#pragma once
// Bringing the main window forward, optionally on a named tab of its page.

#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::commands {

// The event that tells the main window's page which tab to show; its payload is the route as
// a JSON string.
inline constexpr std::string_view kNavigateEvent = "navigate";

// Hides the tracking card and then the assessment prompt, where they exist; failures are
// ignored. The HUD and the region windows are left alone.
void hide_overlays(platform::WindowManager& windows);

// With a main window: hides the overlays, shows and focuses the main window, then emits
// "navigate" with the route, unchecked, to every window (a failed emission is dropped). A
// failed show or focus is Internal with the window system's text, and then nothing is emitted.
// Without a main window nothing happens.
Status navigate_main(platform::WindowManager& windows, events::EventBus& events, std::string_view route);

// window_show: hides the overlays, then shows and focuses the main window.
Status window_show(platform::WindowManager& windows);
// window_navigate: navigate_main with the tab.
Status window_navigate(platform::WindowManager& windows, events::EventBus& events, std::string tab);

}  // namespace tess::commands
