/*
 * Passes learning-record requests to the database layer, supplying the system clock where the time
 * matters. Nothing is trimmed or validated here, so ids and records arrive below exactly as the
 * caller sent them, and errors return unchanged.
 */
#include "commands/learning_records.hpp"

#include "config/clock.hpp"
#include "database/backlog.hpp"
#include "database/learning_store.hpp"
#include "database/list_limit.hpp"

namespace tess::commands {

using namespace database;

Result<CardExposure> db_record_exposure(Database& db, NewCardExposure exposure) {
  return exposure::record(db, exposure, config::system_clock());
}

Result<PolicyTransition> db_log_policy_decision(Database& db, NewPolicyTransition decision) {
  return transitions::log(db, decision, config::system_clock());
}

Result<std::vector<PolicyTransition>> db_get_policy_transitions(Database& db, std::optional<std::int64_t> limit) {
  // Transitions have a default and maximum of their own, separate from the shared list limits the
  // backlog uses.
  return transitions::recent(db, database::clamp_limit(limit, transitions::kDefaultLimit, transitions::kMaxLimit));
}

// Computed on request against the current time, so the answer can change without a new record.
Result<StreakInfo> db_get_streak(Database& db) { return StreakInfo::compute(db, config::system_clock()); }

Result<std::vector<BacklogItem>> db_backlog_list(Database& db, std::optional<std::int64_t> limit) {
  return database::backlog::list(
      db, database::clamp_limit(limit, ::tess::database::kDefaultListLimit, ::tess::database::kMaxListLimit), config::system_clock());
}

// Unlike the list, the count takes no clock, so the current time is not passed to it.
Result<std::int64_t> db_backlog_count(Database& db) { return database::backlog::count(db); }

Status db_backlog_defer(Database& db, std::string material_id) {
  return database::backlog::defer(db, material_id, config::system_clock());
}

Status db_backlog_defer_session(Database& db, std::string session_id) {
  return database::backlog::defer_session(db, session_id, config::system_clock());
}

Status db_backlog_set_muted(Database& db, std::string material_id, bool muted) {
  return database::backlog::set_muted(db, material_id, muted, config::system_clock());
}

}  // namespace tess::commands
