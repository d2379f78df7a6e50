/*
 * Tells whether a local hour lies in the configured quiet window.
 */
#include "config/clock.hpp"
#include "config/local_time.hpp"
#include "config/prefs.hpp"

namespace tess::config {

bool Prefs::quiet_at_hour(int h) const {
  if (!quiet_hours_enabled) return false;
  const int s = quiet_hours_start;
  const int e = quiet_hours_end;
  // Equal bounds mean an empty window, not a full day.
  if (s == e) return false;
  if (s < e) return s <= h && h < e;
  // Wraps past midnight: from 22 to 7, hours 23 and 6 are quiet, 7 is not.
  return h >= s || h < e;
}

bool Prefs::in_quiet_hours(const Clock& clock) const { return quiet_at_hour(local_hour(clock.now_ms())); }

bool Prefs::in_quiet_hours() const { return in_quiet_hours(system_clock()); }

}  // namespace tess::config
