/*
 * Plays the accessibility switch from memory for tests, with one mutex around the state, the
 * pending failure and the counter, so a test may drive it from another thread.
 */
#include "platform/accessibility/accessibility_status.hpp"

namespace tess::platform::accessibility {

AccessibilityState ScriptedAccessibilityStatus::state() {
  std::lock_guard lock(mutex_);
  return state_;
}

std::expected<AccessibilityState, std::string> ScriptedAccessibilityStatus::switch_on() {
  std::lock_guard lock(mutex_);
  ++switches_;
  // The exchange clears the text, so a failure strikes once; the attempt has already been counted.
  if (!failure_.empty()) return std::unexpected(std::exchange(failure_, {}));
  // Unsupported stays Unsupported.
  if (state_ == AccessibilityState::Off) state_ = AccessibilityState::On;
  return state_;
}

void ScriptedAccessibilityStatus::set_state(AccessibilityState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void ScriptedAccessibilityStatus::fail_switch(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

int ScriptedAccessibilityStatus::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

}  // namespace tess::platform::accessibility
