#pragma once
// The foreground window and the process behind it.

#include <cstdint>
#include <optional>
#include <string>

namespace tess::platform {

// An opaque window handle of the window system.
using WindowHandle = std::uint64_t;

class ForegroundWindows {
 public:
  virtual ~ForegroundWindows() = default;
  // The window in front, if any.
  virtual std::optional<WindowHandle> foreground_window() = 0;
  // The id of the process that owns the window; 0 when it cannot be told.
  virtual std::uint32_t window_process_id(WindowHandle window) = 0;
  // The window's title text; absent when it has none or it cannot be read.
  virtual std::optional<std::string> window_title(WindowHandle window) = 0;
  // The full image path of the process's executable; absent when the process cannot be opened.
  virtual std::optional<std::string> process_image_path(std::uint32_t pid) = 0;
  // False when there is no window system to ask at all (no display to connect to).
  virtual bool desktop_available() { return true; }
};

}  // namespace tess::platform
