/*
 * Keeps the pending prompt and the ended session in separate slots under one mutex; setting
 * overwrites a slot, reading copies it and taking empties it.
 */
#include "windows/tray_state.hpp"

namespace tess::windows {

void TrayState::set_rebuild(std::function<void()> rebuild) {
  std::lock_guard lock(mutex_);
  rebuild_ = std::move(rebuild);
}

void TrayState::set_pending_prompt(capture::accessibility::WindowInfo window) {
  std::lock_guard lock(mutex_);
  pending_prompt_ = std::move(window);
}

std::optional<capture::accessibility::WindowInfo> TrayState::pending_prompt() const {
  std::lock_guard lock(mutex_);
  return pending_prompt_;
}

std::optional<capture::accessibility::WindowInfo> TrayState::take_pending_prompt() {
  std::optional<capture::accessibility::WindowInfo> taken;
  std::function<void()> rebuild;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_prompt_);
    // The hook is copied so it can run after the lock is released; std::mutex is not recursive, so
    // a rebuild calling pending_prompt() under it would deadlock.
    rebuild = rebuild_;
  }
  if (taken && rebuild) rebuild();
  return taken;
}

void TrayState::set_ended(capture::accessibility::WindowInfo session) {
  std::lock_guard lock(mutex_);
  ended_ = std::move(session);
}

std::optional<capture::accessibility::WindowInfo> TrayState::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<capture::accessibility::WindowInfo> TrayState::take_ended() {
  std::lock_guard lock(mutex_);
  std::optional<capture::accessibility::WindowInfo> taken;
  // Swapping with an empty optional clears the slot; a plain move would leave it holding a
  // moved-from value.
  taken.swap(ended_);
  return taken;
}

}  // namespace tess::windows
