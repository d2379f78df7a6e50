#pragma once
// How long the learner has made no input (keyboard or pointer), for pacing background reads.

#include <cstdint>
#include <mutex>
#include <optional>

namespace tess::platform::idle {

class IdleTime {
 public:
  virtual ~IdleTime() = default;
  // Milliseconds since the last keyboard or pointer input; absent when it cannot be told.
  virtual std::optional<std::uint64_t> idle_ms() = 0;
};

// An idle time set by the test; absent until set.
class ScriptedIdleTime final : public IdleTime {
 public:
  std::optional<std::uint64_t> idle_ms() override;
  void set(std::optional<std::uint64_t> ms);

 private:
  std::mutex mutex_;
  std::optional<std::uint64_t> ms_;
};

}  // namespace tess::platform::idle
