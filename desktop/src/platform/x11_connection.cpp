/*
 * Wraps one connection to the X server and reads atoms and window properties through it. open()
 * yields a connection with its screen and root window set, or null. The typed readers (cardinal,
 * window_property, window_list, text) turn a name into an atom, fetch the value through property()
 * and check its format before using the bytes. Each lookup waits for the server's reply, which is
 * copied and then freed here.
 */
#include "platform/x11_connection.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tess::platform::x11 {

std::shared_ptr<Connection> Connection::open() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return nullptr;
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (c == nullptr || xcb_connection_has_error(c)) {
    // xcb_connect returns an object even when it fails, and that object must be released too.
    if (c != nullptr) xcb_disconnect(c);
    return nullptr;
  }
  std::shared_ptr<Connection> conn(new Connection());
  // From here the destructor closes the connection, including on the early return below.
  conn->c_ = c;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The screen number comes from DISPLAY: ":0.1" gives 1, so the iterator moves one step.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return nullptr;
  conn->screen_ = it.data;
  conn->root_ = it.data->root;
  return conn;
}

Connection::~Connection() {
  if (c_ != nullptr) xcb_disconnect(c_);
}

xcb_atom_t Connection::atom(std::string_view name, bool only_if_exists) const {
  auto cookie = xcb_intern_atom(c_, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
  // With only_if_exists, a name no client has interned gives XCB_ATOM_NONE, and the server creates
  // no atom for it.
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

std::string Connection::atom_name(xcb_atom_t atom) const {
  auto* reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
  if (reply == nullptr) return {};
  // The name in the reply has no terminating NUL, so its length must be passed.
  std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  return name;
}

std::optional<Connection::Property> Connection::property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type,
                                                         bool remove) const {
  // This is also where the readers below end up when their property name is unknown to the server.
  if (window == XCB_NONE || prop == XCB_ATOM_NONE) return std::nullopt;
  // Up to 64 MiB, read in one request.
  auto cookie = xcb_get_property(c_, remove ? 1 : 0, window, prop, type, 0, 16U * 1024U * 1024U);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<Property> out;
  // No type means the window lacks the property. If it has another type than the one asked for,
  // the server sends the real type and format but no data, so callers must check the size as well.
  if (reply->type != XCB_ATOM_NONE) {
    Property p;
    p.type = reply->type;
    p.format = reply->format;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
    // In bytes already (the item count times the item size).
    const auto size = static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(reply)));
    p.data.assign(bytes, bytes + size);
    out = std::move(p);
  }
  std::free(reply);
  return out;
}

std::optional<std::uint32_t> Connection::cardinal(xcb_window_t window, std::string_view name) const {
  auto p = property(window, atom(name, true), XCB_ATOM_CARDINAL);
  // Extra items are ignored; only the first is returned.
  if (!p || p->format != 32 || p->data.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  std::memcpy(&v, p->data.data(), 4);
  return v;
}

std::optional<xcb_window_t> Connection::window_property(xcb_window_t window, std::string_view name) const {
  auto p = property(window, atom(name, true), XCB_ATOM_WINDOW);
  if (!p || p->format != 32 || p->data.size() < 4) return std::nullopt;
  xcb_window_t v = 0;
  std::memcpy(&v, p->data.data(), 4);
  return v;
}

std::vector<xcb_window_t> Connection::window_list(xcb_window_t window, std::string_view name) const {
  std::vector<xcb_window_t> out;
  auto p = property(window, atom(name, true), XCB_ATOM_WINDOW);
  if (!p || p->format != 32) return out;
  // Twelve bytes give three windows; an empty value gives an empty list.
  out.resize(p->data.size() / 4);
  std::memcpy(out.data(), p->data.data(), out.size() * 4);
  return out;
}

std::optional<std::string> Connection::text(xcb_window_t window, std::string_view name) const {
  auto p = property(window, atom(name, true));
  if (!p || p->format != 8) return std::nullopt;
  std::string bytes(p->data.begin(), p->data.end());
  // STRING is Latin-1 by X convention. Other 8-bit types are returned as they are, without a check
  // that they hold UTF-8.
  if (p->type == XCB_ATOM_STRING) return latin1_to_utf8(bytes);
  return bytes;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes C3
      // A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace tess::platform::x11
