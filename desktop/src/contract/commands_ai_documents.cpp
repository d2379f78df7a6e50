#include "contract/command_table.hpp"

namespace tess::contract {

void add_ai_document_commands(std::vector<CommandDef>& /*t*/) {}

}  // namespace tess::contract
