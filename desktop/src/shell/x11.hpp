#pragma once
// What the shell asks of the X server directly, through Qt's own xcb connection.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <QAbstractNativeEventFilter>

#include "error/app_error.hpp"

namespace tess::shell::x11 {

// Whether the application runs on an X server (Qt's xcb platform).
bool available();

// Puts a window on every workspace (EWMH _NET_WM_DESKTOP 0xFFFFFFFF) or back on the current one.
Status set_on_all_desktops(std::uint32_t window, bool on);

// An accelerator such as "CmdOrCtrl+Shift+H": the X modifier mask and the key's keysym.
struct Accelerator {
  std::uint16_t modifiers = 0;
  std::uint32_t keysym = 0;
};
Result<Accelerator> parse_accelerator(std::string_view text);

// One held key's events as the learner meant them: each press once, however long the key is held.
// A held key repeats; with detectable auto-repeat the server sends more presses, else a release
// and a press with one time stamp (a millisecond apart at most) per repeat. Both forms count as
// the key still held. The release of a real key-up is always reported; a server of the second
// form may report a release for a repeat too, which callers ignore (only a press acts).
class KeyRepeatFilter {
 public:
  // Whether to report this event: false for a repeat.
  bool accept(bool pressed, std::uint32_t time);
  bool held() const { return held_; }

 private:
  bool held_ = false;
  std::optional<std::uint32_t> released_at_;
};

// System-wide key grabs on the root window, with press and release reported per accelerator.
// Lives on the UI thread; install it as a native event filter of the application.
class GlobalHotkeys final : public QAbstractNativeEventFilter {
 public:
  using Handler = std::function<void(const std::string& accelerator, bool pressed)>;
  explicit GlobalHotkeys(Handler handler) : handler_(std::move(handler)) {}
  ~GlobalHotkeys() override;

  // Grabs the combination with every NumLock / CapsLock variant; Err (nothing grabbed) when
  // another client holds it or the key is not on the keyboard.
  Status grab(const std::string& accelerator);

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  struct Grab {
    std::string accelerator;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    KeyRepeatFilter repeats;
    int ignored = 0;  // repeats swallowed since the last reported release
  };
  Handler handler_;
  std::vector<Grab> grabs_;
};

}  // namespace tess::shell::x11
