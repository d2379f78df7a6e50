#pragma once
// Learner reflections: the backend's narrative and metrics of one period window (a day, a week,
// a month), cached per window so the Reflection tab opens at once and works offline. A changed
// cache is followed by one sync pass, awaited, before the answer.

#include <functional>

#include "api/client.hpp"
#include "api/types.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "sync/summary.hpp"

namespace tess::cloud {

// One sync pass; `sync::run` in the application.
using SyncPass = std::function<Result<sync::SyncSummary>(database::Database&, api::ApiClient&)>;

// The reflection of the request's window. Offline, the cached copy of the window
// ("<period>-<range_start>") with `computed` false and an empty range label, or the Network
// error when there is none. Used by the command and by the reflection nudge.
Result<api::ReflectionResponse> generate_reflection(const api::ReflectionRequest& req, api::ApiClient& api,
                                                    database::Database& db, const SyncPass& sync_pass);
Result<api::ReflectionResponse> generate_reflection(const api::ReflectionRequest& req, api::ApiClient& api,
                                                    database::Database& db);

}  // namespace tess::cloud

namespace tess::commands {

Result<api::ReflectionResponse> ai_generate_reflection(api::ApiClient& api, database::Database& db,
                                                       api::ReflectionRequest req);

}  // namespace tess::commands
