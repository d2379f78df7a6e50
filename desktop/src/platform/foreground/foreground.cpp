#include "platform/foreground/foreground.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace tess::platform::foreground {
namespace {

// Terminal emulators by executable and by window class, lower case. A terminal that is missing
// here is still told on X11 by the terminal device it holds (x11_foreground.cpp).
constexpr std::string_view kTerminals[] = {
    "xterm", "uxterm", "koi8rxterm", "lxterm", "rxvt", "urxvt", "rxvt-unicode", "urxvtd", "aterm", "eterm",
    "kterm", "mlterm", "st", "st-256color", "gnome-terminal", "gnome-terminal-server", "kgx", "org.gnome.console",
    "ptyxis", "konsole", "yakuake", "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "terminator",
    "tilix", "guake", "tilda", "sakura", "terminology", "alacritty", "kitty", "foot", "footclient", "wezterm",
    "wezterm-gui", "org.wezfurlong.wezterm", "contour", "deepin-terminal", "io.elementary.terminal",
    "cool-retro-term", "roxterm", "zutty"};

}  // namespace

bool names_terminal_emulator(std::string_view executable_or_class) {
  const auto slash = executable_or_class.rfind('/');
  if (slash != std::string_view::npos) executable_or_class.remove_prefix(slash + 1);
  std::string name(executable_or_class);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return !name.empty() && std::find(std::begin(kTerminals), std::end(kTerminals), name) != std::end(kTerminals);
}

bool ForegroundWindows::is_terminal(WindowHandle window) {
  const auto pid = window_process_id(window);
  if (pid == 0) return false;
  const auto image = process_image_path(pid);
  return image && names_terminal_emulator(*image);
}

}  // namespace tess::platform::foreground
