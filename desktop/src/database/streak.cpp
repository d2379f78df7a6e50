/*
 * Counts consecutive days from newest to oldest, first the run at the front, then the longest run
 * anywhere.
 */
#include "database/streak.hpp"

#include <algorithm>

namespace tess::database {

Streak summarize(std::span<const std::int64_t> days, std::int64_t today) {
  if (days.empty()) return {};
  const std::int64_t newest = days.front();

  std::int64_t current = 0;
  // Yesterday still counts: with today 10, days 9, 8, 6 give a current run of 2.
  if (newest >= today - 1) {
    current = 1;
    for (std::size_t i = 1; i < days.size() && days[i] == days[i - 1] - 1; ++i) ++current;
  }

  std::int64_t run = 1;
  std::int64_t longest = 1;
  for (std::size_t i = 1; i < days.size(); ++i) {
    // A gap, or a repeated day, restarts the run at 1.
    run = days[i] == days[i - 1] - 1 ? run + 1 : 1;
    longest = std::max(longest, run);
  }

  return Streak{current, std::max(longest, current), newest >= today};
}

}  // namespace tess::database
