#include "capture/accessibility/selection.hpp"

#include <array>
#include <mutex>
#include <thread>

#include "capture/accessibility/assemble.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::capture::accessibility {
namespace {

using platform::keyboard::KeyInput;
namespace vk = platform::keyboard::vk;

constexpr std::string_view kSelectionTarget = "tessarine_lib::accessibility::selection";

// Shift released first, so a held Shift of the shortcut does not turn the copy into another key.
constexpr std::array<KeyInput, 6> kCopyKeystroke = {{
    {vk::Shift, true},
    {vk::RightShift, true},
    {vk::Control, false},
    {vk::C, false},
    {vk::C, true},
    {vk::Control, true},
}};

// Appends a trimmed, non-blank piece on a line of its own, the whole kept within kMaxTextBytes.
void append_piece(std::string& out, std::string_view piece) {
  piece = text::trim(piece);
  if (piece.empty()) return;
  if (!out.empty()) out += '\n';
  out += piece;
  out.resize(cut_to_bytes(out, kMaxTextBytes).size());
}

std::optional<std::string> selection_through_automation(platform::automation::AutomationFactory& factory) {
  auto automation = factory.create();
  if (!automation) return std::nullopt;
  const auto focused = automation->focused_element();
  if (!focused) return std::nullopt;
  const auto ranges = automation->selection(*focused, kMaxGetTextChars);
  if (!ranges) return std::nullopt;
  std::string out;
  for (const auto& range : *ranges) append_piece(out, range);
  if (text::is_blank(out)) return std::nullopt;
  return out;
}

std::optional<std::string> highlight_in(platform::clipboard::Highlight& highlight, platform::WindowHandle window) {
  const auto held = highlight.text_in(window);
  if (!held) return std::nullopt;
  std::string out;
  append_piece(out, *held);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> selection_through_copy(const SelectionServices& s) {
  const auto sequence = s.clipboard.sequence_number();
  // Everything the learner had on the clipboard (every format, not only text), to put back.
  const auto saved = s.clipboard.save_all();
  s.keyboard.send(kCopyKeystroke);
  std::optional<std::string> copied;
  bool changed = false;
  for (int i = 0; i < kCopyPolls; ++i) {
    if (s.sleep) {
      s.sleep(kCopyPollInterval);
    } else {
      std::this_thread::sleep_for(kCopyPollInterval);
    }
    if (s.clipboard.sequence_number() != sequence) {
      changed = true;
      copied = read_clipboard_text(s.clipboard);
      break;
    }
  }
  // The learner's clipboard is put back when the copy replaced it. When nothing was copied it is
  // left with its owner: taking it over would lose it when this program ends. A failed restore is
  // not the capture's failure.
  if (changed && saved) s.clipboard.restore_all(*saved);
  if (!copied || text::is_blank(*copied)) return std::nullopt;
  return std::string(text::trim(*copied));
}

std::mutex& selection_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::string> read_clipboard_text(platform::clipboard::Clipboard& clipboard) { return clipboard.read_text(); }

capture::accessibility::ReadResult<std::string> read_selection(const SelectionServices& services) {
  std::lock_guard lock(selection_lock());
  auto read_from = [](std::string_view from, std::optional<std::string> text) {
    if (text) telemetry::debug(kSelectionTarget, "selection read", {{"from", from}});
    return text;
  };
  if (auto text = selection_through_automation(services.automation)) return read_from("tree", std::move(text));
  if (services.windows == nullptr) return std::nullopt;
  const auto window = services.windows->foreground_window();
  if (!window) return std::nullopt;
  if (services.highlight != nullptr)
    if (auto text = highlight_in(*services.highlight, *window)) return read_from("highlight", std::move(text));
  if (services.windows->is_terminal(*window)) {
    telemetry::debug(kSelectionTarget, "nothing highlighted in the terminal in front; no copy keystroke is sent to it");
    return std::nullopt;
  }
  return read_from("copy keystroke", selection_through_copy(services));
}

}  // namespace tess::capture::accessibility
