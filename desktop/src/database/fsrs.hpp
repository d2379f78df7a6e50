#pragma once
// FSRS-6 review scheduling: the learner's parameters with their bounds, the review update of a
// card's memory state, intervals and retrievability. Pure functions; the stores load and save.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace tess::database {

inline constexpr std::size_t kWeightCount = 21;
using Weights = std::array<double, kWeightCount>;

// The FSRS-6 default weights w0..w20, used until a fit for this learner is installed.
inline constexpr Weights FSRS6_DEFAULT_WEIGHTS = {
    0.2172, 1.1771, 3.2602, 16.1507, 7.0114, 0.57,   2.0966, 0.0069, 1.5261, 0.112, 1.0178,
    1.849,  0.1133, 0.3127, 2.2934,  0.2191, 3.0004, 0.7536, 0.3332, 0.1437, 0.2,
};

inline constexpr double kDefaultDesiredRetention = 0.9;
inline constexpr double kMinDesiredRetention = 0.70;
inline constexpr double kMaxDesiredRetention = 0.97;
inline constexpr double kMinStability = 0.001;  // days
inline constexpr double kMaxStability = 36'500.0;
inline constexpr double kMinDifficulty = 1.0;
inline constexpr double kMaxDifficulty = 10.0;
inline constexpr std::int64_t kMinIntervalDays = 1;
inline constexpr std::int64_t kMaxIntervalDays = 3'650;

// A new card's memory state.
inline constexpr double kNewCardEase = 2.5;
inline constexpr double kNewCardStability = 1.0;
inline constexpr double kNewCardDifficulty = 5.0;

// What the scheduler uses: 21 weights (already bounded) and the desired retention.
struct FsrsParams {
  Weights weights = FSRS6_DEFAULT_WEIGHTS;
  double desired_retention = kDefaultDesiredRetention;
  friend bool operator==(const FsrsParams&, const FsrsParams&) = default;
};

enum class Rating : int { Again = 1, Hard = 2, Good = 3, Easy = 4 };

// A rating from its number; anything outside 1..4 is InvalidInput
// "rating must be 1..=4 (Again/Hard/Good/Easy)".
Result<Rating> rating_from(std::int64_t value);

// min(max(x, lo), hi), where min and max ignore a NaN operand: a NaN comes out as `lo`, so the
// result is always within the bounds.
double clamp(double x, double lo, double hi);

double clamp_retention(double retention);

// Fitted weights as they are used: w0..w3 to 0.001..100, w7 and w15 to 0..1, w16 to 1..6 and
// w20 to 0.1..0.9; the others unchanged.
Weights bounded(const Weights& weights);

// The parameters from the stored parameter row: the stored weights (bounded) only when a fit is
// installed (`fitted_at` set) and they are exactly 21 finite numbers, else the defaults; the
// retention held to 0.70..0.97. Without a live row, use FsrsParams{}.
FsrsParams params_from_row(std::optional<std::int64_t> fitted_at, std::span<const double> weights,
                           double desired_retention);

// A fit to install must be exactly 21 finite weights; else InvalidInput
// "expected 21 finite FSRS-6 weights, got N" (N = the count received).
Status check_fit_weights(std::span<const double> weights);

// A retention to store: InvalidInput "retention must be finite" unless finite, then held to
// 0.70..0.97.
Result<double> checked_retention(double retention);

// The stored `weights_json` form: a JSON array of numbers without spaces, each in its shortest
// round-trip form. Weights must be finite (check_fit_weights).
std::string weights_to_json(std::span<const double> weights);
// Reads `weights_json`; anything but a JSON array of numbers gives an empty list.
std::vector<double> weights_from_json(std::string_view text);

// D0(g) = clamp(w4 - e^(w5 (g - 1)) + 1, 1, 10).
double initial_difficulty(const Weights& w, Rating g);

// Whole days elapsed from `last_reviewed_at` to `now_ms`, fractional; a time in the future is 0.
double elapsed_days(std::int64_t last_reviewed_at, std::int64_t now_ms);

// The forgetting curve of one decay (w20): R(t, S) = clamp((1 + factor t / max(S, 0.001))^-decay, 0, 1)
// with factor = 0.9^(-1/decay) - 1, so that R(S, S) = 0.9.
class ForgettingCurve {
 public:
  explicit ForgettingCurve(double decay);
  double decay() const { return decay_; }
  double factor() const { return factor_; }
  // Probability of recall `elapsed` days after a review, for a stability in days.
  double retrievability(double elapsed, double stability) const;
  // The same for a card last reviewed at `last_reviewed_at`, at `now_ms`.
  double retrievability_at(double stability, std::int64_t last_reviewed_at, std::int64_t now_ms) const;
  // The interval in whole days after which retrievability falls to the desired retention
  // (clamped to 0.70..0.97): rounded half away from zero, held to 1..3650; 1 when not finite.
  std::int64_t interval_days(double stability, double desired_retention) const;

 private:
  double decay_;
  double factor_;
};

// A card's stored memory state, as the review update reads it.
struct MemoryState {
  double stability = kNewCardStability;
  double difficulty = kNewCardDifficulty;
  std::int64_t repetitions = 0;
  std::optional<std::int64_t> last_reviewed_at;  // none: never reviewed
};

// What a review writes to the card.
struct ReviewUpdate {
  double stability;
  double difficulty;
  std::int64_t interval_days;
  std::int64_t repetitions;
  std::int64_t due_at;            // now + interval_days days
  std::int64_t last_reviewed_at;  // now
  friend bool operator==(const ReviewUpdate&, const ReviewUpdate&) = default;
};

// The FSRS-6 update of one review with rating `g` at `now_ms`. Stability stays within
// 0.001..36500 and difficulty within 1..10 whatever the stored state.
ReviewUpdate review(const FsrsParams& params, const MemoryState& card, Rating g, std::int64_t now_ms);

}  // namespace tess::database
