/*
 * Talks to the X server over Qt's own XCB connection for what Qt does not offer: workspace
 * placement, the active window, compositing manager changes and global shortcuts. The watcher and
 * the shortcuts both send their requests once and then pick their events out of Qt's native event
 * stream, so they depend on being installed as event filters. Shortcut events go through a
 * KeyRepeatFilter for each grab, which turns the server's release and press pairs of a held key
 * into one press and one release. A release is therefore told late, by a timer or by the next real
 * press, whichever comes first. Replies from XCB are allocated with malloc, and the code that asks
 * for one frees it.
 */
#include "shell/x11.hpp"

#include <algorithm>
#include <chrono>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include <QGuiApplication>
#include <QTimer>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "telemetry/log.hpp"

namespace tess::shell::x11 {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::shell";
constexpr std::uint32_t kNumLock = XCB_MOD_MASK_2;
constexpr std::uint32_t kCapsLock = XCB_MOD_MASK_LOCK;
// A key grab matches the modifier state exactly, so a shortcut grabbed once would stop working
// with Caps Lock or Num Lock on. Each one is grabbed in these four combinations.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, kCapsLock, kNumLock, kCapsLock | kNumLock};
// Event states are masked with these bits before they are compared, which removes the lock keys
// and mouse buttons.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Null when there is no application object or Qt does not run on X11, for example on Wayland;
// callers check for it before sending requests.
xcb_connection_t* connection() {
  auto* x = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x ? x->connection() : nullptr;
}

xcb_window_t root_window(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  return it.rem > 0 ? it.data->root : XCB_NONE;
}

// The screen DISPLAY names (":0.1" is screen 1), which Qt's connection opened as its default.
int default_screen_number(xcb_connection_t* c) {
  const char* display = std::getenv("DISPLAY");
  const std::string_view name = display != nullptr ? display : "";
  const auto colon = name.rfind(':');
  // The search starts at the last colon, so dots in a host name are not taken for the one before
  // the screen number.
  const auto dot = name.find('.', colon == std::string_view::npos ? 0 : colon);
  int n = 0;
  if (dot != std::string_view::npos) {
    for (char ch : name.substr(dot + 1)) {
      // Stopping once n is above 1000 keeps a long run of digits from overflowing the int.
      if (ch < '0' || ch > '9' || n > 1000) break;
      n = n * 10 + (ch - '0');
    }
  }
  // A number the server has no screen for falls back to screen 0.
  return n < xcb_setup_roots_length(xcb_get_setup(c)) ? n : 0;
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
  // The 0 asks the server to create the atom if it does not exist, so XCB_ATOM_NONE comes back
  // only when the request itself fails.
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

// Whether a client owns the selection; none when the server does not answer.
std::optional<bool> selection_owned(xcb_connection_t* c, xcb_atom_t selection) {
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (reply == nullptr) return std::nullopt;
  const bool owned = reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII text,
  // hence the unsigned char parameter.
  std::ranges::transform(out, out.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return out;
}

// The keycode that produces `keysym` (in any column) on the current keyboard map; 0 when none.
std::uint8_t keycode_for(xcb_connection_t* c, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const std::uint8_t first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto cookie = xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count));
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
  if (reply == nullptr) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int per = reply->keysyms_per_keycode;
  std::uint8_t found = 0;
  for (int k = 0; k < count && found == 0; ++k) {
    for (int j = 0; j < per; ++j) {
      // The table is flat, with `per` entries for each keycode. With 7 columns and a first keycode
      // of 8, entries 210 to 216 belong to k = 30, which is keycode 38.
      if (syms[k * per + j] == keysym) {
        found = static_cast<std::uint8_t>(first + k);
        break;
      }
    }
  }
  std::free(reply);
  return found;
}

}  // namespace

bool available() { return connection() != nullptr; }

Status set_on_all_desktops(std::uint32_t window, bool on) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::unexpected(AppError::internal("no X11 connection"));
  const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return std::unexpected(AppError::internal("_NET_WM_DESKTOP unavailable"));
  // All bits set is the window manager convention for "on every desktop".
  std::uint32_t value = 0xFFFFFFFFu;
  if (!on) {
    // Back on the current workspace.
    value = 0;
    const xcb_atom_t current = atom(c, "_NET_CURRENT_DESKTOP");
    auto cookie = xcb_get_property(c, 0, root_window(c), current, XCB_ATOM_CARDINAL, 0, 1);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
      // A missing property has length 0, and so leaves the value at 0, the first workspace.
      if (xcb_get_property_value_length(reply) == 4) value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
      std::free(reply);
    }
  }
  // An unmapped window reads the property when mapped; a mapped one follows the request to the
  // window manager.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &value);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = desktop;
  ev.data.data32[0] = value;
  ev.data.data32[1] = 1;  // a normal application
  // The message goes to the root window with these two masks because that is where a window
  // manager listens for such requests.
  xcb_send_event(c, 0, root_window(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  return {};
}

std::optional<RootRect> active_window() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::nullopt;
  const xcb_window_t root = root_window(c);
  const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
  if (root == XCB_NONE || active == XCB_ATOM_NONE) return std::nullopt;
  xcb_window_t window = XCB_NONE;
  if (auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
    // Only one 32-bit item was asked for, so any length other than 4 means the property is absent
    // or of another type, and no window is reported.
    if (xcb_get_property_value_length(reply) == 4) window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
  }
  if (window == XCB_NONE) return std::nullopt;
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (geometry == nullptr) return std::nullopt;  // gone meanwhile
  RootRect out{window, 0, 0, geometry->width, geometry->height};
  std::free(geometry);
  // A window's own geometry is relative to its parent, which is usually a frame added by the
  // window manager. Translating its corner (0, 0) to the root gives the position on the screen.
  auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
  if (at == nullptr) return std::nullopt;
  out.x = at->dst_x;
  out.y = at->dst_y;
  std::free(at);
  return out;
}

