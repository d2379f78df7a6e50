/*
 * Runs sync passes away from the user's own actions: one repeated by a timer, one spawned right
 * after a login. Both report a finished pass through the same progress event, but only the
 * scheduled one also publishes its failures; the spawned one just logs them. The loop builder here
 * also serves the account upkeep. Loops and tasks keep database and client handles of their own
 * but refer to the caller's event bus, which must outlive them.
 */
#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

void emit_sync_progress(events::EventBus& bus, const SyncSummary& summary) {
  events::emit_record(bus, kSyncProgress, summary, "emit sync:progress failed", kLogTarget);
}

void scheduled_check(events::EventBus& bus, database::Database& db, cloud::api::ApiClient& api) {
  if (!api.tokens()->has_session()) return;
  auto summary = run(db, api);
  if (summary) {
    emit_sync_progress(bus, *summary);
    return;
  }
  // A failed pass goes out as a summary too, with zero counts and the error's text, so listeners
  // of the one event learn of both outcomes.
  emit_sync_progress(bus, SyncSummary{0, 0, summary.error().fmt()});
  telemetry::debug(kLogTarget, "scheduled sync failed", {{"error", summary.error().debug()}});
}

std::shared_ptr<runtime::PeriodicLoop> start_check_loop(const CheckLoop& loop, runtime::Timer& timer,
                                                        runtime::Executor run_on, events::EventBus& bus,
                                                        database::Database db, cloud::api::ApiClient api) {
  // One pair of handles serves every check, and copies of the closure share it. The check function
  // is copied out of `loop` below, because callers pass a temporary that is gone once the loop has
  // started.
  auto state = std::make_shared<std::pair<database::Database, cloud::api::ApiClient>>(std::move(db), std::move(api));
  return runtime::PeriodicLoop::start(
      timer, loop.first, loop.period, [&bus, state, check = loop.check] { check(bus, state->first, state->second); },
      std::move(run_on), std::string(loop.name));
}

std::shared_ptr<runtime::PeriodicLoop> sync_scheduler_loop(runtime::Timer& timer, runtime::Executor run_on,
                                                           events::EventBus& bus, database::Database db,
                                                           cloud::api::ApiClient api) {
  return start_check_loop({kSchedulerFirstCheck, kSchedulerPeriod, scheduled_check, "sync scheduler"}, timer,
                          std::move(run_on), bus, std::move(db), std::move(api));
}

}  // namespace tess::sync

namespace tess::sync {

void spawn_background_sync(const runtime::TaskSpawner& spawner, events::EventBus& bus, database::Database& db,
                           cloud::api::ApiClient& api) {
  // Handles of its own: the task may outlive the caller's references.
  spawner.spawn([&bus, db, api]() mutable {
    auto summary = sync::run(db, api);
    if (summary) {
      sync::emit_sync_progress(bus, *summary);
    } else {
      telemetry::debug(sync::kLogTarget, "post-login sync failed", {{"error", summary.error().debug()}});
    }
  });
}

}  // namespace tess::sync
