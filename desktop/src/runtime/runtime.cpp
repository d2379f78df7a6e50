#include "runtime/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "telemetry/log.hpp"

namespace tess::runtime {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::runtime";

class AsioTimer final : public Timer {
 public:
  explicit AsioTimer(asio::io_context& io) : io_(io) {}
  TimerHandle after(Duration delay, Task task) override {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    timer->async_wait([timer, cancelled, task = std::move(task)](const std::error_code& ec) {
      if (ec || cancelled->load()) return;
      task();
    });
    return TimerHandle(cancelled);
  }

 private:
  asio::io_context& io_;
};

}  // namespace

// ---- ManualTimer

TimerHandle ManualTimer::after(Duration delay, Task task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  if (delay < Duration::zero()) delay = Duration::zero();
  queue_.emplace(std::make_pair(now_ + delay, seq_++), Entry{std::move(task), cancelled});
  return TimerHandle(cancelled);
}

void ManualTimer::advance(Duration by) {
  Duration target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  for (;;) {
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      auto it = queue_.begin();
      if (it == queue_.end() || it->first.first > target) break;
      now_ = it->first.first;
      entry = std::move(it->second);
      queue_.erase(it);
    }
    if (!entry.cancelled->load()) entry.task();
  }
  std::lock_guard lock(mutex_);
  now_ = target;
}

Duration ManualTimer::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualTimer::pending() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [k, e] : queue_) n += e.cancelled->load() ? 0 : 1;
  return n;
}

std::optional<Duration> ManualTimer::next_due_in() const {
  std::lock_guard lock(mutex_);
  for (const auto& [k, e] : queue_)
    if (!e.cancelled->load()) return k.first - now_;
  return std::nullopt;
}

// ---- Runtime

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : guard_(asio::make_work_guard(io_)),
      blocking_(blocking_threads == 0 ? 1 : blocking_threads),
      timer_(std::make_unique<AsioTimer>(io_)) {
  if (workers == 0) workers = 1;
  for (std::size_t i = 0; i < workers; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          telemetry::warn(kTarget, "background task failed", {{"error", e.what()}});
        } catch (...) {
          telemetry::warn(kTarget, "background task failed", {{"error", "unknown exception"}});
        }
      }
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_.exchange(true)) return;
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
}

void Runtime::spawn(Task task) { asio::post(io_, std::move(task)); }

void Runtime::spawn_blocking(Task task) {
  asio::post(blocking_, [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      telemetry::warn(kTarget, "blocking job failed", {{"error", e.what()}});
    } catch (...) {
      telemetry::warn(kTarget, "blocking job failed", {{"error", "unknown exception"}});
    }
  });
}

Executor Runtime::workers() {
  return [this](Task t) { spawn(std::move(t)); };
}

Executor Runtime::blocking() {
  return [this](Task t) { spawn_blocking(std::move(t)); };
}

// ---- PeriodicLoop

PeriodicLoop::PeriodicLoop(Timer& timer, Duration period, Task pass, Executor run_on, std::string name)
    : timer_(timer), period_(period), pass_(std::move(pass)), run_on_(std::move(run_on)), name_(std::move(name)) {}

std::shared_ptr<PeriodicLoop> PeriodicLoop::start(Timer& timer, Duration first, Duration period, Task pass,
                                                  Executor run_on, std::string name) {
  std::shared_ptr<PeriodicLoop> loop(
      new PeriodicLoop(timer, period, std::move(pass), std::move(run_on), std::move(name)));
  loop->schedule(first);
  return loop;
}

void PeriodicLoop::stop() {
  stopped_.store(true);
  std::lock_guard lock(mutex_);
  pending_.cancel();
}

void PeriodicLoop::schedule(Duration delay) {
  std::lock_guard lock(mutex_);
  if (stopped_.load()) return;
  std::weak_ptr<PeriodicLoop> weak = weak_from_this();
  pending_ = timer_.after(delay, [weak] {
    auto self = weak.lock();
    if (!self || self->stopped_.load()) return;
    if (self->run_on_) {
      self->run_on_([self] { self->run_pass(); });
    } else {
      self->run_pass();
    }
  });
}

void PeriodicLoop::run_pass() {
  if (stopped_.load()) return;
  try {
    pass_();
  } catch (const std::exception& e) {
    telemetry::warn(kTarget, "background pass failed", {{"loop", name_}, {"error", e.what()}});
  } catch (...) {
    telemetry::warn(kTarget, "background pass failed", {{"loop", name_}, {"error", "unknown exception"}});
  }
  passes_.fetch_add(1);
  schedule(period_);
}

}  // namespace tess::runtime
