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

}  // namespace detail

using detail::TapBus;

namespace {

constexpr std::string_view kTarget = "tessarine_lib";

// A start-up step that failed: logged at ERROR; the program ends with "<step>: <display text>".
std::unexpected<StartFailure> failed_step(std::string_view step, AppError error) {
  telemetry::error(kTarget, step, {{"error", error.fmt()}});
  std::string fatal = std::string(step) + ": " + error.fmt();
  return std::unexpected(StartFailure{std::move(error), std::move(fatal)});
}

std::filesystem::path own_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : p;
}

}  // namespace

std::string_view accelerator(Shortcut which) {
  return which == Shortcut::CaptureSelection ? "CmdOrCtrl+Shift+H" : "CmdOrCtrl+Shift+T";
}

std::string backend_url_from(std::optional<std::string_view> env_value) { return cloud::api::choose_base_url(env_value); }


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

std::expected<void, StartFailure> Core::Impl::open_store() {
  const std::filesystem::path dir = options.data_dir_override ? *options.data_dir_override : config::app_data_dir();
  // What an earlier version left readable by other users is closed off before anything is read.
  const char* home = std::getenv("HOME");
  config::restrict_private_files(dir, home != nullptr && *home == '/' ? std::optional<std::filesystem::path>(home)
                                                                      : std::nullopt);
  // An update of a large library can keep the program from opening for some seconds: the
  // learner is told why, once it has taken a moment.
  database::DatabaseOptions store_options;
  store_options.on_long_update = [app = notify_app.get()] {
    telemetry::info(kTarget, "the local database update is taking a while; telling the learner");
    notifications::show_native(*app, "Updating your library",
                               "Tessarine is bringing your library up to date after an update. It opens in a moment.",
                               std::nullopt);
  };
  auto opened = database::Database::open(dir, store_options);
  if (!opened) return failed_step("failed to open local database", std::move(opened.error()));
  db.emplace(std::move(*opened));
  // Sessions a crashed run left open end at their last paragraph (or their start), before any
  // loop of this run can open a session of its own.
  if (auto closed = database::close_abandoned_sessions(*db, clock->now_ms()); !closed) {
    telemetry::warn(kTarget, "could not close sessions left open by an earlier run", {{"error", closed.error().fmt()}});
  } else if (*closed > 0) {
    telemetry::info(kTarget, "closed sessions left open by an earlier run", {{"count", *closed}});
  }

  auto credentials = options.platform.credentials ? options.platform.credentials
                                                  : platform::credentials::system_credential_store();
  tokens = cloud::auth::TokenStore::open(std::move(credentials), std::string(app_config().identifier));
  // A sign-in that the last run ended before its session was kept left its mark; without a
  // session there is no account to settle, and the content stays as it was before that sign-in.
  if (!tokens->has_session() && database::content_hold(*db) == database::ContentHold::AccountChange) {
    if (auto dropped = database::drop_unsettled_mark(*db); !dropped) {
      telemetry::warn(kTarget, "could not drop the mark of an unfinished sign-in", {{"error", dropped.error().fmt()}});
    }
  }

  auto http = net::HttpClient::create(net::backend_http_settings());
  if (!http) return failed_step("failed to build api client", std::move(http.error()));
  const std::string base =
      options.backend_url_override ? *options.backend_url_override : cloud::api::base_url_from_environment();
  api.emplace(base, std::move(*http), tokens);
  // A refresh the backend refuses signs the learner out; the pages say so once.
  api->on_session_refused([b = bus.get()] { events::emit_session_expired(*b); });
  insights = std::make_unique<commands::InsightsTrigger>(*clock);
  return {};
}

void Core::Impl::register_state() {
  state.manage(*db);
  state.manage(*tokens);
  state.manage(*api);
  state.manage(*insights);
  state.manage<events::EventBus>(*bus);
  state.manage(*services.windows);
  state.manage(*services.notifier);
  state.manage(*opener);
  // The permission commands: the session's accessibility switch, and window pictures where a
  // window system hands them out.
  if (options.platform.accessibility != nullptr) state.manage(*options.platform.accessibility);
  if (options.platform.window_printer != nullptr) state.manage(*options.platform.window_printer);
  state.manage(spawner);
  state.manage(model_host);
}

