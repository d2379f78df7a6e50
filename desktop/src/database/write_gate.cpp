/*
 * Lets one thread at a time own the gate and decides, for each busy callback, whether to try
 * again. The owner's thread id is the shared state, guarded by the mutex. Callbacks on other
 * threads sleep until release clears it and wakes them; with no foreign owner they back off within
 * a time budget.
 */
#include "database/write_gate.hpp"

#include <algorithm>
#include <array>

namespace tess::database {

WriteGate::Hold::~Hold() {
  if (gate_ != nullptr) gate_->release();
}

WriteGate::Hold WriteGate::hold() {
  std::unique_lock lock(mu_);
  // Not reentrant: a thread that already owns the gate would wait for itself.
  cv_.wait(lock, [&] { return !owner_; });
  owner_ = std::this_thread::get_id();
  return Hold(this);
}

void WriteGate::release() {
  {
    std::lock_guard lock(mu_);
    owner_.reset();
  }
  cv_.notify_all();
}

std::size_t WriteGate::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

bool WriteGate::on_busy(int count) {
  {
    std::unique_lock lock(mu_);
    if (owner_ && *owner_ != std::this_thread::get_id()) {
      ++waiting_;
      cv_.wait(lock, [&] { return !owner_ || *owner_ == std::this_thread::get_id(); });
      --waiting_;
      return true;
    }
  }
  // The schedule of SQLite's own busy time-out: short sleeps first, then 100 ms each.
  static constexpr std::array<int, 12> kDelays{1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  // Time slept before each step, the running sum of kDelays: 1+2+5 gives 8 at index 3.
  static constexpr std::array<int, 12> kTotals{0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  long long delay = 0;
  long long prior = 0;
  if (n < kDelays.size()) {
    delay = kDelays[n];
    prior = kTotals[n];
  } else {
    delay = kDelays.back();
    // Past the table each step adds 100 ms: count 12 gives 228 + 100 = 328.
    prior = kTotals.back() + delay * static_cast<long long>(n - (kDelays.size() - 1));
  }
  const long long budget = busy_timeout_.count();
  if (prior + delay > budget) {
    delay = budget - prior;
    if (delay <= 0) return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return true;
}

}  // namespace tess::database
