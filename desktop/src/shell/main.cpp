// tessarine: the desktop application on Qt 6 (X11). Sets up the log, the application's own page
// scheme, the windows, the bridge, the tray, the global shortcuts and the notification service
// around the headless core, runs the event loop, and shuts the core down cleanly on Quit, a
// page's exit, SIGTERM or SIGINT.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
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
#include "app/core.hpp"
#include "app/update_calls.hpp"
#include "app/updater.hpp"
#include "app/window_config.hpp"
#include "config/folders.hpp"
#include "shell/bridge.hpp"
#include "shell/dbus_notifier.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/tray.hpp"
#include "shell/ui_thread.hpp"
#include "shell/windows.hpp"
#include "shell/x11.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry.hpp"

namespace {

using namespace tess;
constexpr std::string_view kTarget = "tessarine_lib::shell";

int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

void install_signal_handlers() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// WebEngine's own settings for this desktop, before anything of Qt starts.
void prepare_environment() {
  // Global shortcuts and window placement speak X11; under Wayland the X server of the session
  // (XWayland) serves them.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Chromium refuses its sandbox to root.
  if (::geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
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

// A test hook, active only when the test sets TESSARINE_TEST_SCRIPT: a script run in every page
// once its document is ready, whose console lines go to the log.
std::optional<QWebEngineScript> test_script() {
  const char* path = std::getenv("TESSARINE_TEST_SCRIPT");
  if (path == nullptr || *path == '\0') return std::nullopt;
  QFile file(QString::fromLocal8Bit(path));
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
      : QWebEnginePage(profile, parent), label_(std::move(label)), log_console_(log_console) {}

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
};

}  // namespace

int main(int argc, char** argv) {
  // The program's own file, read before an update can replace it: a restart after an update runs
  // the new program (the link /proc/self/exe would keep naming the replaced one).
  std::error_code self_error;
  const std::string self_path = std::filesystem::read_symlink("/proc/self/exe", self_error).string();
  prepare_environment();
  if (auto logging = telemetry::init(config::log_dir()); !logging) {
    std::fprintf(stderr, "tessarine: cannot set up the log: %s\n", logging.error().text().c_str());
    return 1;
  }
  const auto& config = app::app_config();
  shell::register_app_scheme();

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(config.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.version));
  QApplication::setDesktopFileName(QString::fromStdString(config.identifier));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(shell::app_icon());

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
  services.register_shortcut = [&](std::string_view accelerator) -> Status {
    return shell::run_on_ui([&]() -> Status { return hotkeys.grab(std::string(accelerator)); });
  };

  // The real desktop services where this build has them; the core falls back to stand-ins that
  // see nothing.
  app::StartOptions start_options;
#if TESSARINE_SHELL_HAVE_PLATFORM_LINUX
  app::LinuxDesktop desktop = app::make_linux_desktop();
  start_options.platform.foreground = desktop.foreground.get();
  start_options.platform.automation = desktop.automation.get();
  start_options.platform.clipboard = desktop.clipboard.get();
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
    std::fprintf(stderr, "tessarine: start-up failed: %s\n", started.error().fmt().c_str());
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

  for (auto& window : owned) {
    auto* page = new ShellPage(profile, window->label(), test_hook.has_value(), window.get());
    if (window->spec().transparent) page->setBackgroundColor(Qt::transparent);
    auto* channel = new QWebChannel(page);
    auto* bridge = new shell::Bridge(window->label(), page, &hooks);
    channel->registerObject(QStringLiteral("tessarine"), bridge);
    page->setWebChannel(channel);
    page_events.add(bridge);
    window->setPage(page);
    window->setWindowIcon(shell::app_icon());
    if (window->label() == "main") {
      window->on_close_requested = [&core] { core->main_window_close_requested(); };
      window->on_activation_changed = [&core](bool focused) { core->main_window_focus_changed(focused); };
    }
    page->load(QUrl(QString::fromStdString(config.origin() + "/" + window->spec().page)));
  }
  for (auto& window : owned) {
    if (window->spec().visible) window->show();
  }
  tray = std::make_unique<shell::Tray>(*core);

  install_signal_handlers();
  std::unique_ptr<QSocketNotifier> signal_notifier;
  if (g_signal_pipe[0] >= 0) {
    signal_notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, [&] {
      char buffer[16];
      while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
      }
      telemetry::info(kTarget, "termination signal received; shutting down");
      QCoreApplication::exit(0);
    });
  }

  const int code = QApplication::exec();

  // The core's shutdown may still reach the windows from its threads: keep the UI thread
  // answering until it is done.
  core_ptr = nullptr;
  // A download in flight ends now; the update thread is done before the core goes.
  core->updater().cancel();
  update_pool.waitForDone();
  auto done = std::async(std::launch::async, [&] { core->shutdown(); });
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  shell::g_ui_closed = true;
  tray.reset();
  core.reset();

  if (restart_requested) {
    owned.clear();
    if (!self_path.empty()) ::execv(self_path.c_str(), argv);
    ::execv("/proc/self/exe", argv);
  }
  return code;
}
