/*
 * Turns virtual-key codes into X key events by two lookups, code to keysym and keysym to keycode,
 * and injects them through XTest. The constructor allocates the symbol table that keycode_of
 * reads, and the destructor frees it. send maps a whole batch first, then issues the requests, and
 * only afterwards collects their errors.
 */
#include "platform/keyboard/xtest_keyboard.hpp"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

namespace tess::platform::keyboard {

struct XTestKeyboard::Symbols {
  xcb_key_symbols_t* table = nullptr;
};

std::uint32_t keysym_of_virtual_key(std::uint16_t vk) {
  // Letters give the lower-case keysym: 0x43 (C) becomes 0x43 - 0x41 + 0x61 = 0x63 (c).
  if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';  // XK_a ... XK_z
  if (vk >= '0' && vk <= '9') return vk;               // XK_0 ... XK_9
  switch (vk) {
    case 0x08: return 0xFF08;  // Backspace
    case 0x09: return 0xFF09;  // Tab
    case 0x0D: return 0xFF0D;  // Return
    case 0x10: return 0xFFE1;  // Shift (left)
    case 0x11: return 0xFFE3;  // Control (left)
    case 0x12: return 0xFFE9;  // Alt (left)
    case 0x1B: return 0xFF1B;  // Escape
    case 0x20: return 0x0020;  // space
    case 0x25: return 0xFF51;  // Left
    case 0x26: return 0xFF52;  // Up
    case 0x27: return 0xFF53;  // Right
    case 0x28: return 0xFF54;  // Down
    case 0xA0: return 0xFFE1;  // Shift_L
    case 0xA1: return 0xFFE2;  // Shift_R
    case 0xA2: return 0xFFE3;  // Control_L
    case 0xA3: return 0xFFE4;  // Control_R
    default: return 0;
  }
}

XTestKeyboard::XTestKeyboard(std::shared_ptr<x11::Connection> connection) : connection_(std::move(connection)) {
  if (!connection_) return;
  const auto* ext = xcb_get_extension_data(connection_->get(), &xcb_test_id);
  extension_ = ext != nullptr && ext->present;
  // The allocation can yield a null table; keycode_of checks for that, and the destructor skips
  // freeing it.
  symbols_ = new Symbols{xcb_key_symbols_alloc(connection_->get())};
}

XTestKeyboard::~XTestKeyboard() {
  if (symbols_ != nullptr) {
    if (symbols_->table != nullptr) xcb_key_symbols_free(symbols_->table);
    delete symbols_;
  }
}

std::optional<std::uint8_t> XTestKeyboard::keycode_of(std::uint16_t vk) {
  const auto sym = keysym_of_virtual_key(vk);
  if (sym == 0 || symbols_ == nullptr || symbols_->table == nullptr) return std::nullopt;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_->table, sym);
  if (codes == nullptr) return std::nullopt;
  // Several keycodes may carry one keysym; the first is taken. The list ends with XCB_NO_SYMBOL,
  // so an empty one shows that value in front.
  const xcb_keycode_t code = codes[0];
  std::free(codes);
  if (code == XCB_NO_SYMBOL) return std::nullopt;
  return code;
}

bool XTestKeyboard::send(std::span<const KeyInput> inputs) {
  if (!extension_) return false;
  // Held from the table lookups to the last error check, so batches sent from two threads through
  // this object do not interleave.
  std::lock_guard lock(mutex_);
  // Every key is mapped before any is sent, so a batch is never half delivered.
  std::vector<std::pair<std::uint8_t, bool>> events;
  for (const auto& in : inputs) {
    auto code = keycode_of(in.key);
    if (!code) return false;
    events.emplace_back(*code, in.up);
  }
  auto* c = connection_->get();
  std::vector<xcb_void_cookie_t> cookies;
  for (const auto& [code, up] : events) {
    cookies.push_back(xcb_test_fake_input_checked(c, up ? XCB_KEY_RELEASE : XCB_KEY_PRESS, code, XCB_CURRENT_TIME,
                                                  XCB_NONE, 0, 0, 0));
  }
  bool ok = true;
  // Each cookie is checked even after a failure, so that no error is left unread on the
  // connection.
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
      ok = false;
      std::free(e);
    }
  }
  return ok;
}

}  // namespace tess::platform::keyboard
