#pragma once
// The real platform services of an X11 desktop, for the setup step: foreground window and
// process, idle time, the accessibility tree, the clipboard and the highlight, synthesised keys
// and window printing. Without a display (or without the accessibility bus) the affected services are
// stand-ins that answer "nothing there"; they never crash.

#include <memory>

#include "platform/accessibility/accessibility_status.hpp"
#include "platform/automation/automation.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/foreground/foreground.hpp"
#include "platform/idle/idle.hpp"
#include "platform/keyboard/keyboard.hpp"
#include "platform/window_capture/window_printer.hpp"

namespace tess::app {

struct LinuxDesktop {
  std::shared_ptr<platform::foreground::ForegroundWindows> foreground;
  std::shared_ptr<platform::automation::AutomationFactory> automation;
  std::shared_ptr<platform::clipboard::Clipboard> clipboard;
  // What the learner highlighted (PRIMARY); null without a display.
  std::shared_ptr<platform::clipboard::Highlight> highlight;
  std::shared_ptr<platform::keyboard::Keyboard> keyboard;
  std::shared_ptr<platform::window_capture::WindowPrinter> printer;
  std::shared_ptr<platform::idle::IdleTime> idle;
  // The session's accessibility switch (on the session bus, with or without a display).
  std::shared_ptr<platform::accessibility::AccessibilityStatus> accessibility_status;
  bool display = false;        // an X server was reached
  bool accessibility = false;  // the accessibility bus was reached
};

LinuxDesktop make_linux_desktop();

}  // namespace tess::app