Status Core::Impl::setup() {
  // Preferences brought to the current schema and written back (the first start writes the
  // defaults); then the consent policy from them.
  const config::Prefs prefs = config::Prefs::startup();
  consent.refresh(prefs);
  state.manage(consent);

  // Readers: the foreground harvest and the recogniser.
  foreground_reader.harvest = [this] {
    return capture::accessibility::harvest_foreground(capture::accessibility::HarvestServices{*foreground, *automation, *clock});
  };
  foreground_reader.blocking = [this](std::function<void()> job) { runtime->spawn_blocking(std::move(job)); };
  state.manage(foreground_reader);
  auto printer = options.platform.window_printer
                     ? std::shared_ptr<platform::window_capture::WindowPrinter>(options.platform.window_printer,
                                                                [](platform::window_capture::WindowPrinter*) {})
                     : std::shared_ptr<platform::window_capture::WindowPrinter>(null_printer);
  ocr = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::TesseractEngine>(), printer);
  scan = std::make_unique<commands::ScanState>(ocr);
  state.manage(*scan);

  // Media state: caption requests get a client of their own.
  media::pipeline::MediaCaptureSlot::Options media_options;
  media_options.http = media::pipeline::caption_http_client();
  if (options.start_loops) {
    // Captures really run: captions, local files and, where the desktop can tap a player's
    // audio, listening along.
    media::pipeline::CaptureServices capture_services;
    capture_services.timer = timer;
    capture_services.blocking = runtime->blocking();
    capture_services.start_tap = options.platform.start_tap;
    // The advert watch looks into the player's window through the same desktop services as the
    // reading engine.
    capture_services.scan_player = [printer, lister = media::ads::window_lister(*printer, *foreground),
                                    automation = automation](std::uint32_t pid, bool bare_skip_words) {
      return media::ads::scan_player_window(lister, *automation, pid, bare_skip_words);
    };
    media_options.launch = media::pipeline::capture_launcher(std::move(capture_services));
  }
  media = media::pipeline::MediaCaptureSlot::create(*bus, *db, std::move(media_options));
  state.manage(*media);
  state.manage(capture);

  note_app = std::make_unique<commands::NoteCaptureApp>(commands::NoteCaptureApp{
      capture::accessibility::SelectionServices{*automation, *clipboard, *keyboard, {}, foreground, options.platform.highlight},
      foreground_reader.harvest,
      *bus,
      [w = services.windows] { windows::present_hud(*w); },
      [a = *notify_app](const commands::NativeToast& t) { notifications::show_native(a, t.title, t.body, t.route); },
  });
  state.manage(*note_app);

  tray.set_rebuild([this] { tray_changed(); });
  state.manage(tray);

  if (options.start_loops) {
    start_reading_engine();
    start_loops();
  }
  if (services.show_tray) {
    if (auto shown = services.show_tray(build_tray_model(tray_snapshot())); !shown) return shown;
  }
  register_listeners();
  register_shortcuts();
  telemetry::info(kTarget, "tessarine desktop started");
  return {};
}

// The reading engine follows the focused window from here, its ticks on the blocking pool.
void Core::Impl::start_reading_engine() {
  outline = std::make_unique<windows::RegionOutline>(*services.windows);
  auto tick_prefs = std::make_shared<reading::TickPrefs>();
  auto reader = reading::make_reader(capture::accessibility::HarvestServices{*foreground, *automation, *clock, &consent}, ocr, tick_prefs);
  reading::EngineServices s{
      .db = *db,
      .bus = *bus,
      .timer = *timer,
      .run_on = runtime->blocking(),
      .idle = *idle,
      .reader = std::move(reader),
      .prefs = std::move(tick_prefs),
      .consent = consent,
      .capture = capture,
      .asked_region = asked_region,
      .outline = *outline,
      .media = media,
      .clock = clock,
  };
  engine = std::make_unique<reading::Engine>(std::move(s));
  engine->start();
}

void Core::Impl::start_loops() {
  auto blocking = runtime->blocking();
  auto worker = std::make_shared<cloud::api::QueueWorker>(
      *db, api->with_own_http(net::backend_http_settings()), *bus,
      commands::queue_replay_handlers(), *clock);
  loops.push_back(cloud::api::drain_ai_queue(*timer, blocking, worker));
  loops.push_back(sync::sync_scheduler_loop(*timer, blocking, *bus, *db, *api));
  loops.push_back(sync::account_upkeep_loop(*timer, blocking, *bus, *db, *api));

  auto nudges = std::make_shared<notifications::NudgeServices>(notifications::NudgeServices{
      *db,
      *notify_app,
      [this] { return main_focused.load(); },
      [this] { return tokens->has_session(); },
      [this](const cloud::api::ReflectionRequest& req) {
        database::Database handle = *db;
        cloud::api::ApiClient client = *api;
        return commands::generate_reflection(req, client, handle);
      },
      clock,
  });
  loops.push_back(notifications::nudge_scheduler_loop(*timer, blocking, std::move(nudges)));
}

