#pragma once
// The foreground window on an X11 desktop, through the window manager's EWMH hints:
// _NET_ACTIVE_WINDOW, _NET_WM_PID, _NET_WM_NAME (else WM_NAME), WM_CLASS; the executable from
// /proc/<pid>/exe (else the process's command name).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/x11_connection.hpp"
#include "platform/foreground/foreground.hpp"

namespace tess::platform::foreground {

struct WindowClass {
  std::string instance;  // first WM_CLASS string
  std::string name;      // second WM_CLASS string
};

// A window's rectangle in root-window coordinates.
struct RootGeometry {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

class X11ForegroundWindows final : public ForegroundWindows {
 public:
  // With a null connection every answer is absent.
  explicit X11ForegroundWindows(std::shared_ptr<x11::Connection> connection);

  std::optional<WindowHandle> foreground_window() override;
  std::uint32_t window_process_id(WindowHandle window) override;
  std::optional<std::string> window_title(WindowHandle window) override;
  std::optional<std::string> process_image_path(std::uint32_t pid) override;
  std::optional<ScreenEdges> window_rect(WindowHandle window) override;
  bool desktop_available() override { return connection_ != nullptr; }
  // By the executable's name, the window's class, or the process (or one it started) holding the
  // master side of a terminal device, which every terminal emulator does, known by name or not.
  bool is_terminal(WindowHandle window) override;

  std::optional<WindowClass> window_class(WindowHandle window);
  std::optional<RootGeometry> window_geometry(WindowHandle window);
  // Whether the window belongs to this very process (our own overlays and windows).
  bool is_own_window(WindowHandle window);

 private:
  std::shared_ptr<x11::Connection> connection_;
};

// The executable of a process: /proc/<pid>/exe, else the command name of /proc/<pid>/comm;
// absent when neither can be read.
std::optional<std::string> linux_process_image(std::uint32_t pid);
// Whether the process, or one it started, has the master side of a pseudo-terminal open
// (/dev/ptmx): what a terminal emulator, or an editor's terminal panel, does for the shell it runs.
// False when the descriptors cannot be read.
bool holds_terminal_master(std::uint32_t pid);

}  // namespace tess::platform::foreground
