// The pool of a store's connections, and the statements, rows and transactions of one connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/quick_options.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tess::database {
namespace {

using test_support::quick_options;
using test_support::TempDir;

// ---------------------------------------------------------------------------------------------
// Pool

TEST(DatabasePool, EveryConnectionIsSetUp) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick_options(3));
  ASSERT_TRUE(db.has_value());
  // The connections are kept until the end of the test. Given back inside the loop, one and the
  // same connection could be checked three times. SQLite keeps the foreign key setting per
  // connection, so one correct connection says nothing about the others.
  std::vector<PooledConnection> held;
  for (int i = 0; i < 3; ++i) {
    auto c = db->conn();
    ASSERT_THAT(c, IsOk());
    EXPECT_EQ((*c)->query_row("PRAGMA foreign_keys", column<int>).value(), 1);
    // The busy time-out is the store's own handler (tests/database/write_gate_test.cpp).
    EXPECT_EQ((*c)->query_row("PRAGMA synchronous", column<int>).value(), 1);  // NORMAL
    held.push_back(std::move(*c));
  }
  // Foreign keys are enforced: removing a session takes its snapshots along.
  auto& c = *held[0];
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 0, 0);"
      "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) "
      "VALUES ('p1', 's1', 't', 'h', 0, 0);"
      "DELETE FROM sessions WHERE id = 's1';"));
  EXPECT_EQ(c.query_row("SELECT COUNT(*) FROM paragraph_snapshots", column<int>).value(), 0);
  // No session has the id 'none', so the insert itself must fail, with SQLite's own message as the
  // error text.
  auto orphan = c.execute(
      "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) "
      "VALUES ('p2', 'none', 't', 'h', 0, 0)");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error(), AppError::database("FOREIGN KEY constraint failed"));
}

TEST(DatabasePool, SizeFollowsTheProcessorCount) {
  // Zero is what the standard library reports when the processor count is unknown. It is raised to
  // 2 like a count of 1, while 8 passes through unchanged.
  EXPECT_EQ(pool_size_for(0), 2u);
  EXPECT_EQ(pool_size_for(1), 2u);
  EXPECT_EQ(pool_size_for(2), 2u);
  EXPECT_EQ(pool_size_for(8), 8u);
  TempDir tmp;
  // The pool size is left unset here, so the default derived from the processor count applies.
  DatabaseOptions o;
  o.connection_timeout = std::chrono::milliseconds(500);
  auto db = Database::open(tmp.path(), o);
  ASSERT_TRUE(db.has_value());
  const std::size_t expected = std::max(2u, std::thread::hardware_concurrency());
  EXPECT_EQ(db->pool().max_size(), expected);
  // The pool is already full right after opening, before any connection has been asked for.
  EXPECT_EQ(db->pool().open_count(), expected);
}

// With both connections out, a third request first runs into the time-out, then succeeds once one
// is given back during the wait.
TEST(DatabasePool, ExhaustedPoolTimesOut) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick_options(2));
  ASSERT_TRUE(db.has_value());
  auto a = db->conn();
  auto b = db->conn();
  ASSERT_TRUE(a && b);
  auto c = db->conn();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), AppError::database("timed out waiting for connection"));

  // A waiter gets the connection given back meanwhile (so a full pool is waited on, not refused).
  std::thread giver([&] {
    // The delay has to stay well below the pool's time-out, or the request below would give up
    // before the connection returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Moving into a local hands over ownership, and the connection goes back to the pool when that
    // local is destroyed at the end of the lambda.
    auto released = std::move(*a);
  });
  auto d = db->conn();
  // The thread uses a by reference, so it must end before a goes out of scope.
  giver.join();
  EXPECT_TRUE(d.has_value());

  // Assigning over a held connection gives it back first.
  d = std::move(b);
  // The connection d held before the assignment is the one free now; d itself holds the one from
  // b. If the assignment had not released it, this request would time out.
  auto e = db->conn();
  EXPECT_TRUE(e.has_value());
}

