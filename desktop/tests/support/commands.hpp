#pragma once
// The command table's entry of one command, for tests that call commands as a page does.

#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/command.hpp"

namespace tess::test_support {

inline const contract::CommandDef& command_named(std::string_view name) {
  for (const auto& def : contract::command_table())
    if (def.name == name) return def;
  throw std::runtime_error("no command " + std::string(name));
}

}  // namespace tess::test_support
