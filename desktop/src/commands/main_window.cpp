#include "commands/main_window.hpp"

namespace tess::commands {

Status window_show(platform::windows::WindowManager& windows) {
  if (!windows.has_window(platform::windows::kMainWindow)) return {};
  return platform::windows::bring_main_forward(windows);
}

Status window_navigate(platform::windows::WindowManager& windows, events::EventBus& events, std::string tab) {
  return platform::windows::navigate_main(windows, events, tab);
}

}  // namespace tess::commands
