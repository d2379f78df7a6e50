/*
 * Decides whether a call from a page goes ahead, by window label, page origin and call name, and
 * separately by the length of its arguments. What a window may do comes from one table, built on
 * first use and never changed, in which access_of finds the entry by label. A label without an
 * entry is refused every name and has a size limit of zero. The name checks and the size checks
 * know nothing of each other, so passing one does not stand in for the other. Every refusal is an
 * invalid-input error whose text is meant for the page.
 */
#include "app/access.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "app/window_config.hpp"

#ifndef TESSARINE_DEV_SERVER
// Must expand to a constant, since is_app_origin tests it with if constexpr. The default of 0
// leaves the development server's origin out.
#define TESSARINE_DEV_SERVER 0
#endif

namespace tess::app {

namespace {

// The shell's own calls of the main window's pages, by plugin: the shell's standard set less
// everything that moves, resizes, closes or creates a window, grabs keys, reads files or opens
// addresses.
const std::map<std::string_view, std::vector<std::string_view>>& main_shell_calls() {
  // Keys and names are views of string literals, which live as long as the program, so copying the
  // views is enough. A call left out here is refused even to the main window.
  static const std::map<std::string_view, std::vector<std::string_view>> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "app_show_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show", "theme", "title"}},
  };
  return table;
}

// Joins plugin and command into the form a page sends: "event" and "listen" become
// "plugin:event|listen". admit_shell_call compares this whole string, so the separators must match
// exactly. The results are owned strings because no literal holds the joined text.
std::vector<std::string> full_names(const std::map<std::string_view, std::vector<std::string_view>>& by_plugin) {
  std::vector<std::string> out;
  for (const auto& [plugin, commands] : by_plugin) {
    for (auto command : commands) out.push_back("plugin:" + std::string(plugin) + "|" + std::string(command));
  }
  return out;
}

// The overlays that listen to the application's events subscribe and unsubscribe, nothing more.
std::vector<std::string> event_subscription() { return {"plugin:event|listen", "plugin:event|unlisten"}; }

// The largest arguments a page sends: in the main window a scanned frame (up to 1600 x 1600
// pixels of RGBA as base64, about 13.7 million characters); in the overlays the text of a
// reading session sent for flashcards (at most 200 paragraphs of at most 16 KiB each, about
// 3.3 million). The limits leave room above both.
constexpr std::size_t kMiB = 1024 * 1024;
// 1600 x 1600 pixels of 4 bytes are 10,240,000 bytes, which base64 turns into 13,653,336
// characters; the limit is 25,165,824. A larger frame size needs this sum done again.
constexpr std::size_t kMainCallChars = 24 * kMiB;
// 200 paragraphs of 16,384 bytes make 3,276,800, against a limit of 8,388,608. The rest is room
// for JSON escapes and field names.
constexpr std::size_t kOverlayCallChars = 8 * kMiB;
// The region picker sends a rectangle and the source it belongs to.
constexpr std::size_t kRegionCallChars = 1 * kMiB;
// The shell's own calls carry an event name, a short payload or a handle, in one message.
constexpr std::size_t kShellCallChars = kMaxMessageChars;

// An overlay that listens to the application's events and calls `commands`.
WindowAccess overlay(std::string_view window, std::vector<std::string_view> commands) {
  // Every overlay made here also gets the event subscription, so a window that must not listen is
  // written out in build_table instead.
  return WindowAccess{.window = window,
                      .commands = std::move(commands),
                      .shell_calls = event_subscription(),
                      .max_call_chars = kOverlayCallChars};
}

// Fields not named keep their defaults: no commands, no shell calls, zero characters. So "region"
// gets no shell calls and "region-frame" gets nothing. "main" leaves its command list empty
// because every_command decides for it.
std::vector<WindowAccess> build_table() {
  std::vector<WindowAccess> t;
  t.push_back(WindowAccess{.window = "main",
                           .every_command = true,
                           .shell_calls = full_names(main_shell_calls()),
                           .max_call_chars = kMainCallChars});
  t.push_back(overlay("hud", {"db_get_due_flashcards", "db_record_recall", "hud_dismiss", "hud_present"}));
  t.push_back(overlay("tracker", {"capture_mode_set", "capture_region_clear", "capture_region_pick",
                                  "media_capture_state", "media_capture_stop", "media_enable_listen_along",
                                  "media_open_audio_permission", "prefs_get", "tracker_commit_position",
                                  "tracker_dismiss", "tracker_move", "tracker_present", "tracker_set_compact",
                                  "tracking_not_now", "tracking_resolve"}));
  // The region picker reaches the application only through its own three commands.
  t.push_back(WindowAccess{.window = "region",
                           .commands = {"capture_region_cancel", "capture_region_pending", "capture_region_set"},
                           .max_call_chars = kRegionCallChars});
  // The region outline is a picture without a script: it calls nothing.
  t.push_back(WindowAccess{.window = "region-frame"});
  t.push_back(overlay("assess", {"ai_generate_flashcards", "assess_dismiss", "assess_present",
                                 "db_backlog_defer_session", "db_create_flashcards", "db_get_session_paragraphs",
                                 "prefs_get", "window_navigate"}));
  return t;
}

