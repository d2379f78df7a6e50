#pragma once
// The learning streak from the learner's activity days: a day is a UTC calendar day (epoch ms
// divided by 86,400,000) with at least one live reading session or recall. Nothing is stored.

#include <cstdint>
#include <span>

#include "config/clock.hpp"

namespace tess::database {

struct Streak {
  std::int64_t current = 0;   // the run ending at the newest activity day, if that is today or yesterday
  std::int64_t best = 0;      // the longest run ever, never less than `current`
  bool today_active = false;  // the newest activity day is today (or later)
  friend bool operator==(const Streak&, const Streak&) = default;
};

// The streak for activity days given newest first and each once, as the activity-day query
// yields them; `today` is the current UTC day number.
Streak summarize(std::span<const std::int64_t> days_newest_first, std::int64_t today);

// The same with today taken from `clock`.
inline Streak summarize(std::span<const std::int64_t> days_newest_first, const config::Clock& clock) {
  return summarize(days_newest_first, config::utc_day(clock.now_ms()));
}

}  // namespace tess::database
