#pragma once
// One connection to the X server for a desktop backend, with the atoms and property reads the
// backends share. xcb connections are safe to use from several threads.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::platform::x11 {

class Connection {
 public:
  // Connects to $DISPLAY; null when there is no display to connect to.
  static std::shared_ptr<Connection> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return root_; }
  xcb_screen_t* screen() const { return screen_; }
  // XCB_ATOM_NONE when the atom cannot be interned.
  xcb_atom_t atom(std::string_view name, bool only_if_exists = false) const;
  std::string atom_name(xcb_atom_t atom) const;

  // A property's raw bytes and type; absent when missing or unreadable.
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> data;
  };
  std::optional<Property> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_ATOM_ANY,
                                   bool remove = false) const;
  std::optional<std::uint32_t> cardinal(xcb_window_t window, std::string_view property) const;
  std::optional<xcb_window_t> window_property(xcb_window_t window, std::string_view property) const;
  std::vector<xcb_window_t> window_list(xcb_window_t window, std::string_view property) const;
  // UTF-8 text of a property (UTF8_STRING as is, STRING converted from Latin-1).
  std::optional<std::string> text(xcb_window_t window, std::string_view property) const;

 private:
  Connection() = default;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_screen_t* screen_ = nullptr;
};

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace tess::platform::x11
