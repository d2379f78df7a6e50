// The notice for a long schema update: given once the work outlasts its deadline, never when the
// work ends first or never starts.

#include "database/late_notice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.hpp"

namespace tess::database {
namespace {

using std::chrono::milliseconds;

TEST(LateNotice, GivenOnlyWhenTheWorkOutlastsItsDeadline) {
  std::atomic<int> given{0};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  auto notice = [&] {
    on_caller = std::this_thread::get_id() == caller;
    ++given;
  };

  // Armed (twice) and never done: given once, after the deadline, off the caller's thread.
  {
    LateNotice n(notice, milliseconds(20));
    n.arm();
    n.arm();
    EXPECT_TRUE(test_support::eventually([&] { return given.load() == 1; }));
  }
  EXPECT_EQ(given.load(), 1);
  EXPECT_FALSE(on_caller.load());

  // Done first: never given, and ending it does not wait out the deadline.
  given = 0;
  {
    LateNotice n(notice, std::chrono::hours(1));
    n.arm();
    n.done();
  }
  EXPECT_EQ(given.load(), 0);

  // Never armed: nothing to tell, whatever the deadline.
  { LateNotice n(notice, milliseconds(0)); }
  EXPECT_EQ(given.load(), 0);

  // A deadline of zero: told as the work starts.
  {
    LateNotice n(notice, milliseconds(0));
    n.arm();
    EXPECT_EQ(given.load(), 1);
  }
  EXPECT_TRUE(on_caller.load());
}

}  // namespace
}  // namespace tess::database