void Core::Impl::register_listeners() {
  bus->listen("reading:tracking-request", [this](const std::string& p) { on_tracking_request(p); });
  bus->listen("reading:session-ended", [this](const std::string& p) { on_session_ended_tray(p); });
  bus->listen("reading:session-ended", [this](const std::string& p) { forward_session_end(p); });
}

void Core::Impl::register_shortcuts() {
  for (Shortcut s : {Shortcut::CaptureSelection, Shortcut::DrawRegion}) {
    const std::string_view acc = accelerator(s);
    Status registered = services.register_shortcut
                            ? services.register_shortcut(acc)
                            : Status(fail(AppError::internal("global shortcuts are not available on this desktop")));
    if (!registered) {
      telemetry::warn(kTarget, "failed to register hotkey", {{"error", registered.error().fmt()}, {"accelerator", acc}});
    }
  }
}

void Core::Impl::show_main() {
  auto& w = *services.windows;
  platform::windows::hide_overlays(w);
  (void)w.show(platform::windows::kMainWindow);
  (void)w.focus(platform::windows::kMainWindow);
}

void Core::Impl::forward_session_end(const std::string& payload) {
  const bool active = services.windows->has_window(platform::windows::kMainWindow) && main_focused.load();
  telemetry::debug(kTarget, "assess overlay: session ended", {{"dashboard_active", active}});
  if (active) return;
  auto value = json::parse(payload);
  if (!value) {
    telemetry::warn(kTarget, "assess overlay: bad session-ended payload", {{"error", value.error().message}});
    return;
  }
  const std::string text = json::Json(*value).dump();
  Status sent = services.emit_to ? services.emit_to(platform::windows::kAssessWindow, "overlay:assess-request", text)
                                 : (services.bus != nullptr ? services.bus->deliver("overlay:assess-request", text)
                                                            : Status{});
  if (!sent) {
    telemetry::warn(kTarget, "assess overlay: failed to forward session-ended", {{"error", sent.error().fmt()}});
  }
}

void Core::Impl::on_session_ended_tray(const std::string& payload) {
  auto session = parse_ended_payload(payload);
  if (!session) {
    telemetry::warn(kTarget, "tray: failed to parse session-ended payload", {{"error", session.error().text()}});
    return;
  }
  tray.set_ended(std::move(*session));
  tray_changed();
}

void Core::Impl::on_tracking_request(const std::string& payload) {
  auto window = parse_tracking_request(payload);
  if (!window) {
    telemetry::warn(kTarget, "tray: failed to parse tracking-request payload", {{"error", window.error().text()}});
    return;
  }
  tray.set_pending_prompt(std::move(*window));
  tray_changed();
}

void Core::Impl::region_action() {
  // Where the picker cannot open, the HUD says why.
  const auto tell = [&](const std::string& message) {
    events::emit(*bus, "capture:region-unavailable", json::Json{{"message", message}},
                 "emit capture:region-unavailable failed");
    windows::present_hud(*services.windows);
  };
  auto last = capture.last_read_window();
  if (!last) {
    telemetry::warn(kTarget, "region hotkey pressed before any window had been read");
    tell(std::string(commands::kNothingReadSentence));
    return;
  }
  telemetry::info(kTarget, "region hotkey pressed", {{"source", last->key ? json::Json(*last->key) : json::Json(nullptr)}});
  if (auto opened = commands::open_region_picker(capture, services.windows, bus.get(), last->key, last->label);
      !opened) {
    telemetry::warn(kTarget, "region hotkey could not open the picker", {{"error", opened.error().fmt()}});
    tell(commands::picker_failure_sentence(opened.error()));
  }
}

void Core::Impl::note_action() {
  auto note = commands::note_capture_selection_body(*note_app, *db);
  if (note) {
    telemetry::info(kTarget, "captured note via hotkey", {{"note_id", note->id}});
    return;
  }
  telemetry::warn(kTarget, "note hotkey captured nothing", {{"error", note.error().fmt()}});
  const std::string message =
      note.error().kind() == ErrorKind::InvalidInput ? note.error().text() : note.error().fmt();
  events::emit(*bus, "note:capture_failed", json::Json{{"message", message}}, "emit note:capture_failed failed");
  windows::present_hud(*services.windows);
}

