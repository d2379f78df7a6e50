// The store's long write keeps the write lock while other writers of the store wait for it to
// end, where the busy time-out alone would have failed them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "database/database.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tess::database::gate_test {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds, for at most a generous deadline.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class WriteGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseOptions o;
    o.pool_size = 3;
    o.busy_timeout = 1ms;  // a writer that finds the file locked gives up at once
    auto opened = Database::open(tmp_.path(), o);
    ASSERT_THAT(opened, IsOk());
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(db_->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 0, 0)"));
  }
  Result<std::int64_t> write_elsewhere() {
    return db_->execute("UPDATE sessions SET title = 'written' WHERE id = 's'");
  }

  test_support::TempDir tmp_;
  std::optional<Database> db_;
};

TEST_F(WriteGateTest, WritersWaitForTheLongWriteAndThenSucceed) {
  std::atomic<bool> locked{false};
  std::optional<Result<std::int64_t>> other;
  std::thread long_write([&] {
    auto s = db_->long_write([&](Connection& c) -> Status {
      return c.transaction(TxBehavior::Immediate, [&](Connection& t) -> Status {
        if (auto n = t.execute("UPDATE sessions SET app = 'wipe' WHERE id = 's'"); !n) return fail(n.error());
        locked = true;
        // Until the other writer has found the lock and waits for this write to end.
        if (!eventually([&] { return db_->writers_waiting() == 1; })) return fail(AppError::internal("no waiter"));
        return {};
      });
    });
    EXPECT_THAT(s, IsOk());
  });
  ASSERT_TRUE(eventually([&] { return locked.load(); }));
  other = write_elsewhere();
  long_write.join();
  ASSERT_TRUE(other.has_value());
  EXPECT_THAT(*other, IsOk());
  EXPECT_EQ(db_->query_row("SELECT app || ' ' || title FROM sessions", column<std::string>).value(), "wipe written");
  EXPECT_EQ(db_->writers_waiting(), 0u);
}

TEST_F(WriteGateTest, AnyOtherLockKeepsTheBusyTimeOut) {
  auto holder = db_->conn();
  ASSERT_TRUE(holder.has_value());
  ASSERT_THAT((*holder)->execute_batch("BEGIN IMMEDIATE"), IsOk());
  auto other = write_elsewhere();
  ASSERT_THAT((*holder)->execute_batch("ROLLBACK"), IsOk());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), AppError::database("database is locked"));
}

}  // namespace
}  // namespace tess::database::gate_test
