#include "contract/command_table.hpp"

namespace tess::contract {

void add_account_ai_commands(std::vector<CommandDef>& /*t*/) {}

}  // namespace tess::contract