// ------------------------------------------------------------------------------------------------

Core::Core(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Core::~Core() { shutdown(); }

StartResult Core::start(const StartOptions& options, ShellServices services) {
  if (services.windows == nullptr || services.notifier == nullptr) {
    AppError error = AppError::internal("the shell provided no window manager or notifier");
    std::string fatal = error.fmt();
    return std::unexpected(StartFailure{std::move(error), std::move(fatal)});
  }
  // The contract's command table is built once, before the store opens.
  (void)contract::contract_index();

  auto impl = std::make_unique<Impl>();
  Impl& m = *impl;
  m.services = std::move(services);
  m.options = options;
  if (options.clock != nullptr) m.clock = options.clock;
  m.bus = std::make_unique<TapBus>(m.services.bus);
  m.runtime = std::make_unique<runtime::Runtime>(options.worker_threads, 4);
  m.timer = options.timer != nullptr ? options.timer : &m.runtime->timer();
  m.executor = std::make_unique<contract::RuntimeExecutor>(*m.runtime);
  m.spawner.run_on = m.runtime->blocking();

  const auto& p = options.platform;
  if (p.foreground == nullptr || p.automation == nullptr) m.null_desktop = std::make_unique<NullDesktop>();
  m.foreground = p.foreground != nullptr ? p.foreground : m.null_desktop.get();
  m.automation = p.automation != nullptr ? p.automation : m.null_desktop.get();
  // Inert stand-ins only for the services the caller did not hand over (headless starts).
  if (p.clipboard == nullptr || p.keyboard == nullptr)
    m.null_clipboard = std::make_unique<platform::clipboard::ScriptedClipboard>();
  if (p.keyboard == nullptr) m.null_keyboard = std::make_unique<platform::keyboard::ScriptedKeyboard>(*m.null_clipboard);
  if (p.window_printer == nullptr) m.null_printer = std::make_shared<platform::window_capture::ScriptedWindowPrinter>();
  if (p.opener == nullptr) m.default_opener = platform::opener::opener_from_environment();
  if (p.idle == nullptr) m.null_idle = std::make_unique<platform::idle::ScriptedIdleTime>();
  m.clipboard = p.clipboard != nullptr ? p.clipboard : m.null_clipboard.get();
  m.keyboard = p.keyboard != nullptr ? p.keyboard : m.null_keyboard.get();
  m.opener = p.opener != nullptr ? p.opener : m.default_opener.get();
  m.idle = p.idle != nullptr ? p.idle : m.null_idle.get();
  m.notify_app = std::make_unique<notifications::App>(*m.services.notifier, *m.services.windows, *m.bus);

  const auto& config = app_config();
  UpdaterSettings us;
  us.endpoint = config.updater.endpoints.empty() ? std::string{} : config.updater.endpoints.front();
  us.pubkey = config.updater.pubkey;
  us.current_version = config.version;
  us.install_path = own_executable();
  m.updater = std::make_unique<Updater>(std::move(us));

  if (auto opened = m.open_store(); !opened) {
    m.runtime->shutdown();
    return std::unexpected(std::move(opened.error()));
  }
  m.register_state();
  auto core = std::unique_ptr<Core>(new Core(std::move(impl)));
  if (auto set_up = core->impl_->setup(); !set_up) {
    // Only the tray step can fail.
    auto failed = failed_step("failed to build the tray icon", std::move(set_up.error()));
    core->shutdown();
    return failed;
  }
  return core;
}

void Core::dispatch(contract::CommandRequest&& request) {
  const std::string name = request.name;
  if (!contract::dispatch_command(std::move(request), impl_->state, *impl_->executor)) {
    std::move(request.responder).respond(contract::Reply::failure(json::Json(contract::command_not_found(name))));
  }
}

const contract::ManagedState& Core::state() const { return impl_->state; }

TrayModel Core::tray_model() const { return build_tray_model(impl_->tray_snapshot()); }

void Core::tray_clicked() {
  auto& w = *impl_->services.windows;
  if (!w.has_window(platform::windows::kMainWindow)) return;
  auto visible = w.is_visible(platform::windows::kMainWindow);
  if (visible && *visible) {
    (void)w.hide(platform::windows::kMainWindow);
  } else {
    impl_->show_main();
  }
}

void Core::tray_menu_chosen(std::string_view id) {
  Impl& m = *impl_;
  auto& w = *m.services.windows;
  const bool has_main = w.has_window(platform::windows::kMainWindow);
  auto navigate = [&](std::string_view route) {
    (void)events::try_emit(*m.bus, platform::windows::kNavigateEvent, json::Json(std::string(route)));
  };
  if (id == kTrayOpen) {
    if (has_main) m.show_main();
  } else if (id == kTraySettings) {
    if (has_main) {
      m.show_main();
      navigate("settings");
    }
  } else if (id == kTrayQuit) {
    if (m.services.quit) m.services.quit();
  } else if (id == kTrayAssessDismiss) {
    (void)m.tray.take_ended();
    m.tray_changed();
  } else if (id == kTrayAssessPrevious) {
    (void)m.tray.take_ended();
    if (has_main) {
      m.show_main();
      navigate("assessment");
    }
    m.tray_changed();
  } else if (id == kTrayPendingAllow || id == kTrayPendingBlock) {
    // The tray's prompt is the engine's latest question, as it heard it. It goes only once the
    // decision is stored (taking it rebuilds the menu); a decision that could not be stored
    // leaves the prompt offered.
    const bool allow = id == kTrayPendingAllow;
    if (auto pending = m.tray.pending_prompt()) {
      auto decided = commands::decide_for_window(m.consent, *pending,
                                                 allow ? commands::ConsentChoice::Allow : commands::ConsentChoice::Block);
      if (decided) {
        (void)m.tray.take_pending_prompt();
      } else {
        telemetry::warn(kTarget, allow ? "tray: allow failed" : "tray: block failed",
                        {{"error", decided.error().fmt()}});
      }
    } else {
      m.tray_changed();
    }
  }
}

void Core::shortcut(Shortcut which, bool pressed) {
  if (which == Shortcut::DrawRegion) {
    if (pressed) impl_->region_action();
    return;
  }
  // The highlight is taken once the keys are let go: while they are down the keyboard belongs to
  // this program's grab of the shortcut, so a copy keystroke would come back here instead of
  // reaching the window in front.
  if (!pressed) impl_->runtime->spawn_blocking([m = impl_.get()] { m->note_action(); });
}

void Core::notification_activated(std::string_view route) {
  notifications::on_activated(*impl_->notify_app, std::string(route));
}

void Core::show_main_window() {
  if (impl_->services.windows->has_window(platform::windows::kMainWindow)) impl_->show_main();
}

void Core::main_window_close_requested() {
  const ShellServices& s = impl_->services;
  (void)s.windows->hide(platform::windows::kMainWindow);
  if (s.tray_in_notification_area && s.tray_in_notification_area()) return;
  telemetry::info(kTarget, "main window closed without a tray icon to come back through; quitting");
  if (s.quit) s.quit();
}

void Core::main_window_focus_changed(bool focused) {
  impl_->main_focused.store(focused);
  if (!focused) return;
  auto& w = *impl_->services.windows;
  auto shown = [&](std::string_view label) {
    if (!w.has_window(label)) return false;
    auto v = w.is_visible(label);
    return v && *v;
  };
  if (shown(platform::windows::kTrackerWindow) || shown(platform::windows::kAssessWindow)) platform::windows::hide_overlays(w);
}

Updater& Core::updater() { return *impl_->updater; }

void Core::shutdown() {
  if (!impl_) return;
  Impl& m = *impl_;
  std::call_once(m.shutdown_once, [&m] {
    // A capture in flight is stopped and its session closed.
    if (m.engine) m.engine->stop();
    if (m.media && m.media->state()) media::pipeline::stop_capture(*m.media, false);
    for (auto& loop : m.loops) loop->stop();
    if (m.runtime) m.runtime->shutdown();
    m.loops.clear();
    m.bus->detach_shell();
    telemetry::info(kTarget, "tessarine desktop stopped");
    if (auto sink = std::dynamic_pointer_cast<telemetry::PipelineSink>(telemetry::current())) sink->flush();
    if (m.db) {
      if (auto conn = m.db->conn()) (void)(*conn)->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Every holder of a pool handle goes, so the pool closes its connections.
    m.engine.reset();
    m.note_app.reset();
    m.media.reset();
    m.scan.reset();
    m.ocr.reset();
    m.state = contract::ManagedState{};
    m.api.reset();
    m.db.reset();
  });
}

}  // namespace tess::app
