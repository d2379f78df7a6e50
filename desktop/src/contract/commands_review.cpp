#include "commands/local_data.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

void add_review_commands(std::vector<CommandDef>& t) {
  t.push_back(command<&commands::db_clear_local_data>(
      "db_clear_local_data", Mode::Sync, {},
      "Wipe all local user content (sessions, materials, flashcards, assessments…).\n Developer maintenance only — "
      "the UI hides this in production builds."));
}

}  // namespace tess::contract
