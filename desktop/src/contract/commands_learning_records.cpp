#include "commands/content.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

void add_learning_record_commands(std::vector<CommandDef>& t) {
  using namespace commands;
  t.push_back(command<&db_get_recommendations>(
      "db_get_recommendations", Mode::Sync, {"limit"},
      " Active (non-dismissed) recommendations, newest first. Synced from the\n backend insights flow and rendered in "
      "the Recommendations panel."));
  t.push_back(command<&db_dismiss_recommendation>(
      "db_dismiss_recommendation", Mode::Sync, {"id"},
      " Dismiss a recommendation locally (tombstoned + synced on next push)."));
  t.push_back(command<&db_get_kwl>(
      "db_get_kwl", Mode::Sync, {"material_id"},
      " The cached KWL chart for a material (synced from the backend KWL agent), or\n `None` if one has not been "
      "computed yet. The frontend parses `payload_json`\n into the displayable `KwlChart` shape."));
  t.push_back(command<&db_get_reflection>(
      "db_get_reflection", Mode::Sync, {"period", "range_start"},
      " The cached reflection for a specific (period, window), if any. `period` is\n \"daily\" | \"weekly\" | "
      "\"monthly\". Used for instant load of a known window."));
  t.push_back(command<&db_get_recent_reflections>(
      "db_get_recent_reflections", Mode::Sync, {"period", "limit"},
      " Recent reflections for a period, newest window first — the journal history."));
}

}  // namespace tess::contract
