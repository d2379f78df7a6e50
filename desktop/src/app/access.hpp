#pragma once
// Which calls a page may make, by the label of its window and the origin of its page (both
// taken by the shell from the page object the message arrived on, never from the message).
//
// Own commands (the contract's snake_case names) are admitted from the app's own origin in
// every window, except the destructive and settings-changing ones, which only the main window
// may call. Shell calls ("plugin:<plugin>|<command>") are looked up in the per-window access
// table. A refusal is Err with the refusal text in `text()`; the shell answers it to the page as
// a plain JSON string and never hands the call on.

#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace tess::app {

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// Whether `origin` is the application's own page origin (the app scheme and host, or the
// development server), e.g. "tessarine://app".
bool is_app_origin(std::string_view origin);

// One of the program's own commands.
Status admit_command(std::string_view window_label, std::string_view origin, std::string_view command);
// One of the shell's own calls, by its full name, e.g. "plugin:event|listen".
Status admit_shell_call(std::string_view window_label, std::string_view origin, std::string_view call);
// Either: names starting "plugin:" go to admit_shell_call, others to admit_command.
Status admit(std::string_view window_label, std::string_view origin, std::string_view name);

// The own commands only the main window may call.
const std::vector<std::string_view>& main_window_only_commands();

}  // namespace tess::app
