// The steps of the core's start-up after the log set-up: the store, the token store and the
// backend client, the managed state, then the setup step (preferences, readers, media state,
// loops, tray, listeners, shortcuts).

#include "app/core_impl.hpp"
#include "app/start_switches.hpp"

namespace tess::app {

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
    telemetry::info(kCoreLogTarget, "the local database update is taking a while; telling the learner");
    notifications::show_native(*app, "Updating your library",
                               "Tessarine is bringing your library up to date after an update. It opens in a moment.",
                               std::nullopt);
  };
  auto opened = database::Database::open(dir, store_options);
  if (!opened) return detail::failed_step("failed to open local database", std::move(opened.error()));
  db.emplace(std::move(*opened));
  // Sessions a crashed run left open end at their last paragraph (or their start), before any
  // loop of this run can open a session of its own.
  if (auto closed = database::close_abandoned_sessions(*db, clock->now_ms()); !closed) {
    telemetry::warn(kCoreLogTarget, "could not close sessions left open by an earlier run", {{"error", closed.error().fmt()}});
  } else if (*closed > 0) {
    telemetry::info(kCoreLogTarget, "closed sessions left open by an earlier run", {{"count", *closed}});
  }

  auto credentials = options.platform.credentials ? options.platform.credentials
                                                  : platform::credentials::system_credential_store();
  tokens = cloud::auth::TokenStore::open(std::move(credentials), std::string(app_config().identifier));
  // A sign-in that the last run ended before its session was kept left its mark; without a
  // session there is no account to settle, and the content stays as it was before that sign-in.
  if (!tokens->has_session() && database::content_hold(*db) == database::ContentHold::AccountChange) {
    if (auto dropped = database::drop_unsettled_mark(*db); !dropped) {
      telemetry::warn(kCoreLogTarget, "could not drop the mark of an unfinished sign-in", {{"error", dropped.error().fmt()}});
    }
  }

  auto http = net::HttpClient::create(net::backend_http_settings());
  if (!http) return detail::failed_step("failed to build api client", std::move(http.error()));
  const std::string base =
      options.backend_url_override ? *options.backend_url_override : cloud::api::base_url_from_environment();
  log_backend(base);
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
  telemetry::info(kCoreLogTarget, "tessarine desktop started");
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
      telemetry::warn(kCoreLogTarget, "failed to register hotkey", {{"error", registered.error().fmt()}, {"accelerator", acc}});
    }
  }
}

}  // namespace tess::app
