/*
 * Keeps the pending mark as a row of app_meta and runs the SQL that rebuilds the file. The mark is
 * written first and deleted last, and finish_pending_compaction calls compact only when it finds
 * the row, so a failure part-way leaves the mark for another try.
 */
#include "database/compaction.hpp"

#include "database/database.hpp"
#include "telemetry/log.hpp"

namespace tess::database {

Status mark_compaction_pending(Connection& conn) {
  // Marking twice still leaves one row, as the conflict turns the insert into an update.
  auto n = conn.execute(
      "INSERT INTO app_meta (key, value) VALUES (?1, '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      kCompactionPendingKey);
  if (!n) return fail(std::move(n.error()));
  return {};
}

Result<bool> compact(Connection& conn) {
  // SQLite refuses VACUUM inside a transaction, so the caller must not hold one open.
  if (auto s = conn.execute_batch("VACUUM"); !s) return fail(std::move(s.error()));
  // (busy, frames in the journal, frames written back): busy means a reader kept old frames.
  auto busy = conn.query_row("PRAGMA wal_checkpoint(TRUNCATE)", column<std::int64_t>);
  if (!busy) return fail(std::move(busy.error()));
  // Leaving before the DELETE is what keeps the mark.
  if (*busy != 0) return false;
  auto n = conn.execute("DELETE FROM app_meta WHERE key = ?1", kCompactionPendingKey);
  if (!n) return fail(std::move(n.error()));
  return true;
}

Status finish_pending_compaction(Connection& conn) {
  auto pending = conn.query_optional("SELECT 1 FROM app_meta WHERE key = ?1", column<std::int64_t>,
                                     kCompactionPendingKey);
  if (!pending) return fail(std::move(pending.error()));
  if (!*pending) return {};
  auto done = compact(conn);
  if (!done) return fail(std::move(done.error()));
  if (*done) {
    telemetry::info(kLogTarget, "database file compacted after a wipe");
  } else {
    telemetry::warn(kLogTarget, "database file compaction after a wipe waits for readers");
  }
  return {};
}

}  // namespace tess::database
