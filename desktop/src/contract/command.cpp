/*
 * Words the refusals and failures that the command templates answer with, so that each kind reads
 * the same for every command.
 */
#include "contract/command.hpp"

namespace tess::contract {

std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

AppError not_available(const std::string& command) {
  return AppError::internal("not available in this build: " + command);
}

namespace detail {

std::string missing_state(const std::string& state_type, const std::string& command) {
  return "state not managed for field `" + state_type + "` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

Reply internal_failure(const std::string& command, const char* what) {
  std::string text = "command " + command + " failed";
  // `what` is null when the thrown value was no std::exception; the text then ends at "failed".
  if (what != nullptr) text += std::string(": ") + what;
  // Goes out as a serialized AppError, whereas a refused argument is answered as a bare JSON
  // string.
  return Reply::failure(AppError::internal(std::move(text)).serialize());
}

}  // namespace detail

}  // namespace tess::contract
