#pragma once
// The tray menu's shared state. The shell registers one TrayState and sets the rebuild hook,
// which rebuilds the tray menu on the main thread.

#include <functional>
#include <mutex>
#include <optional>

#include "capture/accessibility/types.hpp"

namespace tess::windows {

class TrayState {
 public:
  void set_rebuild(std::function<void()> rebuild);

  // The window whose consent prompt the tray menu offers.
  void set_pending_prompt(capture::accessibility::WindowInfo window);
  std::optional<capture::accessibility::WindowInfo> pending_prompt() const;
  // Takes the prompt out, leaving none; the menu is rebuilt (outside the lock) when there was one.
  std::optional<capture::accessibility::WindowInfo> take_pending_prompt();

  // The ended reading session the tray menu offers to assess (app, title and pid only).
  void set_ended(capture::accessibility::WindowInfo session);
  std::optional<capture::accessibility::WindowInfo> ended() const;
  std::optional<capture::accessibility::WindowInfo> take_ended();  // no rebuild: the caller rebuilds

 private:
  mutable std::mutex mutex_;
  std::optional<capture::accessibility::WindowInfo> pending_prompt_;
  std::optional<capture::accessibility::WindowInfo> ended_;
  std::function<void()> rebuild_;
};

}  // namespace tess::windows