// Six threads make 40 inserts each over two connections, so they keep waiting for each other. All
// 240 transactions must still succeed.
TEST(DatabasePool, ThreadsShareThePool) {
  TempDir tmp;
  DatabaseOptions o;
  o.pool_size = 2;
  auto db = Database::open(tmp.path(), o);
  ASSERT_TRUE(db.has_value());
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread works on its own copy of the database object. The copies reach the same store,
    // since the count at the end is read through the original.
    threads.emplace_back([&, t, copy = *db] {
      for (int i = 0; i < kEach; ++i) {
        auto n = copy.transaction([&](Connection& c) -> Status {
          // Thread and step number form the key, such as "3:17", so no two inserts collide on it.
          auto r = c.execute("INSERT INTO app_meta (key, value) VALUES (?, ?)",
                             std::to_string(t) + ":" + std::to_string(i), i);
          if (!r) return fail(r.error());
          return {};
        });
        if (!n) ++failures;
      }
    });
  }
  // The failure count and the rows are final only once every thread has ended.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(db->query_row("SELECT COUNT(*) FROM app_meta", column<int>).value(), kThreads * kEach);
  EXPECT_EQ(db->pool().open_count(), 2u);
}

// A pool that cannot open a connection fails to build, and the error carries the cause after the
// time-out text. In an exhausted pool, where nothing failed to open, the same text stands alone.
TEST(DatabasePool, FailedConnectionAttemptsAreNamedInTheTimeout) {
  int attempts = 0;
  PoolOptions o;
  o.max_size = 2;
  o.connection_timeout = std::chrono::milliseconds(100);
  auto pool = Pool::build(
      [&]() -> Result<Connection> {
        ++attempts;
        return fail(AppError::database("unable to open database file"));
      },
      o);
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error(), AppError::database("timed out waiting for connection: unable to open database file"));
  EXPECT_GT(attempts, 1);  // retried until the time-out
}

TEST(DatabasePool, ConnectionLeftInATransactionIsRolledBackWhenReturned) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick_options(2));
  ASSERT_TRUE(db.has_value());
  {
    auto c = db->conn();
    ASSERT_TRUE(c.has_value());
    // BEGIN IMMEDIATE takes the write lock at once. The block then ends without a commit, so the
    // connection returns with its transaction open and would otherwise keep other writers out.
    ASSERT_TRUE((*c)->execute_batch("BEGIN IMMEDIATE; INSERT INTO app_meta VALUES ('k', 'v');"));
  }
  for (int i = 0; i < 2; ++i) {
    auto c = db->conn();
    ASSERT_TRUE(c.has_value());
    // Autocommit is on only when no transaction is open. The zero count below shows that the
    // insert was undone, not committed.
    EXPECT_TRUE((*c)->autocommit());
    EXPECT_EQ((*c)->query_row("SELECT COUNT(*) FROM app_meta", column<int>).value(), 0);
  }
}

// The factory counts its calls: two while the pool is built, then two more when a maintenance pass
// replaces both idle connections.
TEST(DatabasePool, MaintenanceReplacesExpiredConnections) {
  TempDir tmp;
  const auto path = tmp.path() / "x.sqlite";
  int opened = 0;
  PoolOptions o;
  o.max_size = 2;
  o.idle_timeout = std::chrono::milliseconds(20);
  o.maintenance_interval = std::chrono::milliseconds(0);  // passes run by hand below
  auto pool = Pool::build(
      [&] {
        ++opened;
        return open_pooled_connection(path);
      },
      o);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(opened, 2);
  // Twice the idle time-out, so both connections have expired by the time of the pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  (*pool)->maintain();
  EXPECT_EQ(opened, 4);
  // Expired connections are replaced and not just closed, so the pool is back at its full size
  // with both free.
  EXPECT_EQ((*pool)->open_count(), 2u);
  EXPECT_EQ((*pool)->idle_count(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Statements, rows and transactions

TEST(DatabaseStatements, RowsMapWithTypeChecks) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick_options());
  ASSERT_TRUE(db.has_value());
  // An empty optional is bound as NULL, a filled one as its value.
  ASSERT_TRUE(db->execute("INSERT INTO app_meta (key, value) VALUES (?, ?)", "k1", std::nullopt));
  ASSERT_TRUE(db->execute("INSERT INTO app_meta (key, value) VALUES (?, ?)", std::string("k2"),
                          std::optional<std::string>("v2")));

  // NULL is not turned into an empty string: a plain string column fails with the column's index
  // and name, and a caller that expects NULL has to ask for an optional.
  auto none = db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "k1");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), AppError::database("Invalid column type Null at index: 0, name: value"));
  EXPECT_EQ(db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::optional<std::string>>, "k1").value(),
            std::nullopt);
  EXPECT_EQ(db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "k2").value(), "v2");

  // A missing row is a not-found error from query_row but an empty result from query_optional. An
  // empty optional from query_row, as for k1 above, means that the row exists and holds NULL.
  auto missing = db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::not_found());
  EXPECT_EQ(db->query_optional("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "nope").value(),
            std::nullopt);

  // Text is not converted to a number, the mismatch is reported instead.
  auto wrong = db->query_row("SELECT key FROM app_meta WHERE key = ?", column<std::int64_t>, "k2");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), AppError::database("Invalid column type Text at index: 0, name: key"));

  // A placeholder without a value is an error, where plain SQLite would treat it as NULL.
  auto count = db->execute("DELETE FROM app_meta WHERE key = ?");
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error(), AppError::database("Wrong number of parameters passed to query. Got 0, needed 1"));

  // Text that looks like SQL stays a value.
  ASSERT_TRUE(db->execute("INSERT INTO app_meta (key, value) VALUES (?, ?)", "k3", "x'); DROP TABLE notes; --"));
  EXPECT_EQ(db->query_row("SELECT value FROM app_meta WHERE key = 'k3'", column<std::string>).value(),
            "x'); DROP TABLE notes; --");
  EXPECT_EQ(db->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes'", column<int>).value(), 1);
}

