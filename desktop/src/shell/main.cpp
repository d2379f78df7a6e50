// tessarine: the desktop application on Qt 6 (X11). Sets up the log, the application's own page
// scheme, the windows, the bridge, the tray, the global shortcuts and the notification service
// around the headless core, runs the event loop, and shuts the core down cleanly on Quit, a
// page's exit, SIGTERM, SIGHUP or SIGINT, and when the X server or the session bus goes away.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#if TESSARINE_SHELL_HAVE_PLATFORM_LINUX
#include "app/linux_desktop.hpp"
#endif
#if TESSARINE_SHELL_HAVE_PLATFORM_AUDIO
#include "media/audio/tap.hpp"
#include "platform/audio/pulse_audio.hpp"
#endif
#include "app/access.hpp"
#include "app/core.hpp"
#include "app/memory_policy.hpp"
#include "app/single_instance.hpp"
#include "app/start_switches.hpp"
#include "app/update_calls.hpp"
#include "app/updater.hpp"
#include "app/window_config.hpp"
#include "config/folders.hpp"
#include "platform/opener/opener.hpp"
#include "shell/bridge.hpp"
#include "shell/dbus_notifier.hpp"
#include "shell/lifecycle.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/tray.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_shape.hpp"
#include "shell/windows.hpp"
#include "shell/x11.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry.hpp"

namespace {

using namespace tess;
constexpr std::string_view kTarget = "tessarine_lib::shell";

// WebEngine's own settings for this desktop, before anything of Qt starts.
void prepare_environment() {
  // Global shortcuts and window placement speak X11; under Wayland the X server of the session
  // (XWayland) serves them.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Chromium refuses its sandbox to root.
  if (::geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
  // The pages are drawn by Qt Quick's software renderer: no OpenGL driver is loaded into the
  // program (a software one alone held some 60 MiB) and the web engine starts no GPU process;
  // pages of forms, lists and text need no GPU. QT_QUICK_BACKEND set by the learner is kept.
  if (std::getenv("QT_QUICK_BACKEND") == nullptr) ::setenv("QT_QUICK_BACKEND", "software", 1);
  // The six windows' pages are one site (the application's own origin): one renderer process
  // serves them all, instead of one per window.
  std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") != nullptr ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (flags.find("--process-per-site") == std::string::npos) {
    flags += flags.empty() ? "--process-per-site" : " --process-per-site";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  }
}

// Qt's and the web engine's own messages (the engine's start-up parameters, X errors it recovers
// from) are for whoever debugs the program, not for the learner's terminal: they go to the log at
// DEBUG under the target "qt", which the default filter leaves out (TESSARINE_LOG=info,qt=debug
// shows them). Only a fatal one, which ends the program, is also printed.
void route_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const std::string line = text.toStdString();
  // Said just before Qt ends the process because the X server went away.
  if (line.starts_with("The X11 connection broke")) shell::lifecycle::note_display_lost();
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", line.c_str());
    telemetry::error("qt", "qt: fatal", {{"text", line}});
    return;
  }
  telemetry::debug("qt", "qt: message", {{"category", context.category != nullptr ? context.category : ""}, {"text", line}});
}

QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The bridge's client scripts, run in every page before its own scripts: Qt's QWebChannel client
// and the bootstrap that connects to the page's bridge object.
QWebEngineScript bridge_script() {
  QWebEngineScript script;
  script.setName(QStringLiteral("tessarine-bridge"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                       read_resource(QStringLiteral(":/shell/bootstrap.js")));
  return script;
}

// The script that tells the shell where an overlay's page draws (window_shape.js), in `world`;
// a world other than the page's own first gets Qt's QWebChannel client of its own.
QWebEngineScript window_shape_script(quint32 world) {
  QString source = read_resource(QStringLiteral(":/shell/window_shape.js"));
  if (world != QWebEngineScript::MainWorld) {
    source = read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") + source;
  }
  QWebEngineScript script;
  script.setName(QStringLiteral("tessarine-window-shape"));
  script.setInjectionPoint(QWebEngineScript::DocumentReady);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(source);
  return script;
}

void log_compositing(bool on) {
  telemetry::info(kTarget, on ? "compositing manager running; overlays drawn see-through"
                              : "no compositing manager; overlays cut to their cards");
}

// Whether this program runs a test script: only the build made for tests (tessarine_for_tests)
// does; the program a learner runs has no such switch.
#if TESSARINE_TEST_HOOKS
constexpr bool kRunsTestScript = true;
#else
constexpr bool kRunsTestScript = false;
#endif

// A test hook of the build for tests, active only when the test sets TESSARINE_TEST_SCRIPT: a
// script run in every page once its document is ready, whose console lines go to the log.
std::optional<QWebEngineScript> test_script() {
  if (!kRunsTestScript) return std::nullopt;
  const auto path = app::environment_variable(app::kTestScriptVariable);
  if (!path) return std::nullopt;
  QFile file(QString::fromLocal8Bit(path->c_str()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QWebEngineScript script;
  script.setName(QStringLiteral("tessarine-test"));
  script.setInjectionPoint(QWebEngineScript::DocumentReady);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  return script;
}

class ShellPage final : public QWebEnginePage {
 public:
  ShellPage(QWebEngineProfile* profile, std::string label, bool log_console, QObject* parent)
      : QWebEnginePage(profile, parent), label_(std::move(label)), log_console_(log_console) {
    // The pages share one renderer process: when it dies, every window loads its page afresh,
    // unless the page's renderer died again within a minute (then it would only die again).
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int code) {
              if (status == NormalTerminationStatus) return;
              const auto now = std::chrono::steady_clock::now();
              const bool again = last_reload_ && now - *last_reload_ < std::chrono::minutes(1);
              telemetry::emit(again ? telemetry::Level::Error : telemetry::Level::Warn, kTarget,
                              again ? "page renderer keeps ending; the window stays empty"
                                    : "page renderer ended; reloading the page",
                              {{"window", label_}, {"status", static_cast<int>(status)}, {"code", code}});
              if (again) return;
              last_reload_ = now;
              QMetaObject::invokeMethod(this, [this] { triggerAction(QWebEnginePage::Reload); }, Qt::QueuedConnection);
            });
  }

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
    if (log_console_) telemetry::info(kTarget, "page console", {{"window", label_}, {"text", message.toStdString()}});
  }
  // The pages never navigate away from the application's own origin.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return url.scheme().toStdString() == app::app_config().scheme && url.host().toStdString() == app::app_config().host;
  }

 private:
  std::string label_;
  bool log_console_;
  std::optional<std::chrono::steady_clock::time_point> last_reload_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: large replies reuse the memory of the ones before them.
  app::keep_large_blocks();
  // The program's own file, read before an update can replace it: a restart after an update runs
  // the new program (the link /proc/self/exe would keep naming the replaced one).
  std::error_code self_error;
  const std::string self_path = std::filesystem::read_symlink("/proc/self/exe", self_error).string();

  // One instance per learner: a second start brings the running one's main window forward and
  // ends here, before it touches the log or the store.
  const auto data_dir = config::app_data_dir();
  std::optional<app::InstanceLock> instance;
  std::string instance_problem;
  if (auto claimed = app::claim_instance(app::instance_folder(data_dir), data_dir, std::chrono::seconds(30)); !claimed) {
    instance_problem = claimed.error().text();  // started all the same, without the guard
  } else if (std::holds_alternative<app::HandedOver>(*claimed)) {
    std::printf("Tessarine is already running; its window was brought to the front.\n");
    return 0;
  } else if (std::holds_alternative<app::NoAnswer>(*claimed)) {
    std::fprintf(stderr, "Tessarine is already running but does not answer; try again in a moment.\n");
    return 1;
  } else {
    instance.emplace(std::move(std::get<app::InstanceLock>(*claimed)));
  }

  // What the learner started the program with, before it sets anything for its own web engine:
  // the programs it opens for the learner get this, not the engine's settings.
  app::StartOptions start_options;
  start_options.learner_environment = platform::opener::current_environment();
  prepare_environment();
  // A termination signal from here on ends the program through its clean shutdown, also one that
  // comes while it starts (it is answered once the event loop runs).
  shell::lifecycle::hold_termination_signals();
  if (auto logging = telemetry::init(config::log_dir()); !logging) {
    std::fprintf(stderr, "tessarine: cannot set up the log: %s\n", logging.error().text().c_str());
    return 1;
  }
  qInstallMessageHandler(route_qt_messages);
  app::warn_weakening_switches(app::environment_variable, kRunsTestScript);
  if (!instance_problem.empty()) {
    telemetry::warn(kTarget, "started without the one-instance guard", {{"error", instance_problem}});
  }
  const auto& config = app::app_config();
  shell::register_app_scheme();

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(config.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.version));
  QApplication::setDesktopFileName(QString::fromStdString(config.identifier));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(shell::app_icon());
  shell::lifecycle::TerminationSignals termination([](const std::string& signal) {
    telemetry::info(kTarget, "termination signal received; shutting down", {{"signal", signal}});
    QCoreApplication::exit(0);
  });

  // The windows exist (hidden) before the core's setup step runs; none is shown unless start-up
  // succeeds.
  shell::QtWindowManager windows;
  std::vector<std::unique_ptr<shell::ShellWindow>> owned;
  for (const auto& spec : config.windows) {
    if (!spec.create) continue;
    owned.push_back(std::make_unique<shell::ShellWindow>(spec));
    windows.add(owned.back().get());
  }

  shell::PageEvents page_events;
  shell::DbusNotifier notifier(config.product_name);
  std::unique_ptr<shell::Tray> tray;
  std::atomic<app::Core*> core_ptr{nullptr};
  std::atomic<bool> restart_requested{false};
  auto quit = [] {
    if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  };

  shell::x11::GlobalHotkeys hotkeys([&](const std::string& accelerator, bool pressed) {
    app::Core* core = core_ptr.load();
    if (core == nullptr) return;
    for (auto which : {app::Shortcut::CaptureSelection, app::Shortcut::DrawRegion}) {
      if (app::accelerator(which) == accelerator) core->shortcut(which, pressed);
    }
  });
  qt.installNativeEventFilter(&hotkeys);

  app::ShellServices services;
  services.bus = &page_events;
  services.windows = &windows;
  services.notifier = &notifier;
  services.quit = quit;
  services.restart = [&] {
    restart_requested = true;
    quit();
  };
  services.tray_changed = [&] {
    if (auto* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, [&] { if (tray) tray->rebuild(); }, Qt::QueuedConnection);
    }
  };
  services.show_tray = [&](const app::TrayModel& first) -> Status {
    return shell::run_on_ui([&]() -> Status {
      shell::Tray::Handlers handlers;
      handlers.model = [&core_ptr] {
        app::Core* core = core_ptr.load();
        return core != nullptr ? core->tray_model() : app::TrayModel{};
      };
      handlers.clicked = [&core_ptr] {
        if (app::Core* core = core_ptr.load()) core->tray_clicked();
      };
      handlers.chosen = [&core_ptr](const std::string& id) {
        if (app::Core* core = core_ptr.load()) core->tray_menu_chosen(id);
      };
      tray = std::make_unique<shell::Tray>(std::move(handlers), first);
      return {};
    });
  };
  services.tray_in_notification_area = [&] {
    return shell::run_on_ui([&]() -> Result<bool> { return tray != nullptr && tray->in_notification_area(); })
        .value_or(false);
  };
  // "overlay:assess-request" and the like reach only the page of the window they are meant for.
  services.emit_to = [&page_events](std::string_view label, std::string_view name, const std::string& payload) {
    return page_events.deliver_to(label, name, payload);
  };
  services.register_shortcut = [&](std::string_view accelerator) -> Status {
    return shell::run_on_ui([&]() -> Status { return hotkeys.grab(std::string(accelerator)); });
  };

  // The real desktop services where this build has them; the core falls back to stand-ins that
  // see nothing.
