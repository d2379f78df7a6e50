#pragma once
// A notice for work that may run long: once armed, it runs its callback on a helper thread if the
// work is still going after a deadline, and never once the work is done. A deadline of zero runs
// it at once, as it is armed. Used to tell the learner that the store's schema update on a large
// library keeps the program from opening for a moment.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tess::database {

class LateNotice {
 public:
  LateNotice(std::function<void()> notice, std::chrono::milliseconds after);
  // Ends the wait (as done() does) and joins the helper thread.
  ~LateNotice();
  LateNotice(const LateNotice&) = delete;
  LateNotice& operator=(const LateNotice&) = delete;

  // The work has begun; a second arming does nothing.
  void arm();
  // The work is over: the notice is not given any more.
  void done();

 private:
  std::function<void()> notice_;
  std::chrono::milliseconds after_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool done_ = false;
  std::thread waiter_;
};

}  // namespace tess::database
