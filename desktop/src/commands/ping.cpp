#include "commands/ping.hpp"

#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::commands {

Result<std::string> ping(std::string name) {
  auto trimmed = text::trim(name);
  if (trimmed.empty()) return invalid_input("name must not be empty");
  telemetry::debug("tessarine_lib::commands", "ping invoked", {{"name", telemetry::excerpt(trimmed)}});
  return "pong: " + std::string(trimmed);
}

}  // namespace tess::commands
