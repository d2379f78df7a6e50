/*
 * Decides when a recompute is requested, sends the request and then brings the results down
 * through a sync pass. A background signal must pass the trigger's count and time window; a
 * refresh by the learner skips that test but resets the same state, so the two paths hold each
 * other back. Both check for a session first and update the trigger before the request, whose
 * failure does not undo it.
 */
#include "commands/insights_trigger.hpp"

#include <limits>

#include "cloud/api/endpoints.hpp"
#include "sync/sync.hpp"

namespace tess::commands {

namespace {

struct InsightsBody {
  std::int64_t max_recommendations = kMaxRecommendations;
};
constexpr auto record_spec(const InsightsBody*) {
  return json::record<InsightsBody>("InsightsBody", "",
                                    json::field("max_recommendations", &InsightsBody::max_recommendations));
}

// Sends the default body, so the backend is asked for at most kMaxRecommendations, which is 5.
Result<cloud::api::OptionalJson> request_recompute(const cloud::api::ApiClient& api) {
  return api.post_json<cloud::api::OptionalJson>(cloud::api::paths::kInsights, InsightsBody{});
}

// The recommendations arrive through sync, never from the insights reply.
void pull_recommendations(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                          const commands::SyncPass& sync_pass) {
  // An empty pass skips the sync. A failed one is dropped without an event, so the caller still
  // reports that the recompute succeeded.
  if (!sync_pass) return;
  auto summary = sync_pass(db, api);
  if (summary) sync::emit_sync_progress(bus, *summary);
}

}  // namespace

// Copies both fields under the lock, so they belong to the same moment.
InsightsTrigger::State InsightsTrigger::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool InsightsTrigger::signal(bool assessment) {
  // Read before locking, so a thread that waited may hold a time older than the stored one. The
  // difference is then negative, which is below the window, and the signal is refused.
  const std::int64_t t = clock_.now_ms();
  std::lock_guard lock(mutex_);
  bool threshold = assessment;
  if (!assessment) {
    // Stops at the maximum, because wrapping to 0 would drop a count that had already met the
    // threshold.
    if (state_.signal_count < std::numeric_limits<std::uint32_t>::max()) ++state_.signal_count;
    threshold = state_.signal_count >= kInsightsSignalThreshold;
  }
  // After a trigger at 1,000,000 ms, a signal at 1,599,999 is refused and one at 1,600,000 may
  // pass. A refusal leaves the count as it is: eight recalls inside the window trigger nothing,
  // but the next signal after it does. A refused assessment leaves no trace.
  if (!threshold || t - state_.last_triggered_at < kInsightsDebounceMs) return false;
  state_.last_triggered_at = t;
  state_.signal_count = 0;
  return true;
}

void InsightsTrigger::reset() {
  const std::int64_t t = clock_.now_ms();
  std::lock_guard lock(mutex_);
  state_.last_triggered_at = t;
  state_.signal_count = 0;
}

Result<InsightsTriggerOutcome> note_learning_signal(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                                    InsightsTrigger& trigger, const std::string& kind,
                                                    const commands::SyncPass& sync_pass) {
  // Tested before the trigger, so signals sent while signed out neither count nor use up the
  // window.
  if (!api.tokens()->has_session()) return InsightsTriggerOutcome{false};
  // Only the exact text "assessment" is special; any other kind adds one to the count.
  if (!trigger.signal(kind == "assessment")) return InsightsTriggerOutcome{false};

  auto reply = request_recompute(api);
  if (!reply) {
    switch (reply.error().kind()) {
      case ErrorKind::Network:
      case ErrorKind::Unauthorized:
      case ErrorKind::RateLimited:
        // Never disturbs the review that sent the signal; the window stays reset.
        return InsightsTriggerOutcome{false};
      default:
        return fail(std::move(reply.error()));
    }
  }
  pull_recommendations(api, db, bus, sync_pass);
  return InsightsTriggerOutcome{true};
}

Result<RefreshRecommendationsOutcome> refresh_recommendations(cloud::api::ApiClient& api, database::Database& db,
                                                              events::EventBus& bus, InsightsTrigger& trigger,
                                                              const commands::SyncPass& sync_pass) {
  if (!api.tokens()->has_session()) return RefreshRecommendationsOutcome{std::string(kRefreshSignedOut), 0};
  // Comes after the session test, so a signed-out press leaves the trigger alone, and before the
  // request, so even a failed refresh restarts the window for background signals.
  trigger.reset();

  auto reply = request_recompute(api);
  if (!reply) {
    switch (reply.error().kind()) {
      case ErrorKind::Network:
        return RefreshRecommendationsOutcome{std::string(kRefreshOffline), 0};
      case ErrorKind::RateLimited:
        return RefreshRecommendationsOutcome{std::string(kRefreshRateLimited), 0};
      case ErrorKind::Unauthorized:
        return RefreshRecommendationsOutcome{std::string(kRefreshSignedOut), 0};
      default:
        return fail(std::move(reply.error()));
    }
  }
  std::uint32_t count = 0;
  // The count is taken only from an array under "recommendations": three entries give 3, while
  // another shape gives 0 and the status is still "refreshed". Sizes beyond 32 bits are capped,
  // not truncated.
  if (reply->value.is_object()) {
    auto it = reply->value.find("recommendations");
    if (it != reply->value.end() && it->is_array()) {
      const auto n = it->size();
      count = n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(n);
    }
  }
  pull_recommendations(api, db, bus, sync_pass);
  return RefreshRecommendationsOutcome{std::string(kRefreshed), count};
}

Result<InsightsTriggerOutcome> ai_note_signal(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                              InsightsTrigger& trigger, std::string kind) {
  return note_learning_signal(api, db, bus, trigger, kind, sync::run);
}

Result<RefreshRecommendationsOutcome> ai_refresh_recommendations(cloud::api::ApiClient& api, database::Database& db,
                                                                 events::EventBus& bus, InsightsTrigger& trigger) {
  return refresh_recommendations(api, db, bus, trigger, sync::run);
}

}  // namespace tess::commands
