#pragma once
// Synthesised key presses, delivered to the focused application.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tess::platform::keyboard {

namespace vk {
inline constexpr std::uint16_t Shift = 0x10;
inline constexpr std::uint16_t Control = 0x11;
inline constexpr std::uint16_t C = 0x43;
inline constexpr std::uint16_t RightShift = 0xA1;
}  // namespace vk

struct KeyInput {
  std::uint16_t key = 0;  // virtual-key code
  bool up = false;        // key up, else key down
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Sends the inputs in one batch; false when the system refused them.
  virtual bool send(std::span<const KeyInput> inputs) = 0;
};

// A focused application that answers the copy keystroke (Control down, C down) by putting its
// selection on the clipboard, or ignores it. Records every batch.
class ScriptedKeyboard final : public Keyboard {
 public:
  // `clipboard` is any clipboard stand-in with `set_text(std::optional<std::string>)`, such as
  // platform::clipboard::ScriptedClipboard; it must outlive the keyboard.
  template <class ScriptedClipboard>
  explicit ScriptedKeyboard(ScriptedClipboard& clipboard)
      : copy_to_clipboard_([&clipboard](std::optional<std::string> text) { clipboard.set_text(std::move(text)); }) {}
  bool send(std::span<const KeyInput> inputs) override;

  // The selection the application copies; absent: the keystroke is ignored.
  void copies(std::optional<std::string> selection);
  std::vector<std::vector<KeyInput>> batches() const;

 private:
  std::function<void(std::optional<std::string>)> copy_to_clipboard_;
  mutable std::mutex mutex_;
  std::optional<std::string> selection_;
  std::vector<std::vector<KeyInput>> batches_;
};

}  // namespace tess::platform::keyboard
