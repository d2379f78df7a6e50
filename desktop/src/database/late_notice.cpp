/*
 * Runs the callback on the arming thread when the delay is zero or less, otherwise on a helper
 * thread that done() can wake early.
 */
#include "database/late_notice.hpp"

namespace tess::database {

LateNotice::LateNotice(std::function<void()> notice, std::chrono::milliseconds after)
    : notice_(std::move(notice)), after_(after) {}

LateNotice::~LateNotice() {
  // Must precede the join, which would otherwise sit out the remaining delay.
  done();
  if (waiter_.joinable()) waiter_.join();
}

void LateNotice::arm() {
  {
    std::lock_guard lock(mutex_);
    if (armed_ || done_ || !notice_) return;
    armed_ = true;
  }
  if (after_ <= std::chrono::milliseconds::zero()) {
    notice_();
    return;
  }
  waiter_ = std::thread([this] {
    {
      std::unique_lock lock(mutex_);
      // The predicate also catches a done() that came before the wait began.
      if (wake_.wait_for(lock, after_, [this] { return done_; })) return;
    }
    notice_();
  });
}

void LateNotice::done() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
}

}  // namespace tess::database
