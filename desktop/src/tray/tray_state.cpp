/*
 * Keeps the tray menu's two offered windows and its rebuild hook behind one mutex. Getters return
 * copies, so callers hold no reference into guarded state.
 */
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
    // Swapping under the lock means that of two simultaneous callers only one gets the window.
    taken.swap(pending_prompt_);
    rebuild = rebuild_;
  }
  // Runs on a copy after unlocking: a hook that calls pending_prompt() would otherwise lock the
  // non-recursive mutex twice.
  if (taken && rebuild) rebuild();
  return taken;
}

void TrayState::set_ended(accessibility::WindowInfo session) {
  std::lock_guard lock(mutex_);
  ended_ = std::move(session);
}

std::optional<accessibility::WindowInfo> TrayState::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<accessibility::WindowInfo> TrayState::take_ended() {
  std::lock_guard lock(mutex_);
  std::optional<accessibility::WindowInfo> taken;
  taken.swap(ended_);
  return taken;
}

}  // namespace tess::tray
