#pragma once
// Synthesised key presses through the XTest extension, delivered like real ones to the window
// with the input focus. Virtual-key codes are mapped to keysyms, then to the server's keycodes.

#include <memory>
#include <mutex>
#include <optional>

#include "platform/x11_connection.hpp"
#include "platform/keyboard/keyboard.hpp"

namespace tess::platform::keyboard {

class XTestKeyboard final : public Keyboard {
 public:
  // With a null connection, or a server without XTest, every batch is refused.
  explicit XTestKeyboard(std::shared_ptr<x11::Connection> connection);
  ~XTestKeyboard() override;
  bool send(std::span<const KeyInput> inputs) override;
  bool available() const { return extension_; }

 private:
  std::optional<std::uint8_t> keycode_of(std::uint16_t virtual_key);

  std::shared_ptr<x11::Connection> connection_;
  bool extension_ = false;
  std::mutex mutex_;
  struct Symbols;
  Symbols* symbols_ = nullptr;
};

// The keysym of a virtual-key code; 0 for a key this mapping does not know.
std::uint32_t keysym_of_virtual_key(std::uint16_t virtual_key);

}  // namespace tess::platform::keyboard
