/*
 * Checks the review scheduler and its parameters with fixed instants and worked numbers, without
 * opening a database. A review turns parameters, a card's memory state, a rating and a time into a
 * new state with an interval and a due time, and later cases start from the state that a first
 * review returned. The forgetting curve behind the intervals is also checked alone. The parameter
 * tests show two policies: values loaded from the store are bounded or replaced by defaults, while
 * a new fit or a non-finite retention is refused with an error.
 */
#include "database/fsrs.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "config/clock.hpp"

namespace tess::database {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;  // an arbitrary review instant

// Asserts `actual` rounds to `expected` at the number of decimals the value is quoted with.
void expect_quoted(double actual, double expected, int decimals, const std::string& what) {
  // Four decimals allow a difference of 0.00005, so a quoted 3.2602 accepts about 3.26015 to
  // 3.26025. A NaN result fails too, because a comparison with NaN is false.
  const double half_unit = 0.5 * std::pow(10.0, -decimals);
  EXPECT_LE(std::abs(actual - expected), half_unit) << what << ": " << actual << " vs " << expected;
}

MemoryState new_card() { return MemoryState{}; }

// The state the store holds after the first Good review of a new card at kT0.
MemoryState after_first_good() {
  const auto u = review(FsrsParams{}, new_card(), Rating::Good, kT0);
  // The state is built by position and takes four of the result's values; interval and due time
  // are results for the schedule, not inputs to the next review.
  return MemoryState{u.stability, u.difficulty, u.repetitions, u.last_reviewed_at};
}

// Inputs come first and expected values after them, filled by position. Each quoted number carries
// its own count of decimals because the references differ in precision.
struct ReviewCase {
  const char* name;
  MemoryState card;
  Rating rating;
  std::int64_t now;
  double retention;
  double stability;
  int stability_decimals;
  double difficulty;  // NaN: not quoted
  int difficulty_decimals;
  std::int64_t interval;
  std::int64_t repetitions;
};

TEST(Fsrs, WorkedReviewsWithDefaultWeights) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto first_good = after_first_good();
  const std::int64_t three_days = kT0 + 3 * config::kMsPerDay;
  // Less than a full day after the first review, to cover a repeat on the same day.
  const std::int64_t half_day = kT0 + config::kMsPerDay / 2;
  // At a retention of 0.9 the interval is the stability rounded to whole days: 3.2602 gives 3,
  // 3.5362 gives 4. A stability of 0.2172 would round to 0 and is raised to 1 day. For the same
  // first Good, accepting 0.70 stretches the interval to 23 days and asking for 0.97 cuts it to 1.
  // Again sets the repetitions back to 0; the other ratings add one.
  const ReviewCase cases[] = {
      {"first Again", new_card(), Rating::Again, kT0, 0.9, 0.2172, 4, 7.0114, 4, 1, 0},
      {"first Hard", new_card(), Rating::Hard, kT0, 0.9, 1.1771, 4, 6.2431, 4, 1, 1},
      {"first Good", new_card(), Rating::Good, kT0, 0.9, 3.2602, 4, 4.8846, 4, 3, 1},
      {"first Easy", new_card(), Rating::Easy, kT0, 0.9, 16.1507, 4, 2.4824, 4, 16, 1},
      {"first Good at 0.70", new_card(), Rating::Good, kT0, 0.70, 3.2602, 4, 4.8846, 4, 23, 1},
      {"first Good at 0.97", new_card(), Rating::Good, kT0, 0.97, 3.2602, 4, 4.8846, 4, 1, 1},
      {"Good 3 days later", first_good, Rating::Good, three_days, 0.9, 11.327, 3, 4.8681, 4, 11, 2},
      {"Easy 3 days later", first_good, Rating::Easy, three_days, 0.9, 27.463, 3, nan, 0, 27, 2},
      {"Again 3 days later", first_good, Rating::Again, three_days, 0.9, 1.0988, 4, 7.2349, 4, 1, 0},
      {"Good half a day later", first_good, Rating::Good, half_day, 0.9, 3.5362, 4, nan, 0, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FsrsParams params;
    params.desired_retention = c.retention;
    const auto u = review(params, c.card, c.rating, c.now);
    expect_quoted(u.stability, c.stability, c.stability_decimals, "stability");
    // NaN marks a value without a reference and has to be skipped, since a comparison with it
    // would fail for every result.
    if (!std::isnan(c.difficulty)) expect_quoted(u.difficulty, c.difficulty, c.difficulty_decimals, "difficulty");
    EXPECT_EQ(u.interval_days, c.interval);
    EXPECT_EQ(u.repetitions, c.repetitions);
    EXPECT_EQ(u.last_reviewed_at, c.now);
    // The due time counts from the review, not from an earlier due date: first Good at kT0 is due
    // 3 days, or 259,200,000 ms, later.
    EXPECT_EQ(u.due_at, c.now + c.interval * config::kMsPerDay);
  }
}

TEST(Fsrs, RetrievabilityAlongTheDefaultCurve) {
  const ForgettingCurve curve(FSRS6_DEFAULT_WEIGHTS[20]);
  // The factor scales the curve so that recall is 0.9 when the elapsed time equals the stability;
  // the 5-day point below, at a stability of 5, checks just that.
  expect_quoted(curve.factor(), 0.69351, 5, "factor");
  const auto first_good = after_first_good();
  expect_quoted(curve.retrievability_at(first_good.stability, kT0, kT0 + 3 * config::kMsPerDay), 0.9060, 4, "R after 3 days");

  struct {
    std::int64_t elapsed_ms;
    double expected;
    int decimals;
  } const points[] = {
      {0, 1.0, 12}, {5 * config::kMsPerDay, 0.9, 12}, {10 * config::kMsPerDay, 0.8403, 4},
      {30 * config::kMsPerDay, 0.7202, 4}, {-7 * config::kMsPerDay, 1.0, 12},  // reviewed "in the future": 0 days
  };
  for (const auto& p : points) {
    expect_quoted(curve.retrievability_at(5.0, kT0, kT0 + p.elapsed_ms), p.expected, p.decimals,
                  "after " + std::to_string(p.elapsed_ms) + " ms");
  }
}

TEST(Fsrs, IntervalAndStabilityStayWithinTheirBounds) {
  // Stability is already high and difficulty low, and the review comes after 30,000 days, so an
  // Easy rating pushes the result past the upper limit.
  const MemoryState huge{30'000.0, 1.0, 40, kT0};
  const std::int64_t later = kT0 + 30'000 * config::kMsPerDay;
  const auto u = review(FsrsParams{}, huge, Rating::Easy, later);
  // Exact equality holds because a capped result is the limit itself.
  EXPECT_EQ(u.stability, kMaxStability);
  EXPECT_EQ(u.interval_days, kMaxIntervalDays);
  EXPECT_EQ(u.due_at, later + kMaxIntervalDays * config::kMsPerDay);

  // A state that no review could have produced (e.g. pulled from elsewhere) never yields a
  // non-finite or out-of-range schedule, which the store could not keep.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In turn: negative stability, zero stability with negative difficulty, both values NaN, and a
  // last review one day ahead of kT0.
  const MemoryState corrupt[] = {{-3.0, 5.0, 2, kT0}, {0.0, -2.0, 2, kT0}, {nan, nan, 2, kT0}, {2.0, 5.0, 2, kT0 + config::kMsPerDay}};
  for (const auto& card : corrupt) {
    for (int g = 1; g <= 4; ++g) {
      // Eight hours and nine days cover repeats within a day and after several days. For the last
      // card the eight-hour review falls 16 hours before its recorded last review, so elapsed time
      // is negative.
      for (std::int64_t later : {kT0 + config::kMsPerDay / 3, kT0 + 9 * config::kMsPerDay}) {
        const auto r = review(FsrsParams{}, card, static_cast<Rating>(g), later);
        EXPECT_TRUE(std::isfinite(r.stability) && r.stability >= kMinStability && r.stability <= kMaxStability);
        EXPECT_TRUE(std::isfinite(r.difficulty) && r.difficulty >= kMinDifficulty && r.difficulty <= kMaxDifficulty);
        EXPECT_GE(r.interval_days, kMinIntervalDays);
        EXPECT_LE(r.interval_days, kMaxIntervalDays);
      }
    }
  }
}

TEST(Fsrs, RatingsOutsideOneToFourAreRefused) {
  // The direct neighbours of the range, a negative number and one that does not fit in 32 bits.
  for (std::int64_t bad : {0LL, 5LL, -1LL, 1LL << 40}) {
    const auto r = rating_from(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), AppError::invalid_input("rating must be 1..=4 (Again/Hard/Good/Easy)"));
  }
  EXPECT_EQ(rating_from(1).value(), Rating::Again);
  EXPECT_EQ(rating_from(4).value(), Rating::Easy);
}

TEST(FsrsParams, LoadedWeightsAreFittedAndBoundedOrTheDefaults) {
  Weights fitted = FSRS6_DEFAULT_WEIGHTS;
  fitted[20] = 0.05;
  fitted[16] = 0.5;
  fitted[0] = 0.0;
  fitted[7] = 1.5;
  fitted[15] = -0.2;
  fitted[3] = 250.0;
  fitted[5] = 99.0;  // not bounded

  // The fit time makes the stored weights count. Six altered weights then move to their nearest
  // bound, such as 0.05 up to 0.1 and 250 down to 100, while index 5 passes through unchanged.
  const auto used = params_from_row(kT0, fitted, 0.9);
  EXPECT_EQ(used.weights[20], 0.1);
  EXPECT_EQ(used.weights[16], 1.0);
  EXPECT_EQ(used.weights[0], 0.001);
  EXPECT_EQ(used.weights[7], 1.0);
  EXPECT_EQ(used.weights[15], 0.0);
  EXPECT_EQ(used.weights[3], 100.0);
  EXPECT_EQ(used.weights[5], 99.0);

  // Stored weights count only with a fit installed and 21 finite values.
  auto with_nan = fitted;
  // The value is an infinity, despite the variable's name. One non-finite entry discards the whole
  // set, not just itself.
  with_nan[9] = std::numeric_limits<double>::infinity();
  // One weight short: the set is not padded with the missing default but replaced entirely.
  const std::vector<double> twenty(fitted.begin(), fitted.begin() + 20);
  EXPECT_EQ(params_from_row(std::nullopt, fitted, 0.9).weights, FSRS6_DEFAULT_WEIGHTS);
  EXPECT_EQ(params_from_row(kT0, with_nan, 0.9).weights, FSRS6_DEFAULT_WEIGHTS);
  EXPECT_EQ(params_from_row(kT0, twenty, 0.9).weights, FSRS6_DEFAULT_WEIGHTS);
  EXPECT_EQ(params_from_row(kT0, {}, 0.9).weights, FSRS6_DEFAULT_WEIGHTS);

  // Retention is bounded to 0.70 to 0.97 even when no fit is installed, so 0.5 and 1.2 end at the
  // limits and 0.85 is kept.
  EXPECT_EQ(params_from_row(std::nullopt, {}, 0.5).desired_retention, 0.70);
  EXPECT_EQ(params_from_row(std::nullopt, {}, 1.2).desired_retention, 0.97);
  EXPECT_EQ(params_from_row(std::nullopt, {}, 0.85).desired_retention, 0.85);
  EXPECT_EQ(FsrsParams{}.desired_retention, 0.9);
}

TEST(FsrsParams, FitAndRetentionChecksUseTheirSentences) {
  const std::vector<double> twenty(20, 1.0);
  EXPECT_EQ(check_fit_weights(twenty).error(),
            AppError::invalid_input("expected 21 finite FSRS-6 weights, got 20"));
  std::vector<double> one_nan(21, 1.0);
  one_nan[4] = std::numeric_limits<double>::quiet_NaN();
  // The message gives the length of the list, not the number of finite entries, so a full list
  // with one NaN reads "got 21".
  EXPECT_EQ(check_fit_weights(one_nan).error(),
            AppError::invalid_input("expected 21 finite FSRS-6 weights, got 21"));
  EXPECT_TRUE(check_fit_weights(FSRS6_DEFAULT_WEIGHTS).has_value());

  // Infinity is refused and not lowered to 0.97; bounding applies to finite values such as the 0.5
  // and 1.2 below.
  EXPECT_EQ(checked_retention(std::numeric_limits<double>::infinity()).error(),
            AppError::invalid_input("retention must be finite"));
  EXPECT_EQ(checked_retention(std::numeric_limits<double>::quiet_NaN()).error(),
            AppError::invalid_input("retention must be finite"));
  EXPECT_EQ(checked_retention(0.5).value(), 0.70);
  EXPECT_EQ(checked_retention(1.2).value(), 0.97);
}

TEST(FsrsParams, WeightsJsonRoundTripsAndBadTextReadsEmpty) {
  const std::string stored = weights_to_json(FSRS6_DEFAULT_WEIGHTS);
  EXPECT_EQ(stored.find(' '), std::string::npos);
  EXPECT_TRUE(stored.starts_with("[0.2172,1.1771,3.2602,16.1507,"));
  const auto back = weights_from_json(stored);
  ASSERT_EQ(back.size(), kWeightCount);
  // Compared exactly: the text keeps enough digits for each double to come back unchanged.
  for (std::size_t i = 0; i < kWeightCount; ++i) EXPECT_EQ(back[i], FSRS6_DEFAULT_WEIGHTS[i]);
  EXPECT_EQ(weights_to_json(std::vector<double>{}), "[]");

  EXPECT_EQ(weights_from_json("[1, 2.5, -3e2]"), (std::vector<double>{1.0, 2.5, -300.0}));
  // One bad element or trailing text empties the whole result, so "[1,\"2\"]" does not yield a
  // lone 1. An empty list then leads params_from_row to the default weights.
  for (const char* bad : {"not json", "{\"a\":1}", "[1,\"2\"]", "[1] x", "[[1]]", "", "[1,null]"}) {
    EXPECT_TRUE(weights_from_json(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace tess::database