#if TESSARINE_SHELL_HAVE_PLATFORM_LINUX
  app::LinuxDesktop desktop = app::make_linux_desktop();
  start_options.platform.foreground = desktop.foreground.get();
  start_options.platform.automation = desktop.automation.get();
  start_options.platform.clipboard = desktop.clipboard.get();
  start_options.platform.highlight = desktop.highlight.get();
  start_options.platform.keyboard = desktop.keyboard.get();
  start_options.platform.window_printer = desktop.printer.get();
  start_options.platform.idle = desktop.idle.get();
  start_options.platform.accessibility = desktop.accessibility_status.get();
#endif
#if TESSARINE_SHELL_HAVE_PLATFORM_AUDIO
  start_options.platform.start_tap = media::audio::tap_starter(platform::audio::pulse_process_audio());
#endif
  auto started = app::Core::start(start_options, services);
  if (!started) {
    // Already logged; no window was shown. The log's writer thread is not waited for at exit:
    // the reason must reach the file before the process ends.
    if (auto sink = std::dynamic_pointer_cast<telemetry::PipelineSink>(telemetry::current())) sink->flush();
    std::fprintf(stderr, "%s\n", started.error().fatal.c_str());
    return 1;
  }
  std::unique_ptr<app::Core> core = std::move(*started);
  core_ptr = core.get();

  // Pages: one profile with the application's scheme, one bridge object per page.
  auto* profile = new QWebEngineProfile(QStringLiteral("tessarine"), &qt);
  // The pages' storage lives in the application's own data folder.
  const auto web_dir = config::app_data_dir() / "webengine";
  profile->setPersistentStoragePath(QString::fromStdString(web_dir.string()));
  profile->setCachePath(QString::fromStdString((web_dir / "cache").string()));
  profile->installUrlSchemeHandler(QByteArray::fromStdString(config.scheme), new shell::AppSchemeHandler(profile));
  profile->scripts()->insert(bridge_script());
  const auto test_hook = test_script();
  if (test_hook) profile->scripts()->insert(*test_hook);

  shell::BridgeHooks hooks;
  hooks.core = core.get();
  hooks.events = &page_events;
  hooks.exit = [](int code) {
    QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
  };
  hooks.restart = services.restart;
  // The update calls run one at a time on a thread of their own.
  app::UpdateCalls updates(core->updater());
  QThreadPool update_pool;
  update_pool.setMaxThreadCount(1);
  hooks.updates = &updates;
  hooks.run_blocking = [&update_pool](std::function<void()> job) { update_pool.start(std::move(job)); };
  // The pages' commands run here, a thread for each window at most.
  QThreadPool call_pool;
  call_pool.setMaxThreadCount(static_cast<int>(owned.size()));
  hooks.calls = &call_pool;
  hooks.tray_shown = [&tray] { return tray != nullptr && tray->in_notification_area(); };

  for (auto& window : owned) {
    auto* page = new ShellPage(profile, window->label(), test_hook.has_value(), window.get());
    if (window->spec().transparent) page->setBackgroundColor(Qt::transparent);
    // A page that may call nothing (the region outline) gets no channel to call through. A
    // see-through window's page says where it draws: beside its bridge, or, without one, from a
    // world of its own through a channel that carries nothing else.
    const bool calls = app::calls_anything(window->label());
    const bool shaped = window->spec().transparent;
    if (calls || shaped) {
      auto* channel = new QWebChannel(page);
      if (calls) {
        auto* bridge = new shell::Bridge(window->label(), page, &hooks);
        channel->registerObject(QStringLiteral("tessarine"), bridge);
        page_events.add(bridge);
      }
      if (shaped) channel->registerObject(QStringLiteral("tessarineWindow"), new shell::WindowShapeReport(window.get()));
      const quint32 world = calls ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
      if (shaped) page->scripts().insert(window_shape_script(world));
      page->setWebChannel(channel, world);
    }
    window->setPage(page);
    window->setWindowIcon(shell::app_icon());
    if (window->label() == "main") {
      window->on_close_requested = [&core] { core->main_window_close_requested(); };
      window->on_activation_changed = [&core](bool focused) { core->main_window_focus_changed(focused); };
    }
    page->load(QUrl(QString::fromStdString(config.origin() + "/" + window->spec().page)));
  }
  // Without a compositing manager the overlays are cut to their cards; one may start or end
  // while the application runs.
  shell::x11::CompositorWatch compositor([&owned](bool on) {
    log_compositing(on);
    for (auto& window : owned) window->set_compositing(on);
  });
  qt.installNativeEventFilter(&compositor);
  log_compositing(compositor.compositing());
  for (auto& window : owned) window->set_compositing(compositor.compositing());

  for (auto& window : owned) {
    if (window->spec().visible) window->show();
  }

  // Later starts hand over through the instance socket.
  std::unique_ptr<QSocketNotifier> instance_notifier;
  if (instance) {
    instance_notifier = std::make_unique<QSocketNotifier>(instance->socket_fd(), QSocketNotifier::Read);
    QObject::connect(instance_notifier.get(), &QSocketNotifier::activated, [&] {
      instance->serve([&] {
        telemetry::info(kTarget, "a second start handed over; showing the main window");
        core->show_main_window();
      });
    });
  }

  // The other ways the desktop ends under the program: each shuts the core down as Quit does.
  shell::lifecycle::SessionBusWatch bus_watch([] {
    telemetry::info(kTarget, "the session bus went away; shutting down");
    QCoreApplication::exit(0);
  });
  // Qt ends the process from inside its event processing when the X server goes away.
  shell::lifecycle::arm_exit_hook([&core] {
    core->updater().cancel();
    core->shutdown();
  });

  const int code = QApplication::exec();
  // However the loop ended, the rest of the way must not keep the process alive.
  shell::lifecycle::start_deadline();
  // From here on a new start waits for this one to end instead of handing over to it.
  instance_notifier.reset();
  if (instance) instance->stop_listening();

  // The core's shutdown may still reach the windows from its threads: keep the UI thread
  // answering until it is done.
  core_ptr = nullptr;
  // A download in flight ends now; the update thread is done before the core goes.
  core->updater().cancel();
  update_pool.waitForDone();
  // Calls still running may wait for the UI thread: it keeps answering until they are done. Later
  // calls run where they arrive, as everything else does from now on.
  hooks.calls = nullptr;
  while (!call_pool.waitForDone(5)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  auto done = std::async(std::launch::async, [&] { core->shutdown(); });
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  shell::g_ui_closed = true;
  tray.reset();
  core.reset();
  shell::lifecycle::disarm_exit_hook();
  shell::lifecycle::windows_closing(shell::lifecycle::kWindowsClosingDeadline, code);
  // Everything is written. Closing the windows asks the X server; one that no longer answers (it
  // is stopping with the session) would hold the process, so it ends here instead.
  if (!restart_requested && !shell::x11::server_answers(std::chrono::milliseconds(500))) {
    telemetry::info(kTarget, "the display does not answer; ending without closing the windows");
    shell::lifecycle::flush_log();
    std::_Exit(code);
  }

  if (restart_requested) {
    owned.clear();
    if (!self_path.empty()) ::execv(self_path.c_str(), argv);
    ::execv("/proc/self/exe", argv);
  }
  return code;
}
