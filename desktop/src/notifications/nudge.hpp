#pragma once
// The nudge scheduler: the background task that decides when the learner gets a reminder and
// with which words (due flashcards, a streak about to break, a new recommendation, a material
// read but never reviewed, a finished reflection). Every nudge passes the notification gate.
//
// The scheduler keeps nothing in memory between passes: its memory is the debounce anchors in
// the preferences file and the backlog rows of the database.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/types.hpp"
#include "config/clock.hpp"
#include "database/database.hpp"
#include "notifications/notifications.hpp"
#include "runtime/runtime.hpp"

namespace tess::notifications {

inline constexpr std::string_view kSchedulerTarget = "scheduler";
inline constexpr runtime::Duration kNudgeFirstPass = std::chrono::seconds(30);
inline constexpr runtime::Duration kNudgePeriod = std::chrono::seconds(900);
inline constexpr std::int64_t kReviewDebounceMs = 43'200'000;
inline constexpr std::int64_t kReviewDueLimit = 50;

// What a pass reaches. `dashboard_active`: the main window exists and has the keyboard focus.
// `signed_in`: the learner holds a session. `generate_reflection`: the reflection of a window,
// through the backend (the pass waits for it).
struct NudgeServices {
  database::Database db;
  App app;
  std::function<bool()> dashboard_active;
  std::function<bool()> signed_in;
  std::function<Result<cloud::api::ReflectionResponse>(const cloud::api::ReflectionRequest&)> generate_reflection;
  // Local hours and times of day follow the system's time zone.
  const config::Clock* clock = &config::system_clock();
};

// One pass: review, streak, insight, backlog, then reflection.
void nudge_pass(const NudgeServices& services);

// The task: the first pass 30 s after the start, then one 900 s after each pass ends, on
// `run_on`. Runs until the loop is stopped.
std::shared_ptr<runtime::PeriodicLoop> nudge_scheduler_loop(runtime::Timer& timer, runtime::Executor run_on,
                                                            std::shared_ptr<const NudgeServices> services);

// --- Steps exposed for their tests -----------------------------------------------------------

// The review body for `n` due cards; `more` when the due list was cut at its limit.
std::string review_body(std::size_t n, bool more);
// The hour (0..23) whose smoothed review count is highest; ties go to the later hour.
int peak_review_hour(const std::vector<int>& local_hours);
// The insight title of a recommendation kind.
std::string_view insight_title(std::string_view kind);
// The reason of a recommendation's payload, when the payload reads as one.
std::optional<std::string> payload_reason(std::string_view payload_json);

struct ReflectionWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const ReflectionWindow&, const ReflectionWindow&) = default;
};
// The last completed period of the cadence ("daily", "weekly", "monthly") at `t` (UTC calendar).
ReflectionWindow reflection_window(std::string_view cadence, std::int64_t t);

}  // namespace tess::notifications
