/*
 * Stores computed results as one row per id and reads them back, leaving out tombstoned rows. Each
 * upsert reads the stored creation time, runs an insert that turns into an update when the id
 * exists, and builds the returned row from its arguments plus the stamp the database reports.
 * Charts and documents use the material's id as their own, so a material has at most one of each;
 * reflections can take theirs from id_for(). Writes mark the row dirty.
 */
#include "database/cached.hpp"

#include "config/clock.hpp"
#include "database/local_stamp.hpp"

namespace tess::database {

namespace {

// The stored creation time of a cached row (tombstoned or not), else `now`.
Result<std::int64_t> kept_created_at(Connection& conn, std::string_view sql, std::string_view id, std::int64_t now) {
  // The queries passed in do not filter on `deleted`, so a tombstoned row that is written again
  // keeps its first creation time. A failed query is passed on as an error and not mistaken for a
  // missing row.
  auto found = conn.query_optional(sql, column<std::int64_t>, id);
  if (!found) return fail(std::move(found.error()));
  return found->value_or(now);
}

}  // namespace

Result<std::optional<KwlChartRow>> KwlRepo::get(const Database& db, std::string_view material_id) {
  // Built on the first call and reused. The column list and the reader are instantiated from the
  // same row type and must stay paired.
  static const std::string sql = "SELECT " + select_list<KwlChartRow>() + " FROM kwl_charts WHERE id = ?1 AND deleted = 0";
  return db.query_optional(sql, read_record<KwlChartRow>, material_id);
}

Result<KwlChartRow> KwlRepo::upsert(const Database& db, std::string material_id, std::string status_sig,
                                    std::string payload_json, std::int64_t computed_at) {
  // Read once, so a row inserted for the first time carries the same creation and update time.
  const std::int64_t now = config::now_ms();
  // Held until the function returns, so the lookup and the write run on the same connection.
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  auto created = kept_created_at(**c, "SELECT created_at FROM kwl_charts WHERE id = ?1", material_id, now);
  if (!created) return fail(std::move(created.error()));
  // ?1 fills both id and material_id. On a conflict `deleted = 0` brings a tombstoned chart back.
  // The update stamp is worked out inside the statement and may differ from `now`, so RETURNING
  // fetches the value really stored.
  auto stamped = (*c)->query_row(
      "INSERT INTO kwl_charts (id, material_id, status_sig, payload_json, computed_at, created_at, updated_at, "
      "deleted, dirty) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, 0, 1) "
      "ON CONFLICT(id) DO UPDATE SET status_sig = excluded.status_sig, payload_json = excluded.payload_json, "
      "computed_at = excluded.computed_at, " + local_stamp_on_conflict("kwl_charts") + ", deleted = 0, dirty = 1 "
      "RETURNING updated_at",
      column<std::int64_t>, material_id, status_sig, payload_json, computed_at, *created, now);
  if (!stamped) return fail(std::move(stamped.error()));
  KwlChartRow row;
  // The copy into id has to come before the next line moves material_id away.
  row.id = material_id;
  row.material_id = std::move(material_id);
  row.status_sig = std::move(status_sig);
  row.payload_json = std::move(payload_json);
  row.computed_at = computed_at;
  // RETURNING brings back just updated_at, so the creation time comes from the earlier lookup.
  row.created_at = *created;
  row.updated_at = *stamped;
  row.dirty = true;
  return row;
}

Result<std::optional<MaterialDocumentRow>> DocumentsRepo::get(const Database& db, std::string_view material_id) {
  static const std::string sql =
      "SELECT " + select_list<MaterialDocumentRow>() + " FROM material_documents WHERE id = ?1 AND deleted = 0";
  return db.query_optional(sql, read_record<MaterialDocumentRow>, material_id);
}

// Takes the fields by value: the statement binds them first, and their strings are moved into the
// returned row once it has succeeded. Moving any of them earlier would store emptied text.
Result<MaterialDocumentRow> DocumentsRepo::upsert(const Database& db, std::string material_id, DocumentFields f) {
  const std::int64_t now = config::now_ms();
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  auto created = kept_created_at(**c, "SELECT created_at FROM material_documents WHERE id = ?1", material_id, now);
  if (!created) return fail(std::move(created.error()));
  // Replaces the whole document on a conflict, signature and segment count included, so no column
  // of an older computation survives beside new ones.
  auto stamped = (*c)->query_row(
      "INSERT INTO material_documents (id, material_id, title, doc_type, outline_json, markdown, source_sig, "
      "segment_count, computed_at, created_at, updated_at, deleted, dirty) "
      "VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, 1) "
      "ON CONFLICT(id) DO UPDATE SET title = excluded.title, doc_type = excluded.doc_type, "
      "outline_json = excluded.outline_json, markdown = excluded.markdown, source_sig = excluded.source_sig, "
      "segment_count = excluded.segment_count, computed_at = excluded.computed_at, " +
          local_stamp_on_conflict("material_documents") + ", deleted = 0, dirty = 1 RETURNING updated_at",
      column<std::int64_t>, material_id, f.title, f.doc_type, f.outline_json, f.markdown, f.source_sig, f.segment_count,
      f.computed_at, *created, now);
  if (!stamped) return fail(std::move(stamped.error()));
  MaterialDocumentRow row;
  // Copied, not moved, because material_id is still needed on the next line.
  row.id = material_id;
  row.material_id = std::move(material_id);
  row.title = std::move(f.title);
  row.doc_type = std::move(f.doc_type);
  row.outline_json = std::move(f.outline_json);
  row.markdown = std::move(f.markdown);
  row.source_sig = std::move(f.source_sig);
  row.segment_count = f.segment_count;
  row.computed_at = f.computed_at;
  row.created_at = *created;
  row.updated_at = *stamped;
  row.dirty = true;
  return row;
}

// The same period and start give the same id, so a recomputed reflection overwrites the earlier
// one. The end of the range is not part of it: period "week" starting at 1000 gives "week-1000"
// whatever its end.
std::string ReflectionsRepo::id_for(std::string_view period, std::int64_t range_start) {
  return std::string(period) + "-" + std::to_string(range_start);
}

Result<std::optional<LearnerReflectionRow>> ReflectionsRepo::get(const Database& db, std::string_view id) {
  static const std::string sql =
      "SELECT " + select_list<LearnerReflectionRow>() + " FROM learner_reflections WHERE id = ?1 AND deleted = 0";
  return db.query_optional(sql, read_record<LearnerReflectionRow>, id);
}

// The id is used as passed and not checked against the fields, so get() with an id_for() result
// finds the row only if the same id was given here.
Result<LearnerReflectionRow> ReflectionsRepo::upsert(const Database& db, std::string id, ReflectionFields f) {
  const std::int64_t now = config::now_ms();
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  auto created = kept_created_at(**c, "SELECT created_at FROM learner_reflections WHERE id = ?1", id, now);
  if (!created) return fail(std::move(created.error()));
  // Period and range are rewritten along with the payload, so an existing id takes over all the
  // new fields. As in the other upserts, the row is revived if it was tombstoned.
  auto stamped = (*c)->query_row(
      "INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json, "
      "computed_at, created_at, updated_at, deleted, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, 1) "
      "ON CONFLICT(id) DO UPDATE SET period = excluded.period, range_start = excluded.range_start, "
      "range_end = excluded.range_end, status_sig = excluded.status_sig, payload_json = excluded.payload_json, "
      "metrics_json = excluded.metrics_json, computed_at = excluded.computed_at, " +
          local_stamp_on_conflict("learner_reflections") + ", deleted = 0, dirty = 1 RETURNING updated_at",
      column<std::int64_t>, id, f.period, f.range_start, f.range_end, f.status_sig, f.payload_json, f.metrics_json,
      f.computed_at, *created, now);
  if (!stamped) return fail(std::move(stamped.error()));
  LearnerReflectionRow row;
  // This table has no second id column to fill, so the id can be moved straight away; the
  // statement that bound it has finished.
  row.id = std::move(id);
  row.period = std::move(f.period);
  row.range_start = f.range_start;
  row.range_end = f.range_end;
  row.status_sig = std::move(f.status_sig);
  row.payload_json = std::move(f.payload_json);
  row.metrics_json = std::move(f.metrics_json);
  row.computed_at = f.computed_at;
  row.created_at = *created;
  row.updated_at = *stamped;
  row.dirty = true;
  return row;
}

Result<std::vector<LearnerReflectionRow>> ReflectionsRepo::recent(const Database& db, std::string_view period,
                                                                  std::int64_t limit) {
  // Newest means the latest range start, not the latest computation, so recomputing an old period
  // does not move it up. SQLite treats a negative LIMIT as no limit.
  static const std::string sql = "SELECT " + select_list<LearnerReflectionRow>() +
                                 " FROM learner_reflections WHERE period = ?1 AND deleted = 0 "
                                 "ORDER BY range_start DESC LIMIT ?2";
  return db.query_all(sql, read_record<LearnerReflectionRow>, period, limit);
}

Result<std::vector<Recommendation>> RecommendationsRepo::list_active(const Database& db, std::int64_t limit) {
  // Dismissed recommendations stay in the table and are filtered out here, apart from tombstoned
  // ones.
  static const std::string sql = "SELECT " + select_list<Recommendation>() +
                                 " FROM recommendations WHERE deleted = 0 AND dismissed = 0 "
                                 "ORDER BY created_at DESC LIMIT ?1";
  return db.query_all(sql, read_record<Recommendation>, limit);
}

Status RecommendationsRepo::dismiss(const Database& db, std::string_view id) {
  // Sets a flag instead of deleting, and marks the row dirty. The time is bound as ?1 for the
  // stamp, the id as ?2. The WHERE tests the id alone, so dismissing the same row twice succeeds
  // and stamps it again.
  auto n = db.execute("UPDATE recommendations SET dismissed = 1, " + local_stamp(1) + ", dirty = 1 WHERE id = ?2",
                      config::now_ms(), id);
  if (!n) return fail(std::move(n.error()));
  // An update that matches no row is not an error to the database, so an unknown id has to be
  // detected from the count.
  if (*n == 0) return fail(AppError::not_found());
  return {};
}

}  // namespace tess::database
