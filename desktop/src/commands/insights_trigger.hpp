#pragma once
// When to ask the backend to recompute the learner's recommendations. Learning signals from the
// main window ("recall", "assessment") are counted in one shared `InsightsTrigger`; enough of
// them, once the debounce window has passed since the last request, set off a recompute and a
// sync pass that brings the new recommendations down. The learner's "Refresh suggestions"
// bypasses the count and the window and resets both.

#include <cstdint>
#include <mutex>
#include <string>

#include "cloud/api/client.hpp"
#include "commands/insights.hpp"
#include "commands/reflections.hpp"
#include "config/clock.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"

namespace tess::commands {

inline constexpr std::uint32_t kInsightsSignalThreshold = 8;
inline constexpr std::int64_t kInsightsDebounceMs = 600'000;
inline constexpr std::int64_t kMaxRecommendations = 5;

// Managed state for the whole run; never persisted. The mutex is held only to read and update
// the pair, never across a request.
class InsightsTrigger {
 public:
  explicit InsightsTrigger(const config::Clock& clock = config::system_clock()) : clock_(clock) {}
  InsightsTrigger(const InsightsTrigger&) = delete;
  InsightsTrigger& operator=(const InsightsTrigger&) = delete;

  struct State {
    std::int64_t last_triggered_at = 0;
    std::uint32_t signal_count = 0;
  };
  State state() const;

  // Counts one signal. An assessment meets the threshold at once and is not counted; any other
  // signal adds one and meets it at the threshold. True when the threshold is met and the
  // debounce window has passed: the pair is then reset, so of signals crossing together only
  // the first triggers.
  bool signal(bool assessment);
  // The learner asked: the window starts now and the count starts again.
  void reset();

  const config::Clock& clock() const { return clock_; }

 private:
  const config::Clock& clock_;
  mutable std::mutex mutex_;
  State state_;
};

// The bodies with the sync pass injectable (`sync::run` in the commands).
Result<InsightsTriggerOutcome> note_learning_signal(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                                    InsightsTrigger& trigger, const std::string& kind,
                                                    const commands::SyncPass& sync_pass);
Result<RefreshRecommendationsOutcome> refresh_recommendations(cloud::api::ApiClient& api, database::Database& db,
                                                              events::EventBus& bus, InsightsTrigger& trigger,
                                                              const commands::SyncPass& sync_pass);

Result<InsightsTriggerOutcome> ai_note_signal(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                              InsightsTrigger& trigger, std::string kind);
Result<RefreshRecommendationsOutcome> ai_refresh_recommendations(cloud::api::ApiClient& api, database::Database& db,
                                                                 events::EventBus& bus, InsightsTrigger& trigger);

}  // namespace tess::commands
