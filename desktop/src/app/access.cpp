#include "app/access.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "app/window_config.hpp"

namespace tess::app {

namespace {

// The windows whose pages may call the shell's own commands. The region picker and its outline
// reach the application only through its own commands.
constexpr std::array<std::string_view, 4> kShellWindows = {"assess", "hud", "main", "tracker"};

// The shell commands each of those windows may call, by plugin.
const std::map<std::string_view, std::set<std::string_view>, std::less<>>& allowed_shell_commands() {
  static const std::map<std::string_view, std::set<std::string_view>, std::less<>> table = {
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

bool is_shell_window(std::string_view label) {
  return std::find(kShellWindows.begin(), kShellWindows.end(), label) != kShellWindows.end();
}

AppError refusal(std::string text) { return AppError::invalid_input(std::move(text)); }

}  // namespace

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool is_app_origin(std::string_view origin) {
  const auto& c = app_config();
  std::string own = c.origin();
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  if (origin == own) return true;
  std::string_view dev = c.dev_url;
  while (!dev.empty() && dev.back() == '/') dev.remove_suffix(1);
  return !dev.empty() && origin == dev;
}

const std::vector<std::string_view>& main_window_only_commands() {
  // Commands that wipe stored data, change the settings or the account, or write a file for the
  // learner: no overlay page calls them, so a page in another window cannot either.
  static const std::vector<std::string_view> names = {
      "db_clear_local_data", "cloud_clear_data", "prefs_set", "auth_register", "auth_login", "auth_logout",
      "auth_status", "auth_update_profile", "auth_request_password_reset", "reflection_export",
  };
  return names;
}

Status admit_command(std::string_view window_label, std::string_view origin, std::string_view command) {
  if (!is_app_origin(origin)) return fail(refusal(not_allowed_text(command)));
  const auto& only_main = main_window_only_commands();
  if (window_label != "main" && std::find(only_main.begin(), only_main.end(), command) != only_main.end()) {
    return fail(refusal("Command " + std::string(command) + " not allowed by ACL: only the main window may call it, not the window \"" +
                        std::string(window_label) + "\""));
  }
  return {};
}

Status admit_shell_call(std::string_view window_label, std::string_view origin, std::string_view call) {
  if (!is_app_origin(origin) || !is_shell_window(window_label)) return fail(refusal(not_allowed_text(call)));
  std::string_view rest = call;
  if (!rest.starts_with("plugin:")) return fail(refusal(not_allowed_text(call)));
  rest.remove_prefix(7);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return fail(refusal(not_allowed_text(call)));
  std::string_view plugin = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  const auto& table = allowed_shell_commands();
  auto it = table.find(plugin);
  if (it == table.end() || !it->second.contains(command)) return fail(refusal(not_allowed_text(call)));
  return {};
}

Status admit(std::string_view window_label, std::string_view origin, std::string_view name) {
  if (name.starts_with("plugin:")) return admit_shell_call(window_label, origin, name);
  return admit_command(window_label, origin, name);
}

}  // namespace tess::app
