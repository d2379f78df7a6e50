#include "tray/tray_state.hpp"

namespace tess::tray {

void TrayState::set_rebuild(std::function<void()> rebuild) {
  std::lock_guard lock(mutex_);
  rebuild_ = std::move(rebuild);
}

void TrayState::set_pending_prompt(accessibility::WindowInfo window) {
  std::lock_guard lock(mutex_);
  pending_prompt_ = std::move(window);
}

std::optional<accessibility::WindowInfo> TrayState::pending_prompt() const {
  std::lock_guard lock(mutex_);
  return pending_prompt_;
}

std::optional<accessibility::WindowInfo> TrayState::take_pending_prompt() {
  std::optional<accessibility::WindowInfo> taken;
  std::function<void()> rebuild;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_prompt_);
    rebuild = rebuild_;
  }
  if (taken && rebuild) rebuild();
  return taken;
}

}  // namespace tess::tray
