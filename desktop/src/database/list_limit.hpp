#pragma once
// The list commands' limit rule: absent means the command's default; below 1 becomes 1 and above
// the command's maximum becomes the maximum.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tess::database {

constexpr std::int64_t clamp_limit(std::optional<std::int64_t> requested, std::int64_t fallback, std::int64_t max) {
  return std::clamp<std::int64_t>(requested.value_or(fallback), 1, max);
}

}  // namespace tess::database
