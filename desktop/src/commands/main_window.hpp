#pragma once
// The main window's commands: bringing it forward, optionally on a named tab of its page.

#include <string>

#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "platform/windows/navigation.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::commands {

// window_show: hides the overlays, then shows and focuses the main window.
Status window_show(platform::windows::WindowManager& windows);
// window_navigate: navigate_main with the tab.
Status window_navigate(platform::windows::WindowManager& windows, events::EventBus& events, std::string tab);

}  // namespace tess::commands
