#pragma once
// Learner reflections: the backend's narrative and metrics of one period window (a day, a week,
// a month), cached per window so the Reflection tab opens at once and works offline. A changed
// cache is followed by one sync pass, awaited, before the answer.

#include <functional>

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "sync/summary.hpp"

namespace tess::commands {

// One sync pass; `sync::run` in the application.
using SyncPass = std::function<Result<sync::SyncSummary>(database::Database&, cloud::api::ApiClient&)>;

// The reflection of the request's window. Offline, the cached copy of the window
// ("<period>-<range_start>") with `computed` false and an empty range label, or the Network
// error when there is none. Used by the command and by the reflection nudge.
Result<cloud::api::ReflectionResponse> generate_reflection(const cloud::api::ReflectionRequest& req, cloud::api::ApiClient& api,
                                                    database::Database& db, const SyncPass& sync_pass);
Result<cloud::api::ReflectionResponse> generate_reflection(const cloud::api::ReflectionRequest& req, cloud::api::ApiClient& api,
                                                    database::Database& db);

}  // namespace tess::commands

namespace tess::commands {

Result<cloud::api::ReflectionResponse> ai_generate_reflection(cloud::api::ApiClient& api, database::Database& db,
                                                       cloud::api::ReflectionRequest req);

}  // namespace tess::commands
