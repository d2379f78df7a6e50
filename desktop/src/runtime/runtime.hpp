#pragma once
// The task runtime of background work: an Asio io_context run by a few worker threads for short
// tasks and timers, and a separate blocking pool for work that waits (platform reads, HTTP
// exchanges, decoding, transcription). Delays go through the `Timer` interface, so a loop's
// periods can be driven in virtual time by a test (`ManualTimer`) without real waiting.

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "error/app_error.hpp"

namespace tess::runtime {

using Duration = std::chrono::milliseconds;
using Task = std::function<void()>;
// Where a task runs; an empty executor runs it in place.
using Executor = std::function<void(Task)>;

// Managed state: where command bodies hand off work that outlives the call (the worker pool in
// the application, in place when empty, as in most tests).
struct TaskSpawner {
  Executor run_on;
  void spawn(Task task) const {
    if (run_on) {
      run_on(std::move(task));
    } else {
      task();
    }
  }
};

// A scheduled call that can be called off before it runs.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A source of delayed calls.
class Timer {
 public:
  virtual ~Timer() = default;
  // Runs `task` once, `delay` from now, unless cancelled first.
  virtual TimerHandle after(Duration delay, Task task) = 0;
};

// Virtual time: nothing runs until the test advances the clock; due tasks then run on the
// advancing thread, in due order (ties in the order they were scheduled), including tasks that
// they schedule themselves within the advanced span.
class ManualTimer final : public Timer {
 public:
  TimerHandle after(Duration delay, Task task) override;
  void advance(Duration by);
  Duration now() const;
  std::size_t pending() const;  // scheduled and not cancelled
  // How far ahead the next pending task is due, if any.
  std::optional<Duration> next_due_in() const;

 private:
  struct Entry {
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  mutable std::mutex mutex_;
  Duration now_{0};
  std::uint64_t seq_ = 0;
  std::map<std::pair<Duration, std::uint64_t>, Entry> queue_;
};

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 2, std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  // Real time on the io_context.
  Timer& timer() { return *timer_; }

  void spawn(Task task);           // on a worker thread
  void spawn_blocking(Task task);  // on the blocking pool
  Executor workers();
  Executor blocking();

  // Runs a blocking job on the blocking pool; a job that throws yields Internal with its text.
  template <class F>
  auto run_blocking(F job) -> std::future<Result<std::invoke_result_t<F>>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<Result<R>>>();
    auto future = promise->get_future();
    spawn_blocking([promise, job = std::move(job)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          promise->set_value(Result<void>{});
        } else {
          promise->set_value(Result<R>(job()));
        }
      } catch (const std::exception& e) {
        promise->set_value(fail(AppError::internal(std::string("blocking job failed: ") + e.what())));
      } catch (...) {
        promise->set_value(fail(AppError::internal("blocking job failed")));
      }
    });
    return future;
  }

  // Stops the workers and the blocking pool and waits for running tasks; pending ones are dropped.
  void shutdown();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> threads_;
  asio::thread_pool blocking_;
  std::unique_ptr<Timer> timer_;
  std::atomic<bool> stopped_{false};
};

// A background loop: the first pass `first` after start, then one pass `period` after the end
// of each pass, so passes never overlap. Passes run on `run_on` (in place when empty). A pass
// that throws is logged at WARN under `name` and the loop goes on.
class PeriodicLoop : public std::enable_shared_from_this<PeriodicLoop> {
 public:
  static std::shared_ptr<PeriodicLoop> start(Timer& timer, Duration first, Duration period, Task pass,
                                             Executor run_on = {}, std::string name = "periodic loop");
  // No pass starts after this; a pass in progress finishes.
  void stop();
  std::size_t passes() const { return passes_.load(); }

 private:
  PeriodicLoop(Timer& timer, Duration period, Task pass, Executor run_on, std::string name);
  void schedule(Duration delay);
  void run_pass();

  Timer& timer_;
  Duration period_;
  Task pass_;
  Executor run_on_;
  std::string name_;
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> passes_{0};
  std::mutex mutex_;
  TimerHandle pending_;
};

}  // namespace tess::runtime
