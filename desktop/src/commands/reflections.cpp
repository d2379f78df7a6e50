#include "commands/reflections.hpp"

#include <string>

#include "api/endpoints.hpp"
#include "database/cached.hpp"
#include "sync/sync.hpp"

namespace tess::cloud {

namespace {

Result<api::ReflectionResponse> from_cache(const database::LearnerReflectionRow& row) {
  auto reflection = json::read<api::LearnerReflection>(row.payload_json);
  if (!reflection) return fail(AppError::internal(reflection.error().message));
  auto metrics = json::read<api::ReflectionMetrics>(row.metrics_json);
  if (!metrics) return fail(AppError::internal(metrics.error().message));
  api::ReflectionResponse out;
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

Result<api::ReflectionResponse> generate_reflection(const api::ReflectionRequest& req, api::ApiClient& api,
                                                    database::Database& db, const SyncPass& sync_pass) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  const std::string window = database::ReflectionsRepo::id_for(req.period, req.range_start);

  auto reply = api::generate_reflection(api, req);
  if (reply) {
    const api::ReflectionRecord& record = reply->record;
    auto cached = database::ReflectionsRepo::get(db, record.id);
    if (!cached) return fail(std::move(cached.error()));
    if (*cached && (*cached)->status_sig == record.status_sig && !reply->computed) return std::move(*reply);

    auto metrics_json = database::ReflectionsRepo::encode_metrics(record.metrics);
    if (!metrics_json) return fail(std::move(metrics_json.error()));
    database::ReflectionFields fields{record.period,
                                      record.range_start,
                                      record.range_end,
                                      record.status_sig,
                                      json::write(record.reflection),
                                      std::move(*metrics_json),
                                      record.computed_at};
    auto stored = database::ReflectionsRepo::upsert(db, record.id, std::move(fields));
    if (!stored) return fail(std::move(stored.error()));
    // The changed row goes up now; the pass's outcome does not change the answer.
    if (sync_pass) (void)sync_pass(db, api);
    return std::move(*reply);
  }
  if (reply.error().kind() != ErrorKind::Network) return fail(std::move(reply.error()));

  auto cached = database::ReflectionsRepo::get(db, window);
  if (!cached) return fail(std::move(cached.error()));
  if (!*cached) return fail(std::move(reply.error()));
  return from_cache(**cached);
}

Result<api::ReflectionResponse> generate_reflection(const api::ReflectionRequest& req, api::ApiClient& api,
                                                    database::Database& db) {
  return generate_reflection(req, api, db, sync::run);
}

}  // namespace tess::cloud

namespace tess::commands {

Result<api::ReflectionResponse> ai_generate_reflection(api::ApiClient& api, database::Database& db,
                                                       api::ReflectionRequest req) {
  return cloud::generate_reflection(req, api, db);
}

}  // namespace tess::commands
