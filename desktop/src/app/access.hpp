#pragma once
// Which calls a page may make, by the label of its window and the origin of its page (both
// taken by the shell from the page object the message arrived on, never from the message).
//
// Each window admits the calls its own pages make and nothing more: the main window every one of
// the program's own commands and the shell calls of its pages; an overlay the own commands its
// page calls and the event subscription where it listens; the region outline, which runs no
// script, nothing at all. The lists below are checked against the pages' sources by a test, so a
// page cannot call what its window refuses. A call from a page of any other origin is refused.
// A refusal is Err with the refusal text in `text()`; the shell answers it to the page and never
// hands the call on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace tess::app {

// What one window may call.
struct WindowAccess {
  std::string_view window;                  // the window's label
  bool every_command = false;               // every own command (the main window)
  std::vector<std::string_view> commands;   // else these own commands
  std::vector<std::string> shell_calls;     // full names, "plugin:<plugin>|<command>"
  std::size_t max_call_chars = 0;           // the largest arguments text a call may carry
};

// One entry per window of the configuration, in its order.
const std::vector<WindowAccess>& access_table();
// The entry of a window; null for a label that is no window.
const WindowAccess* access_of(std::string_view window_label);

// Whether the window's pages may call anything at all.
bool calls_anything(std::string_view window_label);

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// Whether `origin` is the application's own page origin ("tessarine://app"); in a development
// build also the development server's origin.
bool is_app_origin(std::string_view origin);

// One of the program's own commands.
Status admit_command(std::string_view window_label, std::string_view origin, std::string_view command);
// One of the shell's own calls, by its full name, e.g. "plugin:event|listen".
Status admit_shell_call(std::string_view window_label, std::string_view origin, std::string_view call);
// Either: names starting "plugin:" go to admit_shell_call, others to admit_command.
Status admit(std::string_view window_label, std::string_view origin, std::string_view name);

// One message from a page carries at most this many characters of arguments: the window system
// reads every message whole on its one thread before anything else runs there, so larger
// arguments come in parts of at most this size, one after another, and the other windows' calls
// pass between them.
inline constexpr std::size_t kMaxMessageChars = 256 * 1024;

// A call of `name` whose arguments are `chars` characters long (as the page sent them, before
// anything reads them): refused when larger than the window admits (the shell's own calls, which
// never come in parts, carry at most kMaxMessageChars), with a sentence the page can show.
Status admit_call_size(std::string_view window_label, std::string_view name, std::size_t chars);
// The refusal of a call that came in parts and went beyond its window's limit on the way.
AppError call_too_large(std::string_view window_label, std::string_view name);
// One message of `chars` characters: refused above kMaxMessageChars.
Status admit_message_size(std::size_t chars);

}  // namespace tess::app
