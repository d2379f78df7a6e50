#include "app/linux_desktop.hpp"

#include "platform/accessibility/linux_status.hpp"
#include "platform/automation/atspi_automation.hpp"
#include "platform/clipboard/x11_clipboard.hpp"
#include "platform/x11_connection.hpp"
#include "platform/foreground/x11_foreground.hpp"
#include "platform/idle/x11_idle.hpp"
#include "platform/keyboard/xtest_keyboard.hpp"
#include "platform/window_capture/xcb_window_printer.hpp"

namespace tess::app {
namespace {

class NoAutomation final : public platform::automation::AutomationFactory {
 public:
  std::unique_ptr<platform::automation::Automation> create() override { return nullptr; }
  bool available() override { return false; }
};

class NoClipboard final : public platform::clipboard::Clipboard {
 public:
  std::uint32_t sequence_number() override { return 0; }
  std::optional<std::string> read_text() override { return std::nullopt; }
  bool write_text(std::string_view) override { return false; }
};

}  // namespace

LinuxDesktop make_linux_desktop() {
  LinuxDesktop d;
  auto conn = platform::x11::Connection::open();
  d.display = conn != nullptr;
  // Each of these answers "nothing there" with a null connection.
  auto foreground = std::make_shared<platform::foreground::X11ForegroundWindows>(conn);
  d.foreground = foreground;
  d.idle = std::make_shared<platform::idle::X11IdleTime>(conn);
  d.keyboard = std::make_shared<platform::keyboard::XTestKeyboard>(conn);
  d.printer = std::make_shared<platform::window_capture::XcbWindowPrinter>(conn);
  d.accessibility_status = platform::accessibility::session_accessibility_status();
  if (d.display) {
    d.clipboard = platform::clipboard::X11Clipboard::open();
    d.highlight = platform::clipboard::X11Highlight::open();
    auto atspi = std::make_shared<platform::automation::AtspiAutomationFactory>(foreground);
    d.accessibility = atspi->available();
    if (d.accessibility) d.automation = atspi;
  }
  if (!d.clipboard) d.clipboard = std::make_shared<NoClipboard>();
  if (!d.automation) d.automation = std::make_shared<NoAutomation>();
  return d;
}

}  // namespace tess::app
