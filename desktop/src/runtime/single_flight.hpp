#pragma once
// One run at a time of work that several callers may ask for at once. A caller that asks while a
// run for the same key is under way waits for it and takes its outcome instead of running the
// work again; one that asks while a run for another key is under way waits for that run to end,
// then runs its own. The work runs on the thread of the caller that starts it, without the lock.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tess::runtime {

template <class T>
class SingleFlight {
 public:
  // The outcome of `work`, run now or by the run under way for `key`. An exception of the work
  // reaches every caller that took its outcome.
  T run(std::string_view key, const std::function<T()>& work) {
    std::unique_lock lock(mutex_);
    while (current_) {
      const std::shared_ptr<Run> under_way = current_;
      ++waiting_;
      if (under_way->key == key) {
        changed_.wait(lock, [&] { return under_way->done; });
        --waiting_;
        if (under_way->failure) std::rethrow_exception(under_way->failure);
        return *under_way->outcome;
      }
      changed_.wait(lock, [&] { return under_way->done; });
      --waiting_;
    }
    const auto mine = std::make_shared<Run>();
    mine->key = std::string(key);
    current_ = mine;
    lock.unlock();

    std::optional<T> outcome;
    std::exception_ptr failure;
    try {
      outcome.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }

    lock.lock();
    mine->outcome = outcome;
    mine->failure = failure;
    mine->done = true;
    current_.reset();
    changed_.notify_all();
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    return std::move(*outcome);
  }

  // How many callers wait now, for a run of their own key or of another.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  struct Run {
    std::string key;
    bool done = false;
    std::optional<T> outcome;
    std::exception_ptr failure;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Run> current_;
  std::size_t waiting_ = 0;
};

}  // namespace tess::runtime
