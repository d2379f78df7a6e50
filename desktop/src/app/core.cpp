/*
 * Starts the application's services in a fixed order, passes commands to them and takes them down
 * again. Core::start fills one Impl with the bus, runtime, platform services, store and managed
 * state, and returns a Core only when every step has succeeded. Commands then run through dispatch
 * against that state on the runtime's executor. Shutdown does its work once, whether a failed
 * start, the owner or the destructor asks for it.
 */
#include "app/core.hpp"

#include "app/core_impl.hpp"

namespace tess::app {

namespace detail {

// The fatal text is formed before the error is moved into the result; afterwards the error could
// no longer be formatted.
std::unexpected<StartFailure> failed_step(std::string_view step, AppError error) {
  telemetry::error(kCoreLogTarget, step, {{"error", error.fmt()}});
  std::string fatal = std::string(step) + ": " + error.fmt();
  return std::unexpected(StartFailure{std::move(error), std::move(fatal)});
}

}  // namespace detail

namespace {

// On Linux this link names the running program. A failed read gives an empty path and does not
// throw.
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

Core::Core(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Core::~Core() { shutdown(); }

// Clock, timer and most platform services are kept as plain pointers, so whatever the caller
// passes in must outlive the Core.
StartResult Core::start(const StartOptions& options, ShellServices services) {
  if (services.windows == nullptr || services.notifier == nullptr) {
    AppError error = AppError::internal("the shell provided no window manager or notifier");
    std::string fatal = error.fmt();
    return std::unexpected(StartFailure{std::move(error), std::move(fatal)});
  }
  // The contract's command table is built once, before the store opens.
  (void)contract::contract_index();

  // On the heap, so its address stays the same when the pointer moves into the Core and references
  // between its members remain valid.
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
  if (p.opener == nullptr) m.default_opener = platform::opener::opener_from_environment(options.learner_environment);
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

  // No Core exists yet to shut down, so the runtime already started is stopped by hand.
  if (auto opened = m.open_store(); !opened) {
    m.runtime->shutdown();
    return std::unexpected(std::move(opened.error()));
  }
  m.register_state();
  auto core = std::unique_ptr<Core>(new Core(std::move(impl)));
  if (auto set_up = core->impl_->setup(); !set_up) {
    // Only the tray step can fail.
    auto failed = detail::failed_step("failed to build the tray icon", std::move(set_up.error()));
    // The Core now owns everything, so the full shutdown applies. The failure is logged before it,
    // while the log can still be flushed.
    core->shutdown();
    return failed;
  }
  return core;
}

// The name is copied first because the request is handed on as an rvalue. The reply on false
// relies on dispatch_command leaving the responder in place when it finds no such command.
void Core::dispatch(contract::CommandRequest&& request) {
  const std::string name = request.name;
  if (!contract::dispatch_command(std::move(request), impl_->state, *impl_->executor)) {
    std::move(request.responder).respond(contract::Reply::failure(json::Json(contract::command_not_found(name))));
  }
}

const contract::ManagedState& Core::state() const { return impl_->state; }

Updater& Core::updater() { return *impl_->updater; }

// A second call does nothing; one made meanwhile from another thread waits for the first to
// finish.
void Core::shutdown() {
  if (!impl_) return;
  Impl& m = *impl_;
  std::call_once(m.shutdown_once, [&m] {
    // A capture in flight is stopped and its session closed.
    if (m.engine) m.engine->stop();
    if (m.media && m.media->state()) media::pipeline::stop_capture(*m.media, false);
    // Loops are stopped before the runtime but destroyed after it, so work still running there
    // finds its loop alive.
    for (auto& loop : m.loops) loop->stop();
    if (m.runtime) m.runtime->shutdown();
    m.loops.clear();
    m.bus->detach_shell();
    telemetry::info(kCoreLogTarget, "tessarine desktop stopped");
    if (auto sink = std::dynamic_pointer_cast<telemetry::PipelineSink>(telemetry::current())) sink->flush();
    if (m.db) {
      // Moves the write-ahead log into the database file and empties it. This needs a pool
      // connection, so it precedes the resets. A failure is ignored: SQLite keeps the log and
      // reads it at the next open.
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
