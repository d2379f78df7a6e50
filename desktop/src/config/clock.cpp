#include "config/clock.hpp"

#include <chrono>

namespace tess::config {

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  // duration_cast truncates: the sub-millisecond rest is dropped, never rounded up.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace tess::config
