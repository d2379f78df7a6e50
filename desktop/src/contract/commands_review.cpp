#include "contract/command_table.hpp"

namespace tess::contract {

void add_review_commands(std::vector<CommandDef>& /*t*/) {}

}  // namespace tess::contract
