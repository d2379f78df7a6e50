#pragma once
// Two-way sync of the local synced tables with the backend, and the ways a pass is started.

#include <string_view>

#include "api/client.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"
#include "sync/summary.hpp"

namespace tess::sync {

inline constexpr std::string_view kSyncProgress = "sync:progress";

// One pass: push the dirty rows, then pull every synced table. Unauthorized when signed out.
Result<SyncSummary> run(database::Database& db, api::ApiClient& api);

// "sync:progress" with the summary; a failed emission is only logged.
void emit_sync_progress(events::EventBus& bus, const SyncSummary& summary);

}  // namespace tess::sync

namespace tess::cloud {

// Starts one pass on `spawner` and returns at once. A successful pass emits "sync:progress"; a
// failed one is logged at DEBUG ("post-login sync failed") and emits nothing.
void spawn_background_sync(const runtime::TaskSpawner& spawner, events::EventBus& bus, database::Database& db,
                           api::ApiClient& api);

}  // namespace tess::cloud
