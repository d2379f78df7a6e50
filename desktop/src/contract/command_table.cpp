/*
 * Assembles the command table from one add function per area, and derives the registry entries and
 * the list of unbuilt names from it in the same order.
 */
#include "contract/command_table.hpp"

namespace tess::contract {

const std::vector<CommandDef>& command_table() {
  // Built once, on the first call, even if threads race for it; later calls return the same
  // vector.
  static const std::vector<CommandDef> table = [] {
    std::vector<CommandDef> t;
    // The order of these calls is the registry order.
    add_session_commands(t);
    add_capture_commands(t);
    add_review_commands(t);
    add_learning_record_commands(t);
    add_note_commands(t);
    add_system_commands(t);
    add_media_commands(t);
    add_window_commands(t);
    add_account_ai_commands(t);
    add_ai_document_commands(t);
    add_cloud_commands(t);
    return t;
  }();
  return table;
}

std::vector<json::CommandEntry> describe_commands(const std::vector<CommandDef>& table, json::TypeCatalog& catalog) {
  std::vector<json::CommandEntry> entries;
  entries.reserve(table.size());
  // `describe` is null in a default CommandDef, so entries must come from `command` or `unbuilt`,
  // which set it.
  for (const auto& def : table) entries.push_back(def.describe(def, catalog));
  return entries;
}

std::vector<json::CommandEntry> typed_command_registry(json::TypeCatalog& catalog) {
  return describe_commands(command_table(), catalog);
}

std::vector<std::string> unbuilt_commands(const std::vector<CommandDef>& table) {
  std::vector<std::string> names;
  for (const auto& def : table)
    if (!def.built) names.push_back(def.name);
  return names;
}

}  // namespace tess::contract
