#pragma once
// What the shell asks of the X server directly, through Qt's own xcb connection.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QObject>

#include "error/app_error.hpp"

namespace tess::shell::x11 {

// Whether the application runs on an X server (Qt's xcb platform).
bool available();

// Puts a window on every workspace (EWMH _NET_WM_DESKTOP 0xFFFFFFFF) or back on the current one.
Status set_on_all_desktops(std::uint32_t window, bool on);

// A window's inside as it lies on the root window, in physical pixels.
struct RootRect {
  std::uint32_t window = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};
// The window the window manager names active (_NET_ACTIVE_WINDOW); none without one or off X11.
std::optional<RootRect> active_window();

// Whether a compositing manager runs on the display's screen: someone owns its _NET_WM_CM_S<n>
// selection. Compositing managers start and end while the application runs (Xfce's switch,
// xcompmgr, picom), so the watch is told of each change of owner (XFixes) and calls `changed`
// with the new state. Lives on the UI thread; install it as a native event filter. Off an X
// server, or without XFixes, it reports compositing and never changes (a Wayland session always
// composites).
class CompositorWatch final : public QAbstractNativeEventFilter {
 public:
  using Handler = std::function<void(bool compositing)>;
  explicit CompositorWatch(Handler changed);
  bool compositing() const { return compositing_; }
  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  void refresh();
  Handler changed_;
  std::uint32_t selection_ = 0;  // the atom _NET_WM_CM_S<n>
  std::uint8_t xfixes_event_ = 0;
  bool watching_ = false;
  bool compositing_ = true;
};

// An accelerator such as "CmdOrCtrl+Shift+H": the X modifier mask and the key's keysym.
struct Accelerator {
  std::uint16_t modifiers = 0;
  std::uint32_t keysym = 0;
};
Result<Accelerator> parse_accelerator(std::string_view text);

// One key's events as the learner meant them: one press, however long the key is held, and its
// release. A held key repeats: with detectable auto-repeat the server sends more presses, else a
// release and a press with one time stamp (a millisecond apart at most) per repeat. A press at the
// time of the last release is therefore a repeat, never told. A release is told a moment later
// (`settle`) unless a press came meanwhile, so a repeat's release is swallowed too; should its
// press come later than that, the release was told and a second one follows at the key-up.
class KeyRepeatFilter {
 public:
  enum class Report { Nothing, Press, Release };
  // A press: first the release not told yet unless the press is its repeat (a press at another
  // time means the key went up in between), then the press unless it is a repeat.
  Report release_before(std::uint32_t press_time);
  Report press(std::uint32_t time);
  void release(std::uint32_t time);
  // The release still standing after the events that came with it.
  Report settle();
  bool held() const { return held_; }
  // The repeats swallowed since the last call.
  int take_repeats() { return std::exchange(repeats_, 0); }

 private:
  bool held_ = false;
  std::optional<std::uint32_t> released_at_;  // a release not told yet
  std::optional<std::uint32_t> last_release_;
  int repeats_ = 0;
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
  struct Grab;
  void tell_release(Grab& g);
  void settle_later(std::uint8_t keycode);
  struct Grab {
    std::string accelerator;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    KeyRepeatFilter repeats;
  };
  Handler handler_;
  std::vector<Grab> grabs_;
  QObject context_;  // the posted settling calls die with it
};

}  // namespace tess::shell::x11
