/*
 * Asks the backend for a reflection, keeps the local copy in step with the answer, and falls back
 * to that copy when the network fails. The session check comes first, so a signed-out learner gets
 * Unauthorized even when a cached copy exists. A reply that brings something new is upserted, then
 * synced, then returned; one that matches the cache is returned without a write or a sync.
 */
#include "commands/reflections.hpp"

#include <string>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/session_scope.hpp"
#include "database/cached.hpp"
#include "sync/sync.hpp"

namespace tess::commands {

namespace {

// Both JSON columns are parsed before anything is filled in, so a row with unreadable text gives
// an Internal error and no half-filled answer.
Result<cloud::api::ReflectionResponse> from_cache(const database::LearnerReflectionRow& row) {
  auto reflection = json::read<cloud::api::LearnerReflection>(row.payload_json);
  if (!reflection) return fail(AppError::internal(reflection.error().message));
  auto metrics = json::read<cloud::api::ReflectionMetrics>(row.metrics_json);
  if (!metrics) return fail(AppError::internal(metrics.error().message));
  cloud::api::ReflectionResponse out;
  out.computed = false;
  out.record.id = row.id;
  out.record.period = row.period;
  out.record.range_start = row.range_start;
  out.record.range_end = row.range_end;
  out.record.status_sig = row.status_sig;
  out.record.computed_at = row.computed_at;
  out.record.metrics = std::move(*metrics);
  out.record.reflection = std::move(*reflection);
  return out;
}

}  // namespace

Result<cloud::api::ReflectionResponse> generate_reflection(const cloud::api::ReflectionRequest& req, cloud::api::ApiClient& api,
                                                    database::Database& db, const SyncPass& sync_pass) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  // Built from the request, because a failed call brings no record id to look up; the online path
  // uses the id in the reply.
  const std::string window = database::ReflectionsRepo::id_for(req.period, req.range_start);

  const cloud::api::SessionScope scope(api, db);
  auto reply = cloud::api::generate_reflection(scope.client(), req);
  if (reply) {
    const cloud::api::ReflectionRecord& record = reply->record;
    auto cached = database::ReflectionsRepo::get(db, record.id);
    if (!cached) return fail(std::move(cached.error()));
    // A recomputed reflection is stored and synced even when its signature is unchanged.
    if (*cached && (*cached)->status_sig == record.status_sig && !reply->computed) return std::move(*reply);

    database::ReflectionFields fields{record.period,
                                      record.range_start,
                                      record.range_end,
                                      record.status_sig,
                                      json::write(record.reflection),
                                      json::write(record.metrics),
                                      record.computed_at};
    auto stored = scope.store([&](const database::Database& store) {
      return database::ReflectionsRepo::upsert(store, record.id, std::move(fields));
    });
    // A failed store ends the call before the sync pass, and its error takes the place of the
    // reply.
    if (!stored) return fail(std::move(stored.error()));
    // The changed row goes up now; the pass's outcome does not change the answer.
    if (sync_pass) (void)sync_pass(db, api);
    return std::move(*reply);
  }
  // Other errors are passed on even when the window is cached.
  if (reply.error().kind() != ErrorKind::Network) return fail(std::move(reply.error()));

  auto cached = database::ReflectionsRepo::get(db, window);
  if (!cached) return fail(std::move(cached.error()));
  if (!*cached) return fail(std::move(reply.error()));
  return from_cache(**cached);
}

Result<cloud::api::ReflectionResponse> generate_reflection(const cloud::api::ReflectionRequest& req, cloud::api::ApiClient& api,
                                                    database::Database& db) {
  return generate_reflection(req, api, db, sync::run);
}

}  // namespace tess::commands

namespace tess::commands {

Result<cloud::api::ReflectionResponse> ai_generate_reflection(cloud::api::ApiClient& api, database::Database& db,
                                                       cloud::api::ReflectionRequest req) {
  return commands::generate_reflection(req, api, db);
}

}  // namespace tess::commands
