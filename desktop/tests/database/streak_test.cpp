#include "database/streak.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace tess::database {
namespace {

// Activity days as the activity-day query yields them: distinct UTC days, newest first.
std::vector<std::int64_t> days_of(std::vector<std::int64_t> times_ms) {
  std::vector<std::int64_t> days;
  for (auto t : times_ms) days.push_back(config::utc_day(t));
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

TEST(Streak, RunsAroundToday) {
  constexpr std::int64_t today = 20'000;
  struct {
    const char* name;
    std::vector<std::int64_t> days;
    Streak expected;
  } const cases[] = {
      {"no activity", {}, {0, 0, false}},
      {"only yesterday", {today - 1}, {1, 1, false}},
      {"only two days ago", {today - 2}, {0, 1, false}},
      {"today, yesterday, gap, three days", {today, today - 1, today - 3, today - 4, today - 5}, {2, 3, true}},
      {"ended the day before yesterday", {today - 2, today - 3, today - 4, today - 9}, {0, 3, false}},
      {"a day later than today", {today + 1, today, today - 1}, {3, 3, true}},
      {"days 1, 2, 3, 6, 7 with today 7", {7, 6, 3, 2, 1}, {2, 3, true}},
  };
  for (const auto& c : cases) {
    const std::int64_t t = std::string_view(c.name).starts_with("days 1") ? 7 : today;
    EXPECT_EQ(summarize(c.days, t), c.expected) << c.name;
  }
}

TEST(Streak, UtcDayBoundariesInVirtualTime) {
  const std::int64_t day = 20'400;
  const std::int64_t midnight = day * config::kMsPerDay;
  // A session that starts at 23:59 UTC counts for that day only, however long it runs; a recall
  // on the same day as a session counts that day once.
  const auto days = days_of({midnight - 60'000, midnight - 3 * config::kMsPerDay / 2, midnight - config::kMsPerDay - 5});
  ASSERT_EQ(days, (std::vector<std::int64_t>{day - 1, day - 2}));

  config::ManualClock clock(midnight - 1);  // still day - 1
  EXPECT_EQ(summarize(days, clock), (Streak{2, 2, true}));
  clock.set(midnight);  // day: yesterday was active, the streak holds
  EXPECT_EQ(summarize(days, clock), (Streak{2, 2, false}));
  clock.advance(config::kMsPerDay - 1);  // last millisecond of day
  EXPECT_EQ(summarize(days, clock), (Streak{2, 2, false}));
  clock.advance(1);  // day + 1: the run has ended, the best remains
  EXPECT_EQ(summarize(days, clock), (Streak{0, 2, false}));
}

}  // namespace
}  // namespace tess::database
