/*
 * Turns a rating and a card's stored memory state into the next state and due time. Stored
 * parameters come in through weights_from_json and params_from_row, which fall back to the
 * defaults as a whole rather than mixing fitted and default weights. review then builds a
 * ForgettingCurve from w20, estimates recall at the time of the review, updates difficulty and
 * stability, and asks the same curve for the next interval. Values are clamped on the way in and
 * out, so odd stored numbers still end in a usable schedule. No state is shared between calls.
 */
#include "database/fsrs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/clock.hpp"
#include "json/strict.hpp"

namespace tess::database {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A sum can overflow only in the direction of b, so the sign of b picks the limit to stop at.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kInt64Max : std::numeric_limits<std::int64_t>::min();
  return r;
}

double clamp_stability(double s) { return clamp(s, kMinStability, kMaxStability); }
double clamp_difficulty(double d) { return clamp(d, kMinDifficulty, kMaxDifficulty); }

double rating_value(Rating g) { return static_cast<double>(static_cast<int>(g)); }

}  // namespace

Result<Rating> rating_from(std::int64_t value) {
  // The check has to come before the cast: review uses the rating minus one as an index into the
  // weights.
  if (value < 1 || value > 4) return invalid_input("rating must be 1..=4 (Again/Hard/Good/Easy)");
  return static_cast<Rating>(static_cast<int>(value));
}

// fmax runs first so that a NaN is replaced by lo: clamp(NaN, 1, 10) gives fmax = 1, then fmin =
// 1.
double clamp(double x, double lo, double hi) { return std::fmin(std::fmax(x, lo), hi); }

double clamp_retention(double retention) { return clamp(retention, kMinDesiredRetention, kMaxDesiredRetention); }

// The bounds keep the formulas in review meaningful: w7 stays a mixing share, w15 can only reduce
// growth, w16 can only raise it, and w20 stays clear of zero because the curve divides by it.
Weights bounded(const Weights& weights) {
  Weights w = weights;
  for (std::size_t i = 0; i < 4; ++i) w[i] = clamp(w[i], 0.001, 100.0);
  w[7] = clamp(w[7], 0.0, 1.0);
  w[15] = clamp(w[15], 0.0, 1.0);
  w[16] = clamp(w[16], 1.0, 6.0);
  w[20] = clamp(w[20], 0.1, 0.9);
  return w;
}

FsrsParams params_from_row(std::optional<std::int64_t> fitted_at, std::span<const double> weights,
                           double desired_retention) {
  FsrsParams p;
  // The size test comes before the copy because the target array has exactly kWeightCount slots.
  // The retention is applied below even when the weights are not usable.
  const bool usable = fitted_at.has_value() && weights.size() == kWeightCount &&
                      std::all_of(weights.begin(), weights.end(), [](double v) { return std::isfinite(v); });
  if (usable) {
    Weights w;
    std::copy(weights.begin(), weights.end(), w.begin());
    p.weights = bounded(w);
  }
  p.desired_retention = clamp_retention(desired_retention);
  return p;
}

Status check_fit_weights(std::span<const double> weights) {
  const bool ok = weights.size() == kWeightCount &&
                  std::all_of(weights.begin(), weights.end(), [](double v) { return std::isfinite(v); });
  if (!ok) {
    return invalid_input("expected " + std::to_string(kWeightCount) + " finite FSRS-6 weights, got " +
                         std::to_string(weights.size()));
  }
  return {};
}

Result<double> checked_retention(double retention) {
  if (!std::isfinite(retention)) return invalid_input("retention must be finite");
  return clamp_retention(retention);
}

std::string weights_to_json(std::span<const double> weights) {
  json::Json arr = json::Json::array();
  for (double v : weights) arr.push_back(v);
  return json::dump(arr);
}

std::vector<double> weights_from_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<double> out;
  out.reserve(parsed->size());
  for (const auto& v : *parsed) {
    // One element that is not a number discards the whole list. The empty result then fails the
    // size test in params_from_row, which selects the defaults.
    if (!v.is_number()) return {};
    out.push_back(v.get<double>());
  }
  return out;
}

// A better first rating gives a lower difficulty. With the default weights Again gives 7.0114 - 1
// + 1 = 7.01, and Easy gives 7.0114 - e^1.71 + 1 = 2.48.
double initial_difficulty(const Weights& w, Rating g) {
  return clamp_difficulty(w[4] - std::exp(w[5] * (rating_value(g) - 1.0)) + 1.0);
}

double elapsed_days(std::int64_t last_reviewed_at, std::int64_t now_ms) {
  if (now_ms <= last_reviewed_at) return 0.0;
  std::int64_t diff;
  // now_ms is the larger here, so an overflow can only be upward and the maximum is the right
  // limit.
  if (__builtin_sub_overflow(now_ms, last_reviewed_at, &diff)) diff = kInt64Max;
  return static_cast<double>(diff) / static_cast<double>(config::kMsPerDay);
}

// For a decay of 0.2 the factor is 0.9^-5 - 1, about 0.694. interval_days relies on this same
// factor to invert retrievability.
ForgettingCurve::ForgettingCurve(double decay) : decay_(decay), factor_(std::pow(0.9, -1.0 / decay) - 1.0) {}

