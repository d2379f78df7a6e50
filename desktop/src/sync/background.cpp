#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

void emit_sync_progress(events::EventBus& bus, const SyncSummary& summary) {
  events::emit_record(bus, kSyncProgress, summary, "failed to emit sync progress", "tessarine_lib::sync");
}

}  // namespace tess::sync

namespace tess::cloud {

void spawn_background_sync(const runtime::TaskSpawner& spawner, events::EventBus& bus, database::Database& db,
                           api::ApiClient& api) {
  spawner.spawn([&bus, &db, &api] {
    auto summary = sync::run(db, api);
    if (summary) {
      sync::emit_sync_progress(bus, *summary);
    } else {
      log::debug("tessarine_lib::sync", "post-login sync failed", {{"error", summary.error().debug()}});
    }
  });
}

}  // namespace tess::cloud
