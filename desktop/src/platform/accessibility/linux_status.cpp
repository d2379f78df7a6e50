/*
 * Reads and sets the session's accessibility switches with blocking D-Bus calls. Each public
 * operation opens its own private connection, makes its property calls over it in turn and closes
 * it on return, so the object holds nothing but the time-out. The property helpers build a
 * message, pass it to one shared routine that waits for the answer, and turn a missing reply into
 * a reason text. Reading folds the two switches into a single state, and switching on finishes
 * with another read.
 */
#include "platform/accessibility/linux_status.hpp"

#include <dbus/dbus.h>

#include <optional>
#include <string>

namespace tess::platform::accessibility {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// A private connection to the session bus, closed when it goes.
class Session {
 public:
  Session() {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (dbus_error_is_set(&error)) {
      // The text is copied, since freeing the error below releases the message.
      reason_ = error.message != nullptr ? error.message : "no session bus";
      dbus_error_free(&error);
    }
    // libdbus ends the whole process by default when a bus connection obtained this way drops;
    // losing the session bus must not take the application down.
    if (connection_ != nullptr) dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  }
  ~Session() {
    if (connection_ == nullptr) return;
    // A private connection has to be closed by its owner before the last reference is dropped;
    // libdbus does not do it on unref.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  DBusConnection* get() const { return connection_; }
  const std::string& reason() const { return reason_; }

 private:
  DBusConnection* connection_ = nullptr;
  std::string reason_;
};

// Owns one reference to the reply and drops it on destruction. It is filled through a reference,
// as a copy would release the same message twice.
struct Reply {
  DBusMessage* message = nullptr;
  std::string error_name;
  std::string error_text;
  ~Reply() {
    if (message != nullptr) dbus_message_unref(message);
  }
};

// Takes over the caller's reference to `m`, so callers must not touch the message afterwards. On
// an error or a time-out `out.message` stays null and the error's name and text are kept.
void call(DBusConnection* c, DBusMessage* m, int timeout_ms, Reply& out) {
  DBusError error;
  dbus_error_init(&error);
  out.message = dbus_connection_send_with_reply_and_block(c, m, timeout_ms, &error);
  dbus_message_unref(m);
  if (dbus_error_is_set(&error)) {
    out.error_name = error.name != nullptr ? error.name : "";
    out.error_text = error.message != nullptr ? error.message : "";
    dbus_error_free(&error);
  }
}

// The boolean property, or absent with the reason in `why`.
std::optional<bool> get_flag(DBusConnection* c, const char* name, int timeout_ms, std::string& why) {
  DBusMessage* m = dbus_message_new_method_call(kBusName, kBusPath, kProperties, "Get");
  if (m == nullptr) return std::nullopt;
  const char* iface = kStatus;
  dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  Reply r;
  call(c, m, timeout_ms, r);
  if (r.message == nullptr) {
    // Some errors carry no text; their name is then the only reason left.
    why = r.error_text.empty() ? r.error_name : r.error_text;
    return std::nullopt;
  }
  DBusMessageIter it, variant;
  // "Get" wraps its result in a variant, so the boolean sits one level down. The types are checked
  // first because reading a basic value does not check them.
  if (!dbus_message_iter_init(r.message, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) return std::nullopt;
  dbus_message_iter_recurse(&it, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  // D-Bus writes a boolean as a 32-bit dbus_bool_t; a one-byte C++ bool would be overrun.
  dbus_bool_t v = FALSE;
  dbus_message_iter_get_basic(&variant, &v);
  return v != FALSE;
}

bool set_flag(DBusConnection* c, const char* name, bool value, int timeout_ms, std::string& why) {
  DBusMessage* m = dbus_message_new_method_call(kBusName, kBusPath, kProperties, "Set");
  if (m == nullptr) return false;
  DBusMessageIter it, variant;
  dbus_message_iter_init_append(m, &it);
  const char* iface = kStatus;
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &name);
  // "Set" expects the value inside a variant, after the interface and property names. The
  // container has to be closed before the message is sent.
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
  dbus_bool_t v = value ? TRUE : FALSE;
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &v);
  dbus_message_iter_close_container(&it, &variant);
  Reply r;
  call(c, m, timeout_ms, r);
  if (r.message == nullptr) {
    why = r.error_text.empty() ? r.error_name : r.error_text;
    return false;
  }
  return true;
}

class SessionAccessibilityStatus final : public AccessibilityStatus {
 public:
  explicit SessionAccessibilityStatus(std::chrono::milliseconds timeout) : timeout_ms_(static_cast<int>(timeout.count())) {}

  AccessibilityState state() override {
    Session s;
    if (s.get() == nullptr) return AccessibilityState::Unsupported;
    return read(s.get());
  }

  std::expected<AccessibilityState, std::string> switch_on() override {
    Session s;
    // No session bus is reported as a state, not as an error.
    if (s.get() == nullptr) return AccessibilityState::Unsupported;
    const AccessibilityState now = read(s.get());
    // Writes happen only from Off: a service already on, or one that did not answer, is returned
    // as it is.
    if (now != AccessibilityState::Off) return now;
    // What a screen reader switches when it starts, and the desktop's own switch: applications
    // started from now on expose their trees.
    std::string why;
    // The second switch is written only once the first has succeeded. `why` can still be empty,
    // for instance when no message could be allocated, hence the general text.
    if (!set_flag(s.get(), "ScreenReaderEnabled", true, timeout_ms_, why) ||
        !set_flag(s.get(), "IsEnabled", true, timeout_ms_, why))
      return std::unexpected(why.empty() ? std::string("the accessibility bus refused the change") : why);
    // Asks again instead of assuming On, so the caller gets what the service now reports.
    return read(s.get());
  }

 private:
  AccessibilityState read(DBusConnection* c) const {
    std::string why;
    const auto enabled = get_flag(c, "IsEnabled", timeout_ms_, why);
    // A failed first question decides the matter, and the second is not asked.
    if (!enabled) return AccessibilityState::Unsupported;  // no accessibility bus on this session
    if (*enabled) return AccessibilityState::On;
    const auto reader = get_flag(c, "ScreenReaderEnabled", timeout_ms_, why);
    // Here a missing answer counts as off, because the service has already replied once.
    return reader.value_or(false) ? AccessibilityState::On : AccessibilityState::Off;
  }

  int timeout_ms_;
};

}  // namespace

std::shared_ptr<AccessibilityStatus> session_accessibility_status(std::chrono::milliseconds call_timeout) {
  return std::make_shared<SessionAccessibilityStatus>(call_timeout);
}

}  // namespace tess::platform::accessibility
