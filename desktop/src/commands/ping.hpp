#pragma once

#include <string>

#include "error/app_error.hpp"

namespace tess::commands {

// "pong: <name>" for a name that is not blank.
Result<std::string> ping(std::string name);

}  // namespace tess::commands
