#pragma once
// The state of a running core (Core::Impl), shared by the files that start it, answer the shell
// and stop it: core.cpp (the start and the end), core_setup.cpp (the steps of the start-up) and
// core_shell_calls.cpp (what the shell forwards: the tray, the shortcuts, the main window).

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "app/core.hpp"
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "capture/accessibility/harvest.hpp"
#include "capture/accessibility/policy.hpp"
#include "capture/accessibility/selection.hpp"
#include "cloud/api/client.hpp"
#include "net/http.hpp"
#include "cloud/api/queue_worker.hpp"
#include "app/tray.hpp"
#include "app/updater.hpp"
#include "app/window_config.hpp"
#include "cloud/auth/token_store.hpp"
#include "commands/ai.hpp"
#include "commands/capture_mode.hpp"
#include "commands/consent.hpp"
#include "commands/insights_trigger.hpp"
#include "commands/main_window.hpp"
#include "commands/note_capture.hpp"
#include "commands/note_enrichment.hpp"
#include "windows/overlays.hpp"
#include "commands/reflections.hpp"
#include "commands/scan.hpp"
#include "config/folders.hpp"
#include "config/prefs.hpp"
#include "config/private_files.hpp"
#include "contract/dispatch.hpp"
#include "database/abandoned_sessions.hpp"
#include "database/database.hpp"
#include "database/user_switch.hpp"
#include "media/pipeline/control.hpp"
#include "media/ads/player_watch.hpp"
#include "media/pipeline/task.hpp"
#include "reading/engine.hpp"
#include "windows/region_frame.hpp"
#include "capture/accessibility/region_request.hpp"
#include "media/stt/model.hpp"
#include "notifications/notifications.hpp"
#include "notifications/nudge.hpp"
#include "capture/ocr/backend.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "sync/account_upkeep.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry.hpp"
#include "windows/tray_state.hpp"

namespace tess::app {

// Named (not anonymous) because Core::Impl, a class of the header, holds one: a member of a type
// without linkage in a class with linkage is what -Wsubobject-linkage warns about.
namespace detail {

// The bus every part of the core emits on: hands each event to the shell's delivery and then to
// the native listeners registered for its name (on the emitting thread, outside the lock).
class TapBus final : public events::EventBus {
 public:
  using Listener = std::function<void(const std::string& payload)>;
  explicit TapBus(events::EventBus* shell) : shell_(shell) {}

  Status deliver(std::string_view name, const std::string& payload_json) override {
    Status delivered;
    if (events::EventBus* shell = shell_.load(); shell != nullptr) delivered = shell->deliver(name, payload_json);
    std::vector<Listener> matching;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [n, l] : listeners_)
        if (n == name) matching.push_back(l);
    }
    for (const auto& l : matching) l(payload_json);
    return delivered;
  }
  void listen(std::string name, Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(std::move(name), std::move(listener));
  }
  void detach_shell() { shell_ = nullptr; }

 private:
  std::atomic<events::EventBus*> shell_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, Listener>> listeners_;
};

inline constexpr std::string_view kCoreLogTarget = "tessarine_lib";

// A start-up step that failed: logged at ERROR; the program ends with "<step>: <display text>".
std::unexpected<StartFailure> failed_step(std::string_view step, AppError error);

// The desktop of a core started without desktop services: no window has the focus and no
// accessibility tree answers, so the reading engine finds nothing to read.
class NullDesktop final : public platform::foreground::ForegroundWindows, public platform::automation::AutomationFactory {
 public:
  std::optional<platform::WindowHandle> foreground_window() override { return std::nullopt; }
  std::uint32_t window_process_id(platform::WindowHandle) override { return 0; }
  std::optional<std::string> window_title(platform::WindowHandle) override { return std::nullopt; }
  std::optional<std::string> process_image_path(std::uint32_t) override { return std::nullopt; }
  std::unique_ptr<platform::automation::Automation> create() override { return nullptr; }
};

}  // namespace detail

using detail::kCoreLogTarget;
using detail::NullDesktop;
using detail::TapBus;

struct Core::Impl {
  ShellServices services;
  StartOptions options;
  const config::Clock* clock = &config::system_clock();

  std::unique_ptr<runtime::Runtime> runtime;
  runtime::Timer* timer = nullptr;
  std::unique_ptr<contract::RuntimeExecutor> executor;
  std::unique_ptr<TapBus> bus;

  // Platform stand-ins for the services the desktop backends did not provide.
  std::unique_ptr<NullDesktop> null_desktop;
  std::unique_ptr<platform::clipboard::ScriptedClipboard> null_clipboard;
  std::unique_ptr<platform::keyboard::ScriptedKeyboard> null_keyboard;
  std::shared_ptr<platform::window_capture::ScriptedWindowPrinter> null_printer;
  std::unique_ptr<platform::opener::Opener> default_opener;
  platform::foreground::ForegroundWindows* foreground = nullptr;
  platform::automation::AutomationFactory* automation = nullptr;
  platform::clipboard::Clipboard* clipboard = nullptr;
  platform::keyboard::Keyboard* keyboard = nullptr;
  platform::opener::Opener* opener = nullptr;
  std::unique_ptr<platform::idle::ScriptedIdleTime> null_idle;
  platform::idle::IdleTime* idle = nullptr;

  std::optional<database::Database> db;
  std::shared_ptr<cloud::auth::TokenStore> tokens;
  std::optional<cloud::api::ApiClient> api;
  std::unique_ptr<commands::InsightsTrigger> insights;
  runtime::TaskSpawner spawner;
  capture::accessibility::ConsentPolicy consent;
  std::shared_ptr<capture::ocr::OcrBackend> ocr;
  std::unique_ptr<commands::ScanState> scan;
  media::pipeline::SlotHandle media;
  commands::CaptureShared capture;
  capture::accessibility::ForegroundReader foreground_reader;
  std::unique_ptr<commands::NoteCaptureApp> note_app;
  media::stt::ModelHost model_host = media::stt::ModelHost::standard();
  windows::TrayState tray;
  std::unique_ptr<notifications::App> notify_app;
  capture::accessibility::AskedRegion asked_region;
  std::unique_ptr<windows::RegionOutline> outline;
  std::unique_ptr<reading::Engine> engine;

  contract::ManagedState state;
  std::vector<std::shared_ptr<runtime::PeriodicLoop>> loops;
  std::unique_ptr<Updater> updater;

  std::atomic<bool> main_focused{false};
  std::once_flag shutdown_once;

  TraySnapshot tray_snapshot() const { return {tray.pending_prompt(), tray.ended()}; }
  void tray_changed() const {
    if (services.tray_changed) services.tray_changed();
  }

  // Err: the fatal line of the failed step.
  std::expected<void, StartFailure> open_store();
  void register_state();
  Status setup();
  void start_reading_engine();
  void start_loops();
  void register_listeners();
  void register_shortcuts();
  void show_main();
  void forward_session_end(const std::string& payload);
  void on_session_ended_tray(const std::string& payload);
  void on_tracking_request(const std::string& payload);
  void region_action();
  void note_action();
};

}  // namespace tess::app
