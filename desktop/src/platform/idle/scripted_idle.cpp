/*
 * Keeps one settable idle time, with the same mutex around its write and its read.
 */
#include "platform/idle/idle.hpp"

namespace tess::platform::idle {

std::optional<std::uint64_t> ScriptedIdleTime::idle_ms() {
  std::lock_guard lock(mutex_);
  return ms_;
}

void ScriptedIdleTime::set(std::optional<std::uint64_t> ms) {
  std::lock_guard lock(mutex_);
  ms_ = ms;
}

}  // namespace tess::platform::idle
