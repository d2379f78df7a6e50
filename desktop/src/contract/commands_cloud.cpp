/*
 * Adds the commands for AI usage figures, erasing backend content, sending feedback and running a
 * sync to the command table, all in asynchronous mode.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/types.hpp"
#include "commands/cloud.hpp"
#include "commands/cloud_data.hpp"
#include "sync/summary.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

void add_cloud_commands(std::vector<CommandDef>& t) {
  // `start` and `end` work only as a pair: with one of them missing, `days` decides the range.
  // Both ends count, so equal values cover one day.
  t.push_back(command<&commands::cloud_get_usage>("cloud_get_usage", Mode::Async, {"days", "start", "end"},
      " Fetch the signed-in user's AI usage summary (daily timeline + per-operation\n"
      " breakdown). Powers the Account usage chart. Defaults to the last `days` days,\n"
      " or an explicit inclusive `start`/`end` (YYYY-MM-DD) range when both are given."));
  // Concerns the backend copy; the local content is wiped by `db_clear_local_data`.
  t.push_back(command<&commands::cloud_clear_data>("cloud_clear_data", Mode::Async, {},
      " Delete all of the signed-in user's content from the backend. Developer\n"
      " maintenance only \u2014 the desktop hides this in production builds."));
  t.push_back(command<&commands::feedback_submit>("feedback_submit", Mode::Async, {"feedback"},
      " Send in-app feedback. The current app version is attached automatically so\n"
      " operators can triage reports by build."));
  t.push_back(command<&commands::sync_run>("sync_run", Mode::Async, {}));
}

}  // namespace tess::contract
