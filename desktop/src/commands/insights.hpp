/*
 * Defines two plain result types and, for each, a record_spec that tells the JSON layer its field
 * names and descriptions. The trigger code fills them in, and the status constants keep its
 * spelling the same in each place.
 */
#pragma once
// The outcomes of the two recommendation commands: a learning signal that may have set off a
// recompute, and a refresh the learner asked for.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace tess::commands {

struct InsightsTriggerOutcome {
  bool triggered = false;
};

// The pointer parameter is unnamed and unread; its type alone selects the overload, so no object
// is needed to obtain the description.
constexpr auto record_spec(const InsightsTriggerOutcome*) {
  return json::record<InsightsTriggerOutcome>(
      "InsightsTriggerOutcome", "",
      json::field("triggered", &InsightsTriggerOutcome::triggered,
                  " True when this signal crossed the threshold and a recompute was kicked\n"
                  " off (and recommendations were pulled in via sync)."));
}

// The values of RefreshRecommendationsOutcome::status.
inline constexpr std::string_view kRefreshed = "refreshed";
// Answered when the recompute request fails with a network error.
inline constexpr std::string_view kRefreshOffline = "offline";
inline constexpr std::string_view kRefreshRateLimited = "rate_limited";
// Covers two cases: no session before the request, and a request the backend refused as
// unauthorized.
inline constexpr std::string_view kRefreshSignedOut = "signed_out";

// The count stays 0 for the statuses other than "refreshed", yet 0 can also accompany "refreshed",
// so callers must read the status first.
struct RefreshRecommendationsOutcome {
  std::string status;
  std::uint32_t count = 0;
};

constexpr auto record_spec(const RefreshRecommendationsOutcome*) {
  return json::record<RefreshRecommendationsOutcome>(
      "RefreshRecommendationsOutcome",
      " Outcome of a user-initiated recommendation refresh. Unlike the background\n"
      " `ai_note_signal` no-op, the UI surfaces this so the learner gets explicit\n"
      " feedback on a button press.",
      json::field("status", &RefreshRecommendationsOutcome::status,
                  " One of `\"refreshed\"`, `\"offline\"`, `\"rate_limited\"` or `\"signed_out\"`."),
      json::field("count", &RefreshRecommendationsOutcome::count,
                  " Number of recommendations the backend produced (only meaningful when\n"
                  " `status == \"refreshed\"`)."));
}

}  // namespace tess::commands
