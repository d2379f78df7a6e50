// The streak's activity days found by seeking day by day are exactly the days of the union of
// the two scans, including times on day boundaries, before 1970 (the store's day of a time is the
// quotient rounded towards zero), tombstones and times stored as reals.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "database/learning_store.hpp"
#include "support/store_fixture.hpp"
#include "todays_queries.hpp"

namespace tess::database::days_test {
namespace {

class ActivityDays : public test_support::StoreTest {};

TEST_F(ActivityDays, SameDaysAsTheUnionOfScans) {
  std::mt19937_64 rng(5);
  const std::int64_t day = config::kMsPerDay;
  auto pick_time = [&]() -> std::string {
    const std::int64_t d = std::uniform_int_distribution<std::int64_t>(-40, 40)(rng);
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
      case 0: return std::to_string(d * day);           // on a boundary
      case 1: return std::to_string(d * day - 1);       // just before one
      case 2: return std::to_string(d * day + 1);       // just after one
      case 3: return std::to_string(d * day) + ".5";    // a real
      default: return std::to_string(d * day + std::uniform_int_distribution<std::int64_t>(0, day - 1)(rng));
    }
  };
  sql("INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('c', 'q', 'a', 0, 0, 0)");
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 60; ++i) {
      const std::string n = std::to_string(round * 100 + i);
      const char* deleted = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? "1" : "0";
      if (i % 2 == 0) {
        sql("INSERT INTO sessions (id, started_at, updated_at, deleted) VALUES ('s" + n + "', " + pick_time() +
            ", 0, " + deleted + ")");
      } else {
        sql("INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at, deleted) VALUES ('r" + n +
            "', 'c', 3, " + pick_time() + ", 0, " + deleted + ")");
      }
    }
    auto c = db().conn();
    ASSERT_TRUE(c.has_value());
    auto seeks = activity_days(**c);
    ASSERT_TRUE(seeks.has_value()) << seeks.error().debug();
    EXPECT_EQ(*seeks, reference::activity_days(**c)) << "round " << round;
    EXPECT_FALSE(seeks->empty());
  }
  // And the extremes of the 64-bit range.
  sql("INSERT INTO sessions (id, started_at, updated_at) VALUES ('max', 9223372036854775807, 0), "
      "('min', -9223372036854775808, 0)");
  auto c = db().conn();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(activity_days(**c).value(), reference::activity_days(**c));
}

}  // namespace
}  // namespace tess::database::days_test
