#include "config/local_time.hpp"

#include <ctime>

namespace tess::config {

int local_hour(std::int64_t epoch_ms) {
  // Floor division, so a time before 1970 still lands in the right second.
  std::int64_t seconds = epoch_ms / 1000;
  if (epoch_ms % 1000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) != nullptr) return local.tm_hour;
  const std::int64_t in_day = ((seconds % 86'400) + 86'400) % 86'400;
  return static_cast<int>(in_day / 3'600);
}

}  // namespace tess::config
