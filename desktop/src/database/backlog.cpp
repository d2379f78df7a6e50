/*
 * Scores a material for revisiting and words the reason, from plain numbers passed in. assess()
 * derives the age once and feeds it to both revisit_score() and revisit_reason(), so the two
 * cannot disagree. The deferral and nudge functions compute the next snooze time, with additions
 * that stop at the 64-bit limits instead of overflowing.
 */
#include "database/backlog.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "config/clock.hpp"

namespace tess::database {

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kMinuteMs = 60'000;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum overflows only when both operands share a sign, so the sign of b tells which limit was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Subtracting a negative b moves upwards, so the limits swap sides compared with the addition.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

}  // namespace

double timing_factor(double days) {
  if (days <= 0.0) return 0.0;
  // The raw product peaks near 2.8 days at about 0.8899, which the divisor scales to almost 1. At
  // 21 days the warm-up is complete and the result is 0.5 / 0.88996, about 0.56.
  return clamp01(std::exp(-std::numbers::ln2 * days / 21.0) * (1.0 - std::exp(-days / 0.75)) / 0.88996);
}

double defer_damping(std::int64_t defer_count) {
  switch (defer_count) {
    case 0: return 1.0;
    case 1: return 0.7;
    case 2: return 0.45;
    default: return 0.25;
  }
}

double revisit_score(std::int64_t age_ms, std::int64_t captured_chars, std::int64_t read_ms,
                     std::int64_t session_count, std::int64_t defer_count) {
  const double days = static_cast<double>(age_ms) / static_cast<double>(config::kMsPerDay);
  const double timing = timing_factor(days);
  const double damping = defer_damping(defer_count);
  // A first session earns nothing here, a second 0.5, a third or later the full 1. Reading time is
  // full at 15 minutes and text at 4,000 characters.
  const double s = clamp01((static_cast<double>(session_count) - 1.0) * 0.5);
  const double r = clamp01(static_cast<double>(read_ms) / 900'000.0);
  const double c = clamp01(static_cast<double>(captured_chars) / 4'000.0);
  // The weights add up to 1, which keeps the score in range. Two sessions, 450,000 ms and 2,000
  // characters give 0.1 + 0.175 + 0.225 = 0.5.
  const double investment = 0.2 * s + (0.35 * r + 0.45 * c);
  return std::max(investment, 0.15) * timing * damping;
}

std::string ago_text(std::int64_t count, std::string_view unit) {
  if (count == 1) return "1 " + std::string(unit) + " ago";
  return std::to_string(count) + " " + std::string(unit) + "s ago";
}

std::string age_text(std::int64_t age_ms) {
  if (age_ms < kHourMs) return "just now";
  if (age_ms < config::kMsPerDay) return ago_text(age_ms / kHourMs, "hour");
  const std::int64_t days = age_ms / config::kMsPerDay;
  // 13 days stay days, 14 become "2 weeks ago", 59 are "8 weeks ago" and 60 "2 months ago".
  if (days < 14) return ago_text(days, "day");
  if (days < 60) return ago_text(days / 7, "week");
  return ago_text(days / 30, "month");
}

std::optional<std::string> duration_text(std::int64_t read_ms) {
  if (read_ms < 2 * kMinuteMs) return std::nullopt;
  const std::int64_t minutes = read_ms / kMinuteMs;
  if (read_ms < kHourMs) return std::to_string(minutes) + " min";
  const std::int64_t hours = read_ms / kHourMs;
  // 3,900,000 ms is 65 minutes, so 1 hour with 5 left: "1h 5m". Leftover seconds are dropped, so
  // 7,230,000 ms reads "2 hours".
  const std::int64_t rest = minutes % 60;
  if (rest != 0) return std::to_string(hours) + "h " + std::to_string(rest) + "m";
  // Borrows the singular and plural wording of ago_text(), then cuts off its " ago".
  auto text = ago_text(hours, "hour");
  text.resize(text.size() - std::string_view(" ago").size());
  return text;
}

std::string revisit_reason(std::int64_t age_ms, std::int64_t read_ms, std::int64_t session_count,
                           std::int64_t defer_count) {
  const auto age = age_text(age_ms);
  std::string reason;
  // Coming back outranks time spent. One session of 300,000 ms three days ago reads "You spent 5
  // min on this 3 days ago and none of it is in review yet."
  if (session_count >= 2) {
    reason = "You came back to this " + std::to_string(session_count) + " times, last " + age +
             ", and none of it is in review yet.";
  } else if (const auto spent = duration_text(read_ms)) {
    reason = "You spent " + *spent + " on this " + age + " and none of it is in review yet.";
  } else {
    reason = "You read this " + age + " and none of it is in review yet.";
  }
  if (defer_count == 1) {
    reason += " You set it aside once.";
  } else if (defer_count != 0) {
    reason += " You've set it aside " + std::to_string(defer_count) + " times.";
  }
  return reason;
}

std::int64_t age_at(std::int64_t now_ms, std::int64_t last_read_at) { return saturating_sub(now_ms, last_read_at); }

Revisit assess(std::int64_t now_ms, std::int64_t last_read_at, std::int64_t captured_chars, std::int64_t read_ms,
               std::int64_t session_count, std::int64_t defer_count) {
  const std::int64_t age = age_at(now_ms, last_read_at);
  return Revisit{revisit_score(age, captured_chars, read_ms, session_count, defer_count),
                 revisit_reason(age, read_ms, session_count, defer_count)};
}

std::int64_t cool_off_ms(std::int64_t previous_count) {
  // The clamp keeps the index inside kCoolOffDays, so its upper bound must follow the array's
  // length. A count of 0 gives 1 day; 3 or more gives 21.
  const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(previous_count, 0, 3));
  return kCoolOffDays[index] * config::kMsPerDay;
}

Deferral next_deferral(std::int64_t previous_count, std::int64_t now_ms) {
  const std::int64_t count = saturating_add(previous_count, 1);
  // The cool-off is looked up with the count before this deferral, the mute with the count after
  // it: a previous count of 3 gives 4, 21 days and muted.
  return Deferral{count, saturating_add(now_ms, cool_off_ms(previous_count)), count >= kMuteAfterDeferrals};
}

std::int64_t snooze_after_nudge(std::int64_t stored_snooze_until, std::int64_t now_ms) {
  return std::max(stored_snooze_until, saturating_add(now_ms, kNudgeSnoozeMs));
}

}  // namespace tess::database
