#pragma once
// Reading the text the learner has selected in the focused application, without a keystroke
// wherever the desktop already holds it: the focused element's Text pattern first, then the
// highlight the window system keeps (X11's PRIMARY selection) when it belongs to the window in
// front. Only where neither serves is a copy keystroke synthesised, never into a terminal
// emulator (there Ctrl+C interrupts the running program), and the learner's own clipboard
// content (every format) is put back when the copy changed it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "capture/accessibility/blocks.hpp"
#include "platform/automation/automation.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/foreground/foreground.hpp"
#include "platform/keyboard/keyboard.hpp"

namespace tess::capture::accessibility {

struct SelectionServices {
  platform::automation::AutomationFactory& automation;
  platform::clipboard::Clipboard& clipboard;
  platform::keyboard::Keyboard& keyboard;
  // Waits between clipboard polls; a real sleep when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The window in front and what it is. Null: neither the highlight nor the copy keystroke is
  // tried (no key goes to a window that cannot be told).
  platform::foreground::ForegroundWindows* windows = nullptr;
  // The desktop's highlight; null where it keeps none.
  platform::clipboard::Highlight* highlight = nullptr;
};

inline constexpr int kCopyPolls = 60;
inline constexpr std::chrono::milliseconds kCopyPollInterval{5};

// The trimmed, non-blank selection, several ranges joined with "\n", at most kMaxTextBytes
// without a keystroke; absent when nothing is selected. One read at a time: two would take the
// clipboard from each other.
capture::accessibility::ReadResult<std::string> read_selection(const SelectionServices& services);

// The clipboard's text, absent when it holds none or cannot be opened.
std::optional<std::string> read_clipboard_text(platform::clipboard::Clipboard& clipboard);

}  // namespace tess::capture::accessibility
