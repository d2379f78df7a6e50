#pragma once
// The learner's local time of day, from the operating system's time zone.

#include <cstdint>

namespace tess::config {

// The local hour (0..23) of an epoch-ms time; the UTC hour when the time cannot be converted.
int local_hour(std::int64_t epoch_ms);

}  // namespace tess::config
