#pragma once
// The account-side commands over the backend's "me" endpoints (usage, feedback, deleting the
// cloud copy), and the sync command. None of them keeps anything locally.

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "commands/cloud.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "sync/summary.hpp"

namespace tess::commands {

inline constexpr std::string_view kEmptyFeedback = "feedback message is empty";
inline constexpr std::int64_t kMaxUsageDays = 365;

// The last `days` days (clamped to 1..365), or the inclusive range when both dates are given.
Result<cloud::api::UsageSummary> cloud_get_usage(cloud::api::ApiClient& api, std::int64_t days, std::optional<std::string> start,
                                          std::optional<std::string> end);
// Posts the item with the application's version; the message is sent trimmed and must not be blank.
Status feedback_submit(cloud::api::ApiClient& api, FeedbackSubmission feedback);
// Deletes the learner's content on the backend; the local store is left alone.
Status cloud_clear_data(cloud::api::ApiClient& api);
// One sync pass; a successful one is announced with "sync:progress".
Result<sync::SyncSummary> sync_run(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus);

}  // namespace tess::commands
