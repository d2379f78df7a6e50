#include "database/abandoned_sessions.hpp"

namespace tess::database {

Result<std::int64_t> close_abandoned_sessions(const Database& db, std::int64_t now_ms) {
  return db.execute(
      "UPDATE sessions SET "
      "ended_at = MAX(started_at, COALESCE((SELECT MAX(p.captured_at) FROM paragraph_snapshots p "
      "WHERE p.session_id = sessions.id AND p.deleted = 0), started_at)), "
      "updated_at = ?1, dirty = 1 "
      "WHERE ended_at IS NULL AND deleted = 0",
      now_ms);
}

}  // namespace tess::database
