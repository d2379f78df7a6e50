/*
 * Answers questions about X11 windows by asking the X server through the shared connection, and
 * about the processes behind them by reading /proc. The process id a window advertises links the
 * two halves: it leads from a window to its executable, its open descriptors and its child
 * processes. Failures on either side come back as an absent value, zero or false. Terminal
 * detection combines both halves, running the cheap name checks before the walk through /proc.
 */
#include "platform/foreground/x11_foreground.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace tess::platform::foreground {

X11ForegroundWindows::X11ForegroundWindows(std::shared_ptr<x11::Connection> connection)
    : connection_(std::move(connection)) {}

namespace {

// The top-level ancestor (a child of the root) of a window.
std::optional<xcb_window_t> top_level_of(x11::Connection& conn, xcb_window_t w) {
  // Each step is a round trip and the tree may change in between, so the climb is capped at 64
  // levels and then gives up.
  for (int guard = 0; guard < 64 && w != XCB_NONE; ++guard) {
    auto* reply = xcb_query_tree_reply(conn.get(), xcb_query_tree(conn.get(), w), nullptr);
    if (reply == nullptr) return std::nullopt;
    const xcb_window_t parent = reply->parent;
    const xcb_window_t root = reply->root;
    std::free(reply);
    // The root itself has no parent, so it would be returned as it is.
    if (parent == root || parent == XCB_NONE) return w;
    w = parent;
  }
  return std::nullopt;
}

}  // namespace

std::optional<WindowHandle> X11ForegroundWindows::foreground_window() {
  if (!connection_) return std::nullopt;
  auto& conn = *connection_;
  if (auto active = conn.window_property(conn.root(), "_NET_ACTIVE_WINDOW")) {
    // A property that is present but holds no window means nothing is active; the focus fallback
    // is only for when the property cannot be read.
    if (*active != XCB_NONE) return WindowHandle{*active};
    return std::nullopt;
  }
  // No EWMH window manager: the window with the input focus, raised to its top-level window.
  auto* focus = xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr);
  if (focus == nullptr) return std::nullopt;
  const xcb_window_t w = focus->focus;
  std::free(focus);
  // The focus can also be None or PointerRoot, which are special values and not windows to climb
  // from.
  if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == conn.root()) return std::nullopt;
  auto top = top_level_of(conn, w);
  if (!top) return std::nullopt;
  return WindowHandle{*top};
}

std::uint32_t X11ForegroundWindows::window_process_id(WindowHandle window) {
  // X ids have 32 bits while the handle can hold more. Without the range check the cast would turn
  // 0x100000005 into window 5, a different window.
  if (!connection_ || window == 0 || window > 0xFFFFFFFFULL) return 0;
  return connection_->cardinal(static_cast<xcb_window_t>(window), "_NET_WM_PID").value_or(0);
}

std::optional<std::string> X11ForegroundWindows::window_title(WindowHandle window) {
  if (!connection_ || window == 0 || window > 0xFFFFFFFFULL) return std::nullopt;
  const auto w = static_cast<xcb_window_t>(window);
  auto title = connection_->text(w, "_NET_WM_NAME");
  // An empty _NET_WM_NAME counts as missing too, so the older property still gets its chance.
  if (!title || title->empty()) title = connection_->text(w, "WM_NAME");
  if (!title || title->empty()) return std::nullopt;
  return title;
}

std::optional<std::string> X11ForegroundWindows::process_image_path(std::uint32_t pid) {
  return linux_process_image(pid);
}

std::optional<WindowClass> X11ForegroundWindows::window_class(WindowHandle window) {
  if (!connection_ || window == 0 || window > 0xFFFFFFFFULL) return std::nullopt;
  auto p = connection_->property(static_cast<xcb_window_t>(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!p || p->format != 8) return std::nullopt;
  const std::string raw(p->data.begin(), p->data.end());
  // The property holds two strings, each ended by a null byte: "xterm\0XTerm\0" gives instance
  // "xterm" and name "XTerm". Without any null byte the whole value becomes the instance and the
  // name stays empty.
  const auto nul = raw.find('\0');
  WindowClass c;
  c.instance = x11::latin1_to_utf8(raw.substr(0, nul));
  if (nul != std::string::npos) {
    const auto rest = raw.substr(nul + 1);
    c.name = x11::latin1_to_utf8(rest.substr(0, rest.find('\0')));
  }
  return c;
}

std::optional<RootGeometry> X11ForegroundWindows::window_geometry(WindowHandle window) {
  if (!connection_ || window == 0 || window > 0xFFFFFFFFULL) return std::nullopt;
  auto* c = connection_->get();
  const auto w = static_cast<xcb_window_t>(window);
  auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  if (geo == nullptr) return std::nullopt;
  RootGeometry g;
  g.width = geo->width;
  g.height = geo->height;
  std::free(geo);
  // The geometry reply gives a position relative to the parent, which is often the window
  // manager's frame, so the window's origin is translated to root coordinates instead.
  auto* tr = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, connection_->root(), 0, 0), nullptr);
  if (tr == nullptr) return std::nullopt;
  g.x = tr->dst_x;
  g.y = tr->dst_y;
  std::free(tr);
  return g;
}

