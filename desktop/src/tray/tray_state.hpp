#pragma once
// The tray menu's shared state. The shell registers one TrayState and sets the rebuild hook,
// which rebuilds the tray menu on the main thread.

#include <functional>
#include <mutex>
#include <optional>

#include "accessibility/types.hpp"

namespace tess::tray {

class TrayState {
 public:
  void set_rebuild(std::function<void()> rebuild);

  // The window whose consent prompt the tray menu offers.
  void set_pending_prompt(accessibility::WindowInfo window);
  std::optional<accessibility::WindowInfo> pending_prompt() const;
  // Takes the prompt out, leaving none; the menu is rebuilt (outside the lock) when there was one.
  std::optional<accessibility::WindowInfo> take_pending_prompt();

  // The ended reading session the tray menu offers to assess (app, title and pid only).
  void set_ended(accessibility::WindowInfo session);
  std::optional<accessibility::WindowInfo> ended() const;
  std::optional<accessibility::WindowInfo> take_ended();  // no rebuild: the caller rebuilds

 private:
  mutable std::mutex mutex_;
  std::optional<accessibility::WindowInfo> pending_prompt_;
  std::optional<accessibility::WindowInfo> ended_;
  std::function<void()> rebuild_;
};

}  // namespace tess::tray
