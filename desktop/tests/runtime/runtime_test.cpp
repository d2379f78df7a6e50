// The runtime: virtual time for loops, the periodic loop's pacing, and the pools.

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "telemetry/log.hpp"

namespace tess::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ManualTimer, RunsDueTasksInOrderIncludingOnesTheyScheduled) {
  ManualTimer timer;
  std::vector<std::string> order;
  timer.after(seconds(2), [&] { order.push_back("b"); });
  timer.after(seconds(1), [&] {
    order.push_back("a");
    timer.after(milliseconds(500), [&] { order.push_back("a+0.5"); });
  });
  // Due at 1.2 s, inside the advance below, so only the cancel keeps it from running.
  auto cancelled = timer.after(milliseconds(1200), [&] { order.push_back("never"); });
  cancelled.cancel();
  timer.after(seconds(3), [&] { order.push_back("c"); });

  // A single advance passes 1 s, 1.5 s and 2 s. The nested task's 500 ms count from the virtual
  // time of the task that made it: due at 1.5 s, it comes before "b", where counting from 2.999 s
  // would leave it pending.
  timer.advance(milliseconds(2999));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a+0.5", "b"}));
  EXPECT_EQ(timer.pending(), 1u);
  EXPECT_EQ(timer.next_due_in(), milliseconds(1));
  timer.advance(milliseconds(1));
  EXPECT_EQ(order.back(), "c");
  EXPECT_EQ(timer.now(), seconds(3));
}

TEST(PeriodicLoop, FirstPassAfterTheDelayThenPeriodAfterEachPass) {
  ManualTimer timer;
  std::vector<Duration> at;
  auto loop = PeriodicLoop::start(timer, seconds(5), seconds(30), [&] {
    at.push_back(timer.now());
    timer.after(seconds(0), [] {});  // a pass may schedule its own work
  });
  timer.advance(milliseconds(4999));
  EXPECT_TRUE(at.empty());
  timer.advance(milliseconds(1));
  ASSERT_EQ(at.size(), 1u);
  timer.advance(seconds(29));
  EXPECT_EQ(at.size(), 1u);
  timer.advance(seconds(1));
  // One long step holds two passes, at 65 s and 95 s: each is recorded at its own due time, not at
  // the end of the step.
  timer.advance(seconds(60));
  EXPECT_EQ(at, (std::vector<Duration>{seconds(5), seconds(35), seconds(65), seconds(95)}));

  loop->stop();
  timer.advance(seconds(120));
  EXPECT_EQ(at.size(), 4u);
  EXPECT_EQ(loop->passes(), 4u);
}

TEST(PeriodicLoop, AThrowingPassIsLoggedAndTheLoopGoesOn) {
  telemetry::ScopedCapture capture;
  ManualTimer timer;
  int calls = 0;
  auto loop = PeriodicLoop::start(
      timer, seconds(1), seconds(1),
      [&] {
        // Only the pass at 1 s throws; those at 2 s and 3 s still run, hence three calls and one
        // log line.
        if (++calls == 1) throw std::runtime_error("boom");
      },
      {}, "test loop");
  timer.advance(seconds(3));
  EXPECT_EQ(calls, 3);
  auto lines = capture.find("background pass failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].fields["error"], "boom");
  EXPECT_EQ(lines[0].fields["loop"], "test loop");
}

TEST(Runtime, BlockingJobsAndRealTimers) {
  Runtime rt(2, 2);
  EXPECT_EQ(rt.run_blocking([] { return 41 + 1; }).get().value(), 42);
  // The exception does not come out of get(): it arrives as an error value, its text put after a
  // fixed prefix.
  auto failed = rt.run_blocking([]() -> int { throw std::runtime_error("bad read"); }).get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::internal("blocking job failed: bad read"));

  std::promise<void> three;
  std::atomic<int> passes{0};
  auto loop = PeriodicLoop::start(rt.timer(), milliseconds(5), milliseconds(5), [&] {
    // Equality, not >=: the loop may pass again before it is stopped, and a second set_value would
    // throw.
    if (++passes == 3) three.set_value();
  }, rt.blocking());
  EXPECT_EQ(three.get_future().wait_for(test_support::kPatience), std::future_status::ready);
  loop->stop();
  rt.shutdown();
}

}  // namespace
}  // namespace tess::runtime