CompositorWatch::CompositorWatch(Handler changed) : changed_(std::move(changed)) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const int screen = default_screen_number(c);
  // Compositing managers announce themselves by owning a selection named after the screen,
  // _NET_WM_CM_S0 for screen 0.
  selection_ = atom(c, "_NET_WM_CM_S" + std::to_string(screen));
  const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (selection_ != XCB_ATOM_NONE && ext != nullptr && ext->present) {
    // XFixes requires a client to state its version before it makes other requests, so this call
    // is needed even though the reply is not looked at.
    if (auto* v = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)) {
      std::free(v);
      xfixes_event_ = ext->first_event;
      // The same events Qt asks for on its own window: a new owner, and the owner's window or
      // client going away.
      xcb_xfixes_select_selection_input(c, root_window(c), selection_,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      xcb_flush(c);
      watching_ = true;
    }
  }
  // Without XFixes the state is read once, at start, and never told again.
  if (selection_ != XCB_ATOM_NONE) compositing_ = selection_owned(c, selection_).value_or(true);
}

// Asks the server for the owner instead of relying on the event, so several events in a row end in
// the right state. The handler is called only on a real change, and a failed query keeps the last
// known state.
void CompositorWatch::refresh() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const bool owned = selection_owned(c, selection_).value_or(compositing_);
  if (owned == compositing_) return;
  compositing_ = owned;
  if (changed_) changed_(owned);
}

bool CompositorWatch::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (!watching_ || event_type != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client, so it is removed before the comparison.
  // Extension events are numbered from a base the server assigns at run time.
  if ((event->response_type & ~0x80) != xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
  if (reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->selection != selection_) return false;
  refresh();
  return false;  // Qt follows the same selection for its own purposes
}

// Splits on '+' and takes modifiers in any order with exactly one letter or digit. "Ctrl+Shift+A"
// gives the control and shift bits and the keysym of 'a'. A second key or an empty part is refused
// as unsupported, while modifiers alone get the error about a missing key.
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  // The comparison includes text.size() so that the empty part after a trailing '+', as in
  // "Ctrl+", is still seen and refused.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string part = upper(text.substr(start, end - start));
    start = end + 1;
    if (part == "CMDORCTRL" || part == "COMMANDORCONTROL" || part == "CTRL" || part == "CONTROL") {
      out.modifiers |= XCB_MOD_MASK_CONTROL;
    } else if (part == "SHIFT") {
      out.modifiers |= XCB_MOD_MASK_SHIFT;
    } else if (part == "ALT") {
      out.modifiers |= XCB_MOD_MASK_1;
    } else if (part == "SUPER" || part == "META") {
      out.modifiers |= XCB_MOD_MASK_4;
    } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])) && !have_key) {
      // Latin letters and digits: the keysym is the lower-case character.
      out.keysym = static_cast<std::uint32_t>(std::tolower(static_cast<unsigned char>(part[0])));
      have_key = true;
    } else {
      return std::unexpected(AppError::invalid_input("unsupported accelerator: " + std::string(text)));
    }
    if (end == text.size()) break;
  }
  if (!have_key) return std::unexpected(AppError::invalid_input("accelerator without a key: " + std::string(text)));
  return out;
}

// Tells whether a release still waiting was a real one, given the time of the next press. Times
// are server milliseconds in unsigned arithmetic, so the difference stays right when the clock
// wraps. After a release at 1000, a press at 1001 gives Nothing and one at 1002 gives Release.
KeyRepeatFilter::Report KeyRepeatFilter::release_before(std::uint32_t press_time) {
  if (!released_at_ || press_time - *released_at_ <= 1) return Report::Nothing;
  return settle();
}

// A press within 1 ms of the last release is a repeat: it cancels the waiting release and the key
// stays held. A later press first closes that release, and its report is dropped here, so callers
// have to call release_before() themselves to learn of it.
KeyRepeatFilter::Report KeyRepeatFilter::press(std::uint32_t time) {
  if (last_release_ && time - *last_release_ <= 1) {  // the release was a repeat's
    released_at_.reset();
    held_ = true;
    ++repeats_;
    return Report::Nothing;
  }
  (void)release_before(time);
  if (held_) {  // detectable auto-repeat: presses while held
    ++repeats_;
    return Report::Nothing;
  }
  held_ = true;
  repeats_ = 0;
  return Report::Press;
}

