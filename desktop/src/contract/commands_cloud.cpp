#include "contract/command_table.hpp"

namespace tess::contract {

void add_cloud_commands(std::vector<CommandDef>& /*t*/) {}

}  // namespace tess::contract
