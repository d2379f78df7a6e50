#pragma once
// Command bodies of the learning records: card exposure, the policy decision log, the streak and
// the backlog. Limits are clamped here; the stores take them as given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/learning_records.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"

namespace tess::commands {

Result<database::CardExposure> db_record_exposure(database::Database& db, database::NewCardExposure exposure);
Result<database::PolicyTransition> db_log_policy_decision(database::Database& db,
                                                          database::NewPolicyTransition decision);
Result<std::vector<database::PolicyTransition>> db_get_policy_transitions(database::Database& db,
                                                                          std::optional<std::int64_t> limit);
Result<database::StreakInfo> db_get_streak(database::Database& db);

Result<std::vector<database::BacklogItem>> db_backlog_list(database::Database& db, std::optional<std::int64_t> limit);
Result<std::int64_t> db_backlog_count(database::Database& db);
Status db_backlog_defer(database::Database& db, std::string material_id);
Status db_backlog_defer_session(database::Database& db, std::string session_id);
Status db_backlog_set_muted(database::Database& db, std::string material_id, bool muted);

}  // namespace tess::commands
