#pragma once
// The headless application core: everything of the desktop application that needs no GUI
// toolkit. The GUI adapter (the Qt shell) creates its windows, event delivery and notification
// service, hands them over in `ShellServices`, and then forwards to the core every page command,
// tray click, global shortcut, notification click and main-window close it receives.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/clock.hpp"
#include "contract/command.hpp"
#include "contract/dispatch.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "platform/accessibility/accessibility_status.hpp"
#include "platform/automation/automation.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/credentials/credential_store.hpp"
#include "media/audio/tap.hpp"
#include "platform/foreground/foreground.hpp"
#include "platform/idle/idle.hpp"
#include "platform/keyboard/keyboard.hpp"
#include "platform/notifications/notifier.hpp"
#include "platform/opener/opener.hpp"
#include "platform/window_capture/window_printer.hpp"
#include "platform/windows/window_manager.hpp"
#include "runtime/runtime.hpp"

namespace tess::app {

class Updater;

// The tray icon's menu, as data; the adapter renders it and reports clicks by item id.
struct TrayItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool separator = false;
  std::vector<TrayItem> children;
};
struct TrayModel {
  std::string tooltip;
  std::vector<TrayItem> items;
};

// What the GUI adapter provides to the core. Every member may be called from any thread (the
// adapter marshals onto its UI thread and waits, as platform::windows::WindowManager says). All three
// pointers are required and must outlive the Core.
struct ShellServices {
  events::EventBus* bus = nullptr;             // delivers events to the pages
  platform::windows::WindowManager* windows = nullptr;  // the six windows of app_config()
  platform::notifications::Notifier* notifier = nullptr;      // desktop notifications
  std::function<void()> quit;                  // end the event loop with code 0 (tray Quit)
  std::function<void()> restart;               // restart the application
  std::function<void()> tray_changed;          // the tray model changed: re-read tray_model()
  // Builds and shows the tray icon with its first menu; the setup step calls it once, before
  // "tessarine desktop started". Err ends the start-up. Empty: this desktop gets no tray icon.
  std::function<Status(const TrayModel& first)> show_tray;
  // Whether the tray icon sits in a notification area right now. Closing the main window only
  // hides it then; without one there would be no way back, so closing ends the application as
  // Quit does. Empty: never.
  std::function<bool()> tray_in_notification_area;
  // Delivers an event to the one window with this label. Empty: the event goes to every window
  // through `bus` (only the addressed page listens for it).
  std::function<Status(std::string_view label, std::string_view name, const std::string& payload_json)> emit_to;
  // Registers a global accelerator ("CmdOrCtrl+Shift+H"); Err with the reason when it cannot
  // be grabbed (another program holds it). Empty: no global shortcuts on this desktop.
  std::function<Status(std::string_view accelerator)> register_shortcut;
};

// Platform services the desktop backends provide (the shell links them). A null member gets the
// core's own default: the xdg-open opener (or, when a test names a file in
// TESSARINE_TEST_OPENER, one that records the requests there and starts nothing) and the system
// credential store; for the reading
// services (foreground window, accessibility, clipboard, keys, window capture) a stand-in that
// reports nothing, so the reading engine simply finds no window to follow.
struct PlatformServices {
  platform::foreground::ForegroundWindows* foreground = nullptr;
  platform::automation::AutomationFactory* automation = nullptr;
  platform::clipboard::Clipboard* clipboard = nullptr;
  platform::clipboard::Highlight* highlight = nullptr;  // null: the desktop keeps no highlight
  platform::keyboard::Keyboard* keyboard = nullptr;
  platform::window_capture::WindowPrinter* window_printer = nullptr;
  platform::opener::Opener* opener = nullptr;
  platform::idle::IdleTime* idle = nullptr;  // null: idle time unknown (the engine paces as if active)
  // The session's accessibility switch; null: the permission is unsupported on this desktop.
  platform::accessibility::AccessibilityStatus* accessibility = nullptr;
  // Starts the audio tap of a player process for the listen-along tier; empty: listening is
  // not available on this desktop.
  media::audio::TapStarter start_tap;
  std::shared_ptr<platform::credentials::CredentialStore> credentials;  // null: the system store
};

struct StartOptions {
  // Taken from the environment unless set: the data folder ($XDG_DATA_HOME/<identifier>), the
  // backend (TESSARINE_BACKEND_URL).
  std::optional<std::filesystem::path> data_dir_override;
  std::optional<std::string> backend_url_override;  // used as given, no environment look-up
  // The environment as the learner started the program, before the shell set anything for its web
  // engine: the programs the opener starts get it (platform::opener::opened_program_environment).
  // None: the current one, less what the shell may have set.
  std::optional<platform::opener::Environment> learner_environment;
  bool start_loops = true;  // false: no background loop is started (tests)
  PlatformServices platform;
  // Virtual time for tests; null: the runtime's real timer and the system clock.
  runtime::Timer* timer = nullptr;
  const config::Clock* clock = nullptr;
  std::size_t worker_threads = 2;
};

enum class Shortcut {
  CaptureSelection,  // "CmdOrCtrl+Shift+H"
  DrawRegion,        // "CmdOrCtrl+Shift+T"
};
std::string_view accelerator(Shortcut which);

// The base URL of the backend: TESSARINE_BACKEND_URL exactly as set when it is not blank after
// trimming, else the build's default server.
std::string backend_url_from(std::optional<std::string_view> env_value);

// Why a start failed: the error, and the line the program ends with on the terminal
// ("failed to open local database: " + the error's display text).
struct StartFailure {
  AppError error;
  std::string fatal;
  const std::string& fmt() const { return fatal; }
};
class Core;
using StartResult = std::expected<std::unique_ptr<Core>, StartFailure>;

class Core {
 public:
  // The start-up after the log set-up: command registry, local store (ERROR "failed to open
  // local database" on failure), token store and backend client (ERROR "failed to build api
  // client"), crash-left sessions closed, managed state, then the setup step (prefs, readers,
  // media state, loops, tray, listeners, shortcuts, INFO "tessarine desktop started"). Err: the
  // start-up failed (already logged); the program prints the failure's fatal line and exits
  // non-zero without showing a window.
  static StartResult start(const StartOptions& options, ShellServices services);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Runs the command and answers exactly once through request.responder (an unknown name with
  // "Command <name> not found"). Admission (access.hpp) is the caller's job before this.
  void dispatch(contract::CommandRequest&& request);
  const contract::ManagedState& state() const;

  TrayModel tray_model() const;
  void tray_clicked();                         // left click on the tray icon
  void tray_menu_chosen(std::string_view item_id);
  // Press and release of a global accelerator: the region picker opens at the press; the
  // selection is captured at the release (a copy keystroke sent while the shortcut's keys are
  // grabbed would come back to this program), on the blocking pool, off the caller's (the UI)
  // thread: reading a highlight waits on its owner, which may be one of this program's windows.
  void shortcut(Shortcut which, bool pressed);
  void notification_activated(std::string_view route);
  // A second start handed over: the main window comes forward (overlays put away), as "Open".
  void show_main_window();
  // Closing the main window hides it while the tray icon offers the way back, else it ends the
  // application as Quit does.
  void main_window_close_requested();
  void main_window_focus_changed(bool focused);

  // The update service behind the pages' "plugin:updater|..." calls.
  Updater& updater();

  // Stops a running media capture and closes its session, stops and joins the loops, flushes
  // the log and closes the database (checkpointing its journal). Idempotent; also run by the
  // destructor.
  void shutdown();

  struct Impl;

 private:
  explicit Core(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tess::app
