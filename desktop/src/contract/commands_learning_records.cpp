#include "contract/command_table.hpp"

namespace tess::contract {

void add_learning_record_commands(std::vector<CommandDef>& /*t*/) {}

}  // namespace tess::contract