std::optional<ScreenEdges> X11ForegroundWindows::window_rect(WindowHandle window) {
  const auto g = window_geometry(window);
  if (!g || g->width == 0 || g->height == 0) return std::nullopt;
  // Widening first keeps the sum signed: x -200 with width 100 ends at -100, whereas adding the
  // 32-bit values directly would wrap to a huge unsigned number.
  return ScreenEdges{g->x, g->y, std::int64_t{g->x} + g->width, std::int64_t{g->y} + g->height};
}

bool X11ForegroundWindows::is_own_window(WindowHandle window) {
  const auto pid = window_process_id(window);
  // Zero means the owner is unknown, which must not count as ours.
  return pid != 0 && pid == static_cast<std::uint32_t>(::getpid());
}

bool X11ForegroundWindows::is_terminal(WindowHandle window) {
  // Ordered by cost: the executable's name, then one more property, and last the scan of
  // descriptors, which may visit many processes.
  if (ForegroundWindows::is_terminal(window)) return true;
  if (auto c = window_class(window); c && (names_terminal_emulator(c->instance) || names_terminal_emulator(c->name)))
    return true;
  const auto pid = window_process_id(window);
  return pid != 0 && holds_terminal_master(pid);
}

namespace {

bool own_terminal_master(std::uint32_t pid) {
  std::error_code ec;
  std::filesystem::directory_iterator fds(std::filesystem::path("/proc") / std::to_string(pid) / "fd", ec);
  if (ec) return false;
  for (const auto& fd : fds) {
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(fd.path(), link_ec);
    // A descriptor may be closed between the listing and this read; that one is skipped and the
    // scan goes on.
    if (link_ec) continue;
    if (target == "/dev/ptmx" || target == "/dev/pts/ptmx") return true;
  }
  return false;
}

// The parent of each running process, from /proc/<pid>/stat (its fourth field, after the command
// name in parentheses, which may itself hold spaces and parentheses).
std::multimap<std::uint32_t, std::uint32_t> children_by_parent() {
  std::multimap<std::uint32_t, std::uint32_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes, which also keeps stoul below from throwing
    // on other entries.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // Searching for the last parenthesis copes with odd command names: "42 (a) b) S 7" leaves " S
    // 7", so the state is S and the parent is 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    std::uint32_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, static_cast<std::uint32_t>(std::stoul(name)));
  }
  return children;
}

}  // namespace

bool holds_terminal_master(std::uint32_t pid) {
  if (pid == 0) return false;
  if (own_terminal_master(pid)) return true;
  // An editor's terminal panel is often run by a helper process the editor started.
  const auto children = children_by_parent();
  // Walks all descendants, not just direct children, over one snapshot of the process table. The
  // seen set starts with pid itself, so no process is checked twice and a loop in the snapshot
  // cannot keep the walk running.
  std::vector<std::uint32_t> queue{pid};
  std::set<std::uint32_t> seen{pid};
  while (!queue.empty()) {
    const auto parent = queue.back();
    queue.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second).second) continue;
      if (own_terminal_master(it->second)) return true;
      queue.push_back(it->second);
    }
  }
  return false;
}

std::optional<std::string> linux_process_image(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink(proc / "exe", ec);
  if (!ec && !exe.empty()) {
    std::string path = exe.string();
    constexpr std::string_view deleted = " (deleted)";
    // Linux adds this suffix when the file was removed or replaced while running, as in an
    // upgrade. Cutting it turns "/usr/bin/kitty (deleted)" into "/usr/bin/kitty", which name
    // matching can recognise.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
  }
  // Another user's process: its command name is still readable.
  std::ifstream comm(proc / "comm");
  std::string name;
  // This is a bare name that the kernel cuts to 15 characters, so callers cannot rely on getting a
  // path.
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return std::nullopt;
}

}  // namespace tess::platform::foreground
