#include "contract/command_table.hpp"

namespace tess::contract {

void add_note_commands(std::vector<CommandDef>& /*t*/) {}

}  // namespace tess::contract
