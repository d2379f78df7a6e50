#pragma once
// Wall-clock time in Unix epoch milliseconds: the only clock of stored data.

#include <atomic>
#include <cstdint>

namespace tess::config {

inline constexpr std::int64_t kMsPerDay = 86'400'000;

// The current wall-clock time; 0 when the system clock is before 1970.
std::int64_t now_ms();

// The UTC day number of an epoch-ms time (rounded down, also for negative times).
constexpr std::int64_t utc_day(std::int64_t ms) {
  return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
}

// An injectable clock, so that periods, debounces and day boundaries can be tested in virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return tess::config::now_ms(); }
};

// The process's system clock.
const Clock& system_clock();

// A clock that only moves when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 0) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace tess::config
