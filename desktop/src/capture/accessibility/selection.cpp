#include "capture/accessibility/selection.hpp"

#include <array>
#include <thread>

#include "capture/accessibility/assemble.hpp"
#include "text/unicode.hpp"

namespace tess::capture::accessibility {
namespace {

using platform::keyboard::KeyInput;
namespace vk = platform::keyboard::vk;

// Shift released first, so a held Shift of the shortcut does not turn the copy into another key.
constexpr std::array<KeyInput, 6> kCopyKeystroke = {{
    {vk::Shift, true},
    {vk::RightShift, true},
    {vk::Control, false},
    {vk::C, false},
    {vk::C, true},
    {vk::Control, true},
}};

std::optional<std::string> selection_through_automation(platform::automation::AutomationFactory& factory) {
  auto automation = factory.create();
  if (!automation) return std::nullopt;
  const auto focused = automation->focused_element();
  if (!focused) return std::nullopt;
  const auto ranges = automation->selection(*focused, kMaxGetTextChars);
  if (!ranges) return std::nullopt;
  std::string out;
  for (const auto& range : *ranges) {
    const auto piece = text::trim(range);
    if (piece.empty()) continue;
    if (!out.empty()) out += '\n';
    out += piece;
    out.resize(cut_to_bytes(out, kMaxTextBytes).size());
  }
  if (text::is_blank(out)) return std::nullopt;
  return out;
}

std::optional<std::string> selection_through_copy(const SelectionServices& s) {
  const auto sequence = s.clipboard.sequence_number();
  // Everything the learner had on the clipboard (every format, not only text), to put back.
  const auto saved = s.clipboard.save_all();
  s.keyboard.send(kCopyKeystroke);
  std::optional<std::string> copied;
  for (int i = 0; i < kCopyPolls; ++i) {
    if (s.sleep) {
      s.sleep(kCopyPollInterval);
    } else {
      std::this_thread::sleep_for(kCopyPollInterval);
    }
    if (s.clipboard.sequence_number() != sequence) {
      copied = read_clipboard_text(s.clipboard);
      break;
    }
  }
  // The learner's clipboard is put back whether or not the copy produced anything; a failed
  // restore is not the capture's failure.
  if (saved) s.clipboard.restore_all(*saved);
  if (!copied || text::is_blank(*copied)) return std::nullopt;
  return std::string(text::trim(*copied));
}

}  // namespace

std::optional<std::string> read_clipboard_text(platform::clipboard::Clipboard& clipboard) { return clipboard.read_text(); }

capture::accessibility::ReadResult<std::string> read_selection(const SelectionServices& services) {
  if (auto text = selection_through_automation(services.automation)) return text;
  return selection_through_copy(services);
}

}  // namespace tess::capture::accessibility
