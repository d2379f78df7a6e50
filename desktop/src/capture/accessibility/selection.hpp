#pragma once
// Reading the text the learner has selected in the focused application: through the focused
// element's Text pattern, or, where the application offers none, through a synthesised copy
// keystroke, after which the learner's own clipboard content (every format) is put back.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "capture/accessibility/blocks.hpp"
#include "platform/automation/automation.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/keyboard/keyboard.hpp"

namespace tess::capture::accessibility {

struct SelectionServices {
  platform::automation::AutomationFactory& automation;
  platform::clipboard::Clipboard& clipboard;
  platform::keyboard::Keyboard& keyboard;
  // Waits between clipboard polls; a real sleep when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
};

inline constexpr int kCopyPolls = 60;
inline constexpr std::chrono::milliseconds kCopyPollInterval{5};

// The trimmed, non-blank selection, several ranges joined with "\n"; absent when nothing is
// selected.
capture::accessibility::ReadResult<std::string> read_selection(const SelectionServices& services);

// The clipboard's text, absent when it holds none or cannot be opened.
std::optional<std::string> read_clipboard_text(platform::clipboard::Clipboard& clipboard);

}  // namespace tess::capture::accessibility
