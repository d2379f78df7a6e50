/*
 * Remembers the last session seen in use in one app_meta row, then uses that row in a single
 * UPDATE that ends the sessions still open.
 */
#include "database/abandoned_sessions.hpp"

#include "database/local_stamp.hpp"

namespace tess::database {

namespace {

constexpr std::string_view kActivityKey = "reading_session_activity";

}  // namespace

Status record_session_activity(const Database& db, std::string_view session_id, std::int64_t at_ms) {
  auto n = db.execute(
      "INSERT INTO app_meta (key, value) VALUES (?1, json_object('session_id', ?2, 'at', ?3)) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      kActivityKey, session_id, at_ms);
  if (!n) return fail(std::move(n.error()));
  return {};
}

Result<std::int64_t> close_abandoned_sessions(const Database& db, std::int64_t now_ms) {
  // SQLite's multi-argument MAX is null if any argument is, hence each COALESCE to started_at.
  // Started at 100, last paragraph at 250, activity at 400 gives 400; with neither it gives 100.
  // json_valid keeps a malformed value from failing the statement.
  return db.execute(
      "UPDATE sessions SET "
      "ended_at = MAX(started_at, "
      "  COALESCE((SELECT MAX(p.captured_at) FROM paragraph_snapshots p "
      "            WHERE p.session_id = sessions.id AND p.deleted = 0), started_at), "
      "  COALESCE((SELECT CAST(json_extract(m.value, '$.at') AS INTEGER) FROM app_meta m "
      "            WHERE m.key = ?2 AND json_valid(m.value) "
      "              AND json_extract(m.value, '$.session_id') = sessions.id), started_at)), "
      + local_stamp(1) + ", dirty = 1 "
      "WHERE ended_at IS NULL AND deleted = 0",
      now_ms, kActivityKey);
}

}  // namespace tess::database