double ForgettingCurve::retrievability(double elapsed, double stability) const {
  return clamp(std::pow(1.0 + factor_ * elapsed / std::fmax(stability, kMinStability), -decay_), 0.0, 1.0);
}

double ForgettingCurve::retrievability_at(double stability, std::int64_t last_reviewed_at,
                                          std::int64_t now_ms) const {
  return retrievability(elapsed_days(last_reviewed_at, now_ms), stability);
}

std::int64_t ForgettingCurve::interval_days(double stability, double desired_retention) const {
  const double r = clamp_retention(desired_retention);
  // Solves R(t, S) = r for t. At r = 0.9 the bracket equals factor_, so the interval is the
  // stability itself: 10 days of stability gives 10 days. A higher r gives a shorter interval.
  const double ivl = std::fmax(stability, kMinStability) / factor_ * (std::pow(r, -1.0 / decay_) - 1.0);
  if (!std::isfinite(ivl)) return kMinIntervalDays;
  const double rounded = std::round(ivl);  // halves away from zero
  // Both limits are tested while the value is still a double, since converting one that does not
  // fit in int64 is undefined. A result of 0.4 days rounds to 0 and becomes 1.
  if (rounded <= 0.0) return kMinIntervalDays;
  if (rounded > static_cast<double>(kMaxIntervalDays)) return kMaxIntervalDays;
  return static_cast<std::int64_t>(rounded);
}

ReviewUpdate review(const FsrsParams& params, const MemoryState& card, Rating g, std::int64_t now_ms) {
  const Weights& w = params.weights;
  const ForgettingCurve curve(w[20]);
  const double G = rating_value(g);

  double stability;
  double difficulty;
  // On a first review the stored stability and difficulty are ignored. Good takes w2, 3.2602 by
  // default, which at 0.9 retention means 3 days.
  if (!card.last_reviewed_at) {
    stability = clamp_stability(w[static_cast<std::size_t>(static_cast<int>(g) - 1)]);
    difficulty = initial_difficulty(w, g);
  } else {
    const double S = card.stability;
    const double D = card.difficulty;
    const double t = elapsed_days(*card.last_reviewed_at, now_ms);
    const double R = curve.retrievability(t, S);

    // Good leaves the difficulty unmoved, Again and Hard raise it, Easy lowers it. The factor (10
    // - D) / 9 shrinks the step near 10, and w7 then pulls the result slightly towards the Easy
    // starting value. With the defaults, D = 5 and Again: delta is 4.19, d_lin is 7.33 and the
    // result about 7.30.
    const double delta = -w[6] * (G - 3.0);
    const double d_lin = D + delta * (10.0 - D) / 9.0;
    difficulty = clamp_difficulty(w[7] * initial_difficulty(w, Rating::Easy) + (1.0 - w[7]) * d_lin);

    // Reviews less than a day apart, Again included, use this short-term formula, as does a last
    // review dated in the future. Good and Easy may not lower the stability: with the defaults, S
    // = 10 and Good gives inc = 0.92, which is raised to 1.
    if (t < 1.0) {
      double inc = std::exp(w[17] * (G - 3.0 + w[18])) * std::pow(S, -w[19]);
      if (g == Rating::Good || g == Rating::Easy) inc = std::fmax(inc, 1.0);
      stability = S * inc;
    } else if (g == Rating::Again) {
      const double forget = w[11] * std::pow(D, -w[12]) * (std::pow(S + 1.0, w[13]) - 1.0) *
                            std::exp(w[14] * (1.0 - R));
      // The cap makes a lapse cost something even when the formula gives a large value: with the
      // defaults it is S / 1.285, about 78% of the old stability.
      stability = std::fmin(forget, S / std::exp(w[17] * w[18]));  // fmin: a NaN side yields the other
    } else {
      const double hard = g == Rating::Hard ? w[15] : 1.0;
      const double easy = g == Rating::Easy ? w[16] : 1.0;
      // Growth is larger for easy cards, for low stability and for recall that had faded; at R = 1
      // it is nothing. With the defaults, S = 10, D = 5, t = 10 and Good: R is 0.9, the added term
      // about 2.28, and the new stability about 32.9 days.
      stability = S * (1.0 + std::exp(w[8]) * (11.0 - D) * std::pow(S, -w[9]) *
                                 (std::exp(w[10] * (1.0 - R)) - 1.0) * hard * easy);
    }
    stability = clamp_stability(stability);
  }

  // Uses the new stability, already clamped, so the interval reflects this review.
  const std::int64_t interval = curve.interval_days(stability, params.desired_retention);
  const std::int64_t repetitions =
      g == Rating::Again ? 0 : (card.repetitions == kInt64Max ? kInt64Max : card.repetitions + 1);
  // The interval is at most kMaxIntervalDays, so its product with kMsPerDay stays small; only
  // adding now_ms needs the saturating sum.
  return ReviewUpdate{
      .stability = stability,
      .difficulty = difficulty,
      .interval_days = interval,
      .repetitions = repetitions,
      .due_at = saturating_add(now_ms, interval * config::kMsPerDay),
      .last_reviewed_at = now_ms,
  };
}

}  // namespace tess::database
