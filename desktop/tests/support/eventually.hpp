#pragma once
// Waiting in tests: for a condition, never for a fixed time. A test polls the state it needs (an
// event, a row, a log line, a window) until it holds; the deadline only ends a wait that will
// never succeed, so it is sized for a loaded two-core machine running the sanitizer build, and a
// right answer costs no more than the time it takes to arrive.

#include <chrono>
#include <thread>

namespace tess::test_support {

// The deadline of a wait for something that should happen soon.
inline constexpr std::chrono::seconds kPatience{60};

// Polls `done` every `every` until it holds or `limit` has passed; its last answer.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = kPatience,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(every);
  }
}

}  // namespace tess::test_support
