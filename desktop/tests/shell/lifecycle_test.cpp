// The shutdown's deadline: a step that hangs never keeps the process alive.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "shell/lifecycle.hpp"

namespace tess::shell::lifecycle {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(1s);
}

TEST(ShutdownDeadline, AShutdownThatHangsEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start_deadline(100ms);
        hang();
      },
      ::testing::ExitedWithCode(1), "");
}

// Once everything is written, closing the windows has a deadline of its own, and a process that
// passes it ends with the outcome of its work.
TEST(ShutdownDeadline, ClosingTheWindowsMovesTheDeadlineAndKeepsTheWorksStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start_deadline(10min);
        windows_closing(100ms, 3);
        hang();
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace tess::shell::lifecycle
