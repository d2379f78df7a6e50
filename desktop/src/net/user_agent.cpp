/*
 * Overwrites the user agent with one that carries the build's version, keeping other settings.
 */
#include "net/user_agent.hpp"

#include <string>

#include "config/build_info.hpp"

namespace tess::net {

HttpSettings apply_user_agent(HttpSettings settings) {
  settings.user_agent = "Tessarine/" + std::string(config::version());
  return settings;
}

}  // namespace tess::net
