#include "commands/ping.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

void add_session_commands(std::vector<CommandDef>& t) {
  t.push_back(command<&commands::ping>("ping", Mode::Sync, {"name"}, "Liveness check used by the pages."));
}

}  // namespace tess::contract