void KeyRepeatFilter::release(std::uint32_t time) {
  // A release is only recorded, because whether it was real depends on what follows. Without a
  // press before it there is nothing to report, but its time is still kept for comparison with the
  // next press.
  if (held_) released_at_ = time;
  last_release_ = time;
}

// Turns a waiting release into a reported one. Clearing released_at_ makes a second call return
// Nothing, so the timer and the next press cannot both report it.
KeyRepeatFilter::Report KeyRepeatFilter::settle() {
  if (!released_at_) return Report::Nothing;
  released_at_.reset();
  held_ = false;
  return Report::Release;
}

GlobalHotkeys::~GlobalHotkeys() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const xcb_window_t root = root_window(c);
  for (const auto& g : grabs_) {
    for (auto variant : kLockVariants) xcb_ungrab_key(c, g.keycode, root, static_cast<std::uint16_t>(g.modifiers | variant));
  }
  xcb_flush(c);
}

Status GlobalHotkeys::grab(const std::string& accelerator) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(parsed.error());
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::unexpected(AppError::internal("global shortcuts need an X11 display"));
  const std::uint8_t keycode = keycode_for(c, parsed->keysym);
  if (keycode == 0) return std::unexpected(AppError::internal("the key of " + accelerator + " is not on this keyboard"));
  const xcb_window_t root = root_window(c);
  std::vector<xcb_void_cookie_t> cookies;
  for (auto variant : kLockVariants) {
    // All four requests are sent before any answer is awaited, and the checked form ties an error
    // to its own request instead of putting it in Qt's event queue.
    cookies.push_back(xcb_grab_key_checked(c, 1, root, static_cast<std::uint16_t>(parsed->modifiers | variant), keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  bool taken = false;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      taken = true;
      std::free(error);
    }
  }
  if (taken) {
    // It is all or nothing: combinations that did succeed are released again, so a shortcut never
    // works only while some lock key is on.
    for (auto variant : kLockVariants) xcb_ungrab_key(c, keycode, root, static_cast<std::uint16_t>(parsed->modifiers | variant));
    xcb_flush(c);
    return std::unexpected(AppError::internal("HotKey already registered: another program holds " + accelerator));
  }
  grabs_.push_back(Grab{accelerator, keycode, parsed->modifiers, {}});
  return {};
}

bool GlobalHotkeys::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (event_type != "xcb_generic_event_t" || grabs_.empty()) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  const std::uint8_t type = event->response_type & ~0x80;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  // Press and release events have the same layout.
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  const bool pressed = type == XCB_KEY_PRESS;
  auto report = [&](Grab& g) {
    if (!pressed) {
      g.repeats.release(key->time);
      settle_later(g.keycode);
    } else {
      // If a new press comes before the timer has fired, the earlier release is told first, so the
      // handler sees press and release in turn.
      if (g.repeats.release_before(key->time) == KeyRepeatFilter::Report::Release) tell_release(g);
      if (g.repeats.press(key->time) == KeyRepeatFilter::Report::Press) handler_(g.accelerator, true);
    }
  };
  for (auto& g : grabs_) {
    if (key->detail != g.keycode || (key->state & kModifierBits) != g.modifiers) continue;
    report(g);
    // Returning true keeps the event from Qt, so a shortcut does not also reach a window as a key
    // press.
    return true;
  }
  // The release of a grabbed key after its modifiers went up first.
  if (!pressed) {
    for (auto& g : grabs_) {
      // Letting go of Ctrl before the letter changes the state, so the loop above finds no match.
      // The keycode of a grab that is still held is enough, and without this the shortcut would
      // stay held.
      if (key->detail == g.keycode && g.repeats.held()) {
        report(g);
        return true;
      }
    }
  }
  return false;
}

// The handler hears only of the release; the repeats swallowed meanwhile go to the debug log as
// one number.
void GlobalHotkeys::tell_release(Grab& g) {
  if (const int repeats = g.repeats.take_repeats(); repeats > 0) {
    telemetry::debug(kTarget, "shortcut held; key repeats ignored", {{"accelerator", g.accelerator}, {"repeats", repeats}});
  }
  handler_(g.accelerator, false);
}

// A repeat's press follows its release at once (the server sends the two together), a real
// key-up has no press a few milliseconds after it: the release is told after that pause unless a
// press came meanwhile.
void GlobalHotkeys::settle_later(std::uint8_t keycode) {
  // The timer is bound to context_, so Qt drops a pending call once that object is destroyed and
  // the captured this is not used after it.
  QTimer::singleShot(std::chrono::milliseconds(25), &context_, [this, keycode] {
    // Several shortcuts can share a key, such as Ctrl+A and Alt+A, so the loop does not stop at
    // the first match; settle() reports a release only for those that have one waiting.
    for (auto& g : grabs_) {
      if (g.keycode == keycode && g.repeats.settle() == KeyRepeatFilter::Report::Release) tell_release(g);
    }
  });
}

}  // namespace tess::shell::x11