AppError refusal(std::string text) { return AppError::invalid_input(std::move(text)); }

// Whole names, case included; no prefixes or patterns.
bool contains(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Decimal units, for the message text only; the checks compare exact counts. The 262,144
// characters of one message read "262 KB", and the main window's 25,165,824 read "25.2 MB".
std::string megabytes(std::size_t chars) {
  char buffer[32];
  if (chars < 1'000'000) {
    std::snprintf(buffer, sizeof buffer, "%.0f KB", static_cast<double>(chars) / 1e3);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(chars) / 1e6);
  }
  return buffer;
}

// Takes the smaller limit for a shell call: in the main window "plugin:event|emit" may carry
// 262,144 characters, an own command 25,165,824. The minimum also keeps a window with a limit of
// zero at zero.
std::size_t call_limit(std::string_view window_label, std::string_view name) {
  const WindowAccess* access = access_of(window_label);
  std::size_t limit = access == nullptr ? 0 : access->max_call_chars;
  if (name.starts_with("plugin:")) limit = std::min(limit, kShellCallChars);
  return limit;
}

}  // namespace

// The table is never altered after its first use, so the pointers access_of hands out stay valid,
// and several threads may read it without a lock.
const std::vector<WindowAccess>& access_table() {
  static const std::vector<WindowAccess> table = build_table();
  return table;
}

const WindowAccess* access_of(std::string_view window_label) {
  for (const auto& w : access_table())
    if (w.window == window_label) return &w;
  return nullptr;
}

// every_command has to be asked as well as the lists, since the main window's command list is
// empty. Of the windows in the table, only "region-frame" gives false.
bool calls_anything(std::string_view window_label) {
  const WindowAccess* access = access_of(window_label);
  return access != nullptr && (access->every_command || !access->commands.empty() || !access->shell_calls.empty());
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool is_app_origin(std::string_view origin) {
  const auto& c = app_config();
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  if (origin == c.origin()) return true;
  if constexpr (TESSARINE_DEV_SERVER) {
    std::string_view dev = c.dev_url;
    while (!dev.empty() && dev.back() == '/') dev.remove_suffix(1);
    // An unset dev_url must match nothing; without the emptiness test, an empty origin would equal
    // it.
    return !dev.empty() && origin == dev;
  }
  return false;
}

// The origin is checked for the main window too. With every_command the name itself is not
// examined, so a command that does not exist passes here and is answered as not found by
// Core::dispatch.
Status admit_command(std::string_view window_label, std::string_view origin, std::string_view command) {
  const WindowAccess* access = access_of(window_label);
  const bool admitted = access != nullptr && is_app_origin(origin) &&
                        (access->every_command || contains(access->commands, command));
  if (!admitted) return fail(refusal(not_allowed_text(command)));
  return {};
}

// every_command plays no part here: the main window is held to its list as well.
// "plugin:window|close" is not on it and is refused there.
Status admit_shell_call(std::string_view window_label, std::string_view origin, std::string_view call) {
  const WindowAccess* access = access_of(window_label);
  if (access == nullptr || !is_app_origin(origin)) return fail(refusal(not_allowed_text(call)));
  if (std::find(access->shell_calls.begin(), access->shell_calls.end(), call) == access->shell_calls.end()) {
    return fail(refusal(not_allowed_text(call)));
  }
  return {};
}

// call_limit sorts names by the same prefix. The two tests must stay alike, or a call would be
// admitted as one kind and measured as the other.
Status admit(std::string_view window_label, std::string_view origin, std::string_view name) {
  if (name.starts_with("plugin:")) return admit_shell_call(window_label, origin, name);
  return admit_command(window_label, origin, name);
}

// The limit itself still passes: an overlay may send 8,388,608 characters, and one more is
// refused. Only the size is judged here, not whether the window may make the call.
Status admit_call_size(std::string_view window_label, std::string_view name, std::size_t chars) {
  const std::size_t limit = call_limit(window_label, name);
  if (chars <= limit) return {};
  return fail(refusal("this request is too large (" + megabytes(chars) +
                      "; a call from this window may carry at most " + megabytes(limit) + ")"));
}

// Names only the limit, because the full size is unknown while parts are still arriving.
AppError call_too_large(std::string_view window_label, std::string_view name) {
  return refusal("this request is too large: a call from this window may carry at most " +
                 megabytes(call_limit(window_label, name)));
}

// Applies to a single message whatever its window; a call sent in parts is measured as a whole by
// admit_call_size.
Status admit_message_size(std::size_t chars) {
  if (chars <= kMaxMessageChars) return {};
  return fail(refusal("this request was sent in one piece of " + megabytes(chars) + "; anything above " +
                      megabytes(kMaxMessageChars) + " must come in parts"));
}

}  // namespace tess::app
