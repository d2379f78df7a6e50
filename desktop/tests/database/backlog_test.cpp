/*
 * Checks the backlog's scoring, wording, cool-off and ranking rules as functions of plain numbers,
 * with no store behind them. An age in milliseconds is turned into days for timing_factor, and
 * revisit_score multiplies that factor by a share for investment and a damping for past deferrals;
 * assess returns such a score together with its sentence. Deferrals are chained by passing each
 * returned count to the next call. Time comes from fixed values or a ManualClock, so results don't
 * depend on when the tests run.
 */
#include "database/backlog.hpp"

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/clock.hpp"
#include "database/list_limit.hpp"
#include "database/todays_queries.hpp"

namespace tess::database {
namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kStart = 1'765'000'000'000;  // a UTC instant in virtual time

TEST(BacklogScore, TimingRisesThenHalvesEveryThreeWeeks) {
  // An age of zero or below, as after a clock was set back, scores nothing, however much was read.
  EXPECT_EQ(timing_factor(0.0), 0.0);
  EXPECT_EQ(timing_factor(-3.0), 0.0);
  EXPECT_EQ(revisit_score(0, 4'000, 900'000, 3, 0), 0.0);
  EXPECT_EQ(revisit_score(-kHour, 4'000, 900'000, 3, 0), 0.0);
  // The factor is close to its top of 1 at 2.8 days, the age the investment test below uses as its
  // peak.
  EXPECT_GT(timing_factor(2.8), 0.9995);
  EXPECT_LE(timing_factor(2.8), 1.0);
  // From 21 to 60 days is 39 days, or 39 / 21 = 1.86 halvings: 0.56 x 2^-1.86 is about 0.155, the
  // value expected next.
  EXPECT_NEAR(timing_factor(21.0), 0.56, 0.005);
  EXPECT_NEAR(timing_factor(60.0), 0.155, 0.0005);
  EXPECT_LT(timing_factor(1.0 / 24.0), 0.07);  // a material read an hour ago is not raised at once
}

TEST(BacklogScore, InvestmentFloorAndDamping) {
  // The cast drops any fraction of a millisecond, so t is computed back from the whole number;
  // otherwise the two sides could differ by more than the tolerance of 1e-12.
  const std::int64_t peak = static_cast<std::int64_t>(2.8 * config::kMsPerDay);
  const double t = timing_factor(static_cast<double>(peak) / config::kMsPerDay);
  // Full investment: three sessions (the session part is (sessions - 1) x 0.5), 15 minutes,
  // 4,000 characters; more adds nothing.
  EXPECT_NEAR(revisit_score(peak, 4'000, 900'000, 3, 0), t, 1e-12);
  EXPECT_NEAR(revisit_score(peak, 40'000, 9'000'000, 9, 0), t, 1e-12);
  // Little investment is floored at 0.15.
  EXPECT_NEAR(revisit_score(peak, 400, 0, 1, 0), 0.15 * t, 1e-12);
  // Each part weighs in: 0.2 sessions, 0.35 reading time, 0.45 characters.
  EXPECT_NEAR(revisit_score(peak, 2'000, 450'000, 2, 0), (0.2 * 0.5 + 0.35 * 0.5 + 0.45 * 0.5) * t, 1e-12);
  EXPECT_NEAR(revisit_score(peak, 0, 0, 2, 0), 0.15 * t, 1e-12);  // 0.1 is below the floor
  // Indexed by the number of earlier deferrals. The last two values are equal because damping
  // stops at 0.25: a material set aside often ranks low but does not reach zero.
  const double damping[] = {1.0, 0.7, 0.45, 0.25, 0.25};
  for (std::int64_t n = 0; n < 5; ++n) {
    EXPECT_NEAR(revisit_score(peak, 4'000, 900'000, 3, n), t * damping[n], 1e-12) << n;
  }
}

TEST(BacklogReason, AgeAndReadingTimeTexts) {
  // Units are rounded down and change at fixed ages: hours from one hour, days from 24 hours,
  // weeks from 14 days, months from 60 days. So 59 days is 59 / 7 = 8 whole weeks, and 365 days is
  // 12 months of 30 days. Negative ages read as "just now".
  struct {
    std::int64_t age;
    const char* text;
  } const ages[] = {
      {-5 * kHour, "just now"},
      {kHour - 1000, "just now"},
      {kHour, "1 hour ago"},
      {90 * kMinute, "1 hour ago"},
      {static_cast<std::int64_t>(23.9 * kHour), "23 hours ago"},
      {config::kMsPerDay, "1 day ago"},
      {static_cast<std::int64_t>(13.5 * config::kMsPerDay), "13 days ago"},
      {13 * config::kMsPerDay + 23 * kHour, "13 days ago"},
      {14 * config::kMsPerDay, "2 weeks ago"},
      {59 * config::kMsPerDay, "8 weeks ago"},
      {60 * config::kMsPerDay, "2 months ago"},
      {365 * config::kMsPerDay, "12 months ago"},
  };
  for (const auto& a : ages) EXPECT_EQ(age_text(a.age), a.text) << a.age;

  // Less than two minutes gives no text at all. Above that, minutes are rounded down: 3'900'000 ms
  // is 65 minutes, "1h 5m", while 7'259'999 ms is still 120 whole minutes and so "2 hours",
  // without a minutes part.
  struct {
    std::int64_t read_ms;
    std::optional<std::string> text;
  } const durations[] = {
      {0, std::nullopt},        {119'999, std::nullopt}, {120'000, "2 min"},   {3'599'999, "59 min"},
      {3'600'000, "1 hour"},    {3'900'000, "1h 5m"},    {7'200'000, "2 hours"}, {7'259'999, "2 hours"},
  };
  for (const auto& d : durations) EXPECT_EQ(duration_text(d.read_ms), d.text) << d.read_ms;
  EXPECT_EQ(ago_text(1, "week"), "1 week ago");
  EXPECT_EQ(ago_text(0, "hour"), "0 hours ago");
}

TEST(BacklogReason, Sentences) {
  // Two sessions or more are told by their number, and the reading time is then left out, as with
  // the 5 hours of the first case. A single session names its reading time only if there is a text
  // for it: 119'999 ms falls back to "You read this". The closing sentence is absent, "once" or a
  // number, depending on the deferrals.
  struct {
    std::int64_t sessions, read_ms, age, defers;
    const char* reason;
  } const cases[] = {
      {2, 5 * kHour, 3 * config::kMsPerDay, 0,
       "You came back to this 2 times, last 3 days ago, and none of it is in review yet."},
      {1, 7 * kMinute, 5 * kHour, 1,
       "You spent 7 min on this 5 hours ago and none of it is in review yet. You set it aside once."},
      {1, 30'000, 10 * kMinute, 0, "You read this just now and none of it is in review yet."},
      {1, 2 * kHour, 2 * config::kMsPerDay, 2,
       "You spent 2 hours on this 2 days ago and none of it is in review yet. You've set it aside 2 times."},
      {1, 119'999, config::kMsPerDay, 7,
       "You read this 1 day ago and none of it is in review yet. You've set it aside 7 times."},
  };
  for (const auto& c : cases) EXPECT_EQ(revisit_reason(c.age, c.read_ms, c.sessions, c.defers), c.reason);

  config::ManualClock clock(kStart);
  clock.advance(3 * config::kMsPerDay);
  const auto r = assess(clock.now_ms(), kStart, 4'000, 900'000, 2, 0);
  EXPECT_EQ(r.reason, "You came back to this 2 times, last 3 days ago, and none of it is in review yet.");
  // Two sessions give half of the session part, 0.1, while reading time and characters are full:
  // 0.1 + 0.35 + 0.45 = 0.9 of the timing factor, undamped because nothing was deferred.
  EXPECT_NEAR(r.score, (0.2 * 0.5 + 0.35 + 0.45) * timing_factor(3.0), 1e-12);
}

TEST(BacklogDeferral, CoolOffsGrowThenMuteInVirtualTime) {
  config::ManualClock clock(kStart);
  std::int64_t count = 0;
  const std::int64_t expected_days[] = {1, 3, 7, 21, 21};
  // Each returned count is fed into the next deferral. The clock moves on by only an hour, so a
  // new cool-off starts while the last one still runs, and it must be measured from now, not from
  // the end of the old one.
  for (int n = 0; n < 5; ++n) {
    const auto d = next_deferral(count, clock.now_ms());
    EXPECT_EQ(d.defer_count, n + 1);
    EXPECT_EQ(d.snooze_until, clock.now_ms() + expected_days[n] * config::kMsPerDay) << "deferral " << n + 1;
    EXPECT_EQ(d.muted, n + 1 >= 4);
    count = d.defer_count;
    clock.advance(kHour);
  }
  // Un-muting clears the cool-off; the count stays, so the next deferral mutes again.
  EXPECT_EQ(snooze_after_mute(false, kStart + 21 * config::kMsPerDay), 0);
  // Muting leaves a running cool-off as it was.
  EXPECT_EQ(snooze_after_mute(true, kStart + 21 * config::kMsPerDay), kStart + 21 * config::kMsPerDay);
  EXPECT_TRUE(next_deferral(4, clock.now_ms()).muted);
  // A deferral below four clears a mute set by hand.
  EXPECT_FALSE(next_deferral(1, clock.now_ms()).muted);
}

TEST(BacklogDeferral, NudgeNeverShortensALongerCoolOff) {
  config::ManualClock clock(kStart);
  // Three earlier deferrals make this the fourth.
  const auto deferral = next_deferral(3, clock.now_ms());  // 21 days
  clock.advance(3 * config::kMsPerDay);
  // Three days in, 18 of the 21 days are left, more than a nudge would add, so the later end wins.
  EXPECT_EQ(snooze_after_nudge(deferral.snooze_until, clock.now_ms()), deferral.snooze_until);
  EXPECT_EQ(snooze_after_nudge(0, clock.now_ms()), clock.now_ms() + kNudgeSnoozeMs);
  // Now 23 days have passed and the cool-off is over, so the nudge's own snooze applies, just as
  // it does for 0, which means no cool-off.
  clock.advance(20 * config::kMsPerDay);
  EXPECT_EQ(snooze_after_nudge(deferral.snooze_until, clock.now_ms()), clock.now_ms() + kNudgeSnoozeMs);
}

struct Entry {
  std::string id;
  double score;
};

TEST(BacklogList, RankedHighestFirstStableThenCut) {
  std::vector<Entry> entries = {{"a", 0.2}, {"b", 0.9}, {"c", 0.2}, {"d", 0.0}, {"e", 0.9}, {"f", 0.5}};
  // b and e tie at 0.9 and keep their input order, then comes f. a and c tie at 0.2, and the cut
  // at four keeps a, which came first.
  reference::rank(entries, 4);
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "e", "f", "a"}));

  std::vector<Entry> one = {{"x", 0.1}, {"y", 0.3}};
  reference::rank(one, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, "y");

  // Streamed: the same entries in the same order as sorting the whole stream, for streams with
  // many equal scores, negative zeros and infinities, under limits from none to more than all.
  std::mt19937 rng(7);
  // 0.5 is listed twice, so it is drawn more often. Streams hold up to 39 entries with only a few
  // distinct scores, which makes ties common.
  const double scores[] = {0.0, -0.0, 0.25, 0.5, 0.5, 1.0, std::numeric_limits<double>::infinity(), 0.125};
  for (int round = 0; round < 50; ++round) {
    std::vector<Entry> stream;
    for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i)
      stream.push_back({std::to_string(i), scores[rng() % std::size(scores)]});
    for (std::int64_t limit : {0, 1, 3, 20, 200}) {
      std::vector<Entry> sorted = stream;
      // 0.0 and -0.0 compare equal, so the sign bit decides between them. Entries that are the
      // same in both respects keep their stream order, which is why the sort must be stable.
      std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        // Total order: -0.0 below 0.0.
        return a.score != b.score ? a.score > b.score : (std::signbit(b.score) && !std::signbit(a.score));
      });
      // Without the minimum, a limit above the stream's length would make resize add empty
      // entries.
      sorted.resize(std::min<std::size_t>(sorted.size(), static_cast<std::size_t>(limit)));
      TopRanked<Entry> top(limit);
      for (const auto& e : stream) top.offer(e);
      std::vector<std::string> want, got;
      for (const auto& e : sorted) want.push_back(e.id);
      // take is called on an rvalue, so top is not used again; each limit gets a new one.
      for (const auto& e : std::move(top).take()) got.push_back(e.id);
      EXPECT_EQ(got, want) << "round " << round << ", limit " << limit;
    }
  }

  // A missing limit becomes the default, 20, while a given one is brought into the range 1 to 200;
  // 0 therefore means 1, not the default.
  EXPECT_EQ(database::clamp_limit(std::nullopt, kDefaultListLimit, kMaxListLimit), 20);
  EXPECT_EQ(database::clamp_limit(0, kDefaultListLimit, kMaxListLimit), 1);
  EXPECT_EQ(database::clamp_limit(-4, kDefaultListLimit, kMaxListLimit), 1);
  EXPECT_EQ(database::clamp_limit(500, kDefaultListLimit, kMaxListLimit), 200);
}

}  // namespace
}  // namespace tess::database
