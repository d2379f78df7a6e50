#pragma once
// The foreground window and the process behind it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.hpp"
#include "platform/window_handle.hpp"

namespace tess::platform::foreground {

class ForegroundWindows : public WindowFacts {
 public:
  ~ForegroundWindows() override = default;
  // The window in front, if any.
  std::optional<WindowHandle> foreground_window() override = 0;
  // The id of the process that owns the window; 0 when it cannot be told.
  std::uint32_t window_process_id(WindowHandle window) override = 0;
  // The window's title text; absent when it has none or it cannot be read.
  std::optional<std::string> window_title(WindowHandle window) override = 0;
  // The full image path of the process's executable; absent when the process cannot be opened.
  virtual std::optional<std::string> process_image_path(std::uint32_t pid) = 0;
  // Where the window lies on screen, as the window system places it; absent when it cannot be
  // told. A window whose application exposes no accessibility tree is known by this alone.
  virtual std::optional<ScreenEdges> window_rect(WindowHandle) { return std::nullopt; }
  // False when there is no window system to ask at all (no display to connect to).
  virtual bool desktop_available() { return true; }
  // Whether the window is a terminal emulator's: keys typed into it go to the programs running in
  // it, and Ctrl+C interrupts them. This default tells by the executable's name.
  virtual bool is_terminal(WindowHandle window);
};

// Whether an executable (a path or a bare name) or a window class names a terminal emulator.
bool names_terminal_emulator(std::string_view executable_or_class);

}  // namespace tess::platform::foreground