TEST(DatabaseStatements, CacheKeepsSixteenStatements) {
  TempDir tmp;
  auto conn = open_pooled_connection(tmp.path() / "x.sqlite");
  ASSERT_TRUE(conn.has_value());
  // The twenty texts differ, so each needs a statement of its own, and four of them must have been
  // dropped by the end.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(conn->query_row("SELECT " + std::to_string(i), column<int>).has_value());
  }
  EXPECT_EQ(conn->cached_statements(), 16u);
  // The most recent ones are kept and reused.
  ASSERT_TRUE(conn->query_row("SELECT 19", column<int>).has_value());
  EXPECT_EQ(conn->cached_statements(), 16u);
}

TEST(DatabaseStatements, ABorrowedStatementGoesBackToAConnectionThatMoved) {
  TempDir tmp;
  auto opened = open_pooled_connection(tmp.path() / "x.sqlite");
  ASSERT_TRUE(opened.has_value());
  // Declared outside the block so that the connection is still alive when the borrowed statement
  // goes back.
  std::optional<Connection> moved;
  {
    auto stmt = opened->prepare_cached("SELECT 7");
    ASSERT_TRUE(stmt.has_value());
    moved.emplace(std::move(*opened));  // e.g. the pool re-seats its connection while one is borrowed
    // The statement still runs although the object it was borrowed from has been moved away.
    ASSERT_TRUE((*stmt)->step().has_value());
  }  // the statement goes back here
  EXPECT_EQ(moved->cached_statements(), 1u);
  EXPECT_EQ(moved->query_row("SELECT 7", column<int>).value(), 7);
  // The same text took the statement from the cache and put it back, so the count did not grow.
  EXPECT_EQ(moved->cached_statements(), 1u);
}

TEST(DatabaseStatements, TransactionCommitsOrRollsBack) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick_options());
  ASSERT_TRUE(db.has_value());
  // The callback's value comes back as the transaction's result, and the commit happens because it
  // returned no error.
  auto ok = db->transaction([](Connection& c) -> Result<int> {
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('a', '1')"); !n) return fail(n.error());
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('b', '2')"); !n) return fail(n.error());
    return 2;
  });
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 2);

  // The first insert succeeds and the second repeats the key 'a'. The returned error undoes both
  // and reaches the caller unchanged.
  auto bad = db->transaction([](Connection& c) -> Status {
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('c', '3')"); !n) return fail(n.error());
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('a', 'again')"); !n) return fail(n.error());
    return {};
  });
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), AppError::database("UNIQUE constraint failed: app_meta.key"));
  // Only 'a' and 'b' remain; a count of 3 would mean that 'c' had outlived the rollback.
  EXPECT_EQ(db->query_row("SELECT COUNT(*) FROM app_meta", column<int>).value(), 2);
}

}  // namespace
}  // namespace tess::database
