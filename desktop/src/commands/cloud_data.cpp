/*
 * Carries out account commands against the backend and runs the sync. The usage, feedback and
 * deletion commands first require a session and return an unauthorized error without sending a
 * request when there is none. Failures from the client or the sync reach the caller as errors.
 */
#include "commands/cloud_data.hpp"

#include <algorithm>

#include "cloud/api/endpoints.hpp"
#include "config/build_info.hpp"
#include "sync/sync.hpp"
#include "text/unicode.hpp"

namespace tess::commands {

Result<cloud::api::UsageSummary> cloud_get_usage(cloud::api::ApiClient& api, std::int64_t days, std::optional<std::string> start,
                                          std::optional<std::string> end) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  std::string path;
  // Both dates are needed for a range; a single one is ignored and the day count is used instead.
  if (start && end) {
    auto range = cloud::api::usage_range_path(*start, *end);
    if (!range) return fail(std::move(range.error()));
    path = std::move(*range);
  } else {
    // Out-of-range counts are adjusted, not refused: 0 becomes 1 and 1000 becomes 365.
    path = cloud::api::usage_days_path(std::clamp<std::int64_t>(days, 1, kMaxUsageDays));
  }
  return api.get_json<cloud::api::UsageSummary>(path);
}

Status feedback_submit(cloud::api::ApiClient& api, FeedbackSubmission feedback) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  const auto message = text::trim(feedback.message);
  if (message.empty()) return invalid_input(std::string(kEmptyFeedback));
  json::Json body = json::Json::object();
  body["app_version"] = std::string(config::version());
  body["category"] = feedback.category;
  body["message"] = std::string(message);
  // The key is present even without a rating, with null as its value.
  body["rating"] = feedback.rating ? json::Json(*feedback.rating) : json::Json(nullptr);
  auto reply = api.post_json<cloud::api::OptionalJson>(cloud::api::paths::kFeedback, body);
  if (!reply) return fail(std::move(reply.error()));
  return {};
}

Status cloud_clear_data(cloud::api::ApiClient& api) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  auto reply = api.send_authenticated(net::Method::Delete, cloud::api::paths::kMyData, std::nullopt);
  if (!reply) return fail(std::move(reply.error()));
  // The body of a success is not read: an empty 204 is the usual answer.
  if (reply->success()) return {};
  return fail(cloud::api::ApiClient::map_failure(*reply));
}

Result<sync::SyncSummary> sync_run(database::Database& db, cloud::api::ApiClient& api, events::EventBus& bus) {
  auto summary = sync::run(db, api);
  // A failed pass returns before the event, so listeners hear only of completed ones.
  if (!summary) return summary;
  sync::emit_sync_progress(bus, *summary);
  return summary;
}

}  // namespace tess::commands
