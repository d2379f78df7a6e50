#pragma once
// Lets one long write of the store (the wipe of local content) keep the write lock for as long as
// it needs, while every other writer of the same store that finds the file locked meanwhile waits
// for it to end instead of giving up after the busy time-out. Any other lock (another program, a
// write that just runs long) keeps the ordinary time-out.
//
// Every pooled connection answers SQLite's busy callback through `on_busy`; the long write runs
// while a `Hold` of the gate lives, on the thread that took it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tess::database {

class WriteGate {
 public:
  explicit WriteGate(std::chrono::milliseconds busy_timeout) : busy_timeout_(busy_timeout) {}
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  class Hold {
   public:
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class WriteGate;
    explicit Hold(WriteGate* gate) : gate_(gate) {}
    WriteGate* gate_;
  };

  // Marks the calling thread's long write; waits while another thread holds the gate.
  Hold hold();

  // SQLite's busy callback for one connection that found the file locked `count` times in a row
  // (0 the first time): true to try again. While another thread holds the gate it waits for the
  // hold to end; otherwise it sleeps on SQLite's own schedule until the busy time-out is spent.
  bool on_busy(int count);

  // Threads waiting in `on_busy` for a hold to end.
  std::size_t waiting() const;
  std::chrono::milliseconds busy_timeout() const { return busy_timeout_; }

 private:
  void release();

  const std::chrono::milliseconds busy_timeout_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::thread::id> owner_;
  std::size_t waiting_ = 0;
};

}  // namespace tess::database
