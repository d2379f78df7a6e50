#include "shell/lifecycle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include "shell/ui_thread.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry.hpp"

namespace tess::shell::lifecycle {
namespace {

constexpr std::string_view kTarget = "tessarine_lib::shell";
constexpr std::chrono::milliseconds kLastLogWait{500};

int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};

// The first signal is answered by the clean shutdown; another one from outside (the learner or
// the system insists, or the program hangs before it could answer) ends the process at once, as it
// would without this handler. A signal the process raises itself (a D-Bus library ends the
// program so when its session bus goes away) never forces.
void on_signal(int signal, siginfo_t* info, void*) {
  const bool own = info != nullptr && info->si_pid == ::getpid();
  if (!own && g_signals.fetch_add(1) > 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

std::mutex g_hook_mutex;
std::function<void()> g_shutdown;
std::atomic<bool> g_armed{false};
std::atomic<bool> g_registered{false};
std::atomic<bool> g_display_lost{false};

// Runs on the thread that called exit(). Its UI loop is gone for good: waiting calls from other
// threads are answered as closed, and those already queued for it are run here (they hold threads
// the shutdown waits for); its X events are never read again.
void on_process_exit(int status, void*) {
  if (!g_armed.exchange(false)) return;
  std::function<void()> shutdown;
  {
    std::lock_guard lock(g_hook_mutex);
    shutdown = std::move(g_shutdown);
  }
  g_ui_closed = true;
  if (g_display_lost.load()) {
    telemetry::info(kTarget, "the display went away; shutting down");
  } else {
    telemetry::warn(kTarget, "the program is ending from inside its event loop; shutting down first",
                    {{"status", status}});
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (shutdown) {
    std::thread([shutdown = std::move(shutdown), done] {
      shutdown();
      done->store(true);
    }).detach();
  } else {
    done->store(true);
  }
  const auto deadline = std::chrono::steady_clock::now() + kShutdownDeadline;
  while (!done->load() && std::chrono::steady_clock::now() < deadline) {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!done->load()) telemetry::warn(kTarget, "shutdown did not finish in time; ending now");
  flush_log();
  std::_Exit(done->load() ? 0 : 1);
}

// The deadline of the shutdown under way, and how the process ends when it passes.
struct Deadline {
  std::mutex mutex;
  std::condition_variable moved;
  std::optional<std::chrono::steady_clock::time_point> at;
  int status = 1;
  std::string_view message = "shutdown did not finish in time; ending now";
};

Deadline& deadline_state() {
  static auto* d = new Deadline;  // never destroyed: its thread may outlive static destructors
  return *d;
}

}  // namespace

void flush_log() {
  if (auto sink = std::dynamic_pointer_cast<telemetry::PipelineSink>(telemetry::current()))
    (void)sink->flush_for(kLastLogWait);
}

void hold_termination_signals() {
  if (g_signal_pipe[0] >= 0 || ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_sigaction = tess::shell::lifecycle::on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(const std::string&)> on_signal)
    : on_signal_(std::move(on_signal)) {
  if (g_signal_pipe[0] < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    int first = 0;
    for (ssize_t n; (n = ::read(g_signal_pipe[0], buffer, sizeof buffer)) > 0;)
      if (first == 0) first = static_cast<unsigned char>(buffer[0]);
    if (first != 0 && on_signal_) on_signal_(signal_name(first));
  });
}

TerminationSignals::~TerminationSignals() = default;

SessionBusWatch::SessionBusWatch(std::function<void()> on_lost) : on_lost_(std::move(on_lost)) {
  if (!QDBusConnection::sessionBus().isConnected()) return;
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(static_cast<int>(kBusWatchPeriod.count()));
  QObject::connect(timer_.get(), &QTimer::timeout, this, [this] {
    if (QDBusConnection::sessionBus().isConnected()) return;
    timer_->stop();
    if (on_lost_) on_lost_();
  });
  timer_->start();
}

SessionBusWatch::~SessionBusWatch() = default;

void arm_exit_hook(std::function<void()> shutdown) {
  {
    std::lock_guard lock(g_hook_mutex);
    g_shutdown = std::move(shutdown);
  }
  if (!g_registered.exchange(true)) ::on_exit(on_process_exit, nullptr);
  g_armed = true;
}

void disarm_exit_hook() {
  g_armed = false;
  std::lock_guard lock(g_hook_mutex);
  g_shutdown = nullptr;
}

void note_display_lost() { g_display_lost = true; }

void start_deadline(std::chrono::milliseconds deadline) {
  auto& d = deadline_state();
  {
    std::lock_guard lock(d.mutex);
    if (d.at) return;
    d.at = std::chrono::steady_clock::now() + deadline;
  }
  std::thread([&d] {
    std::unique_lock lock(d.mutex);
    while (std::chrono::steady_clock::now() < *d.at) d.moved.wait_until(lock, *d.at);
    telemetry::warn(kTarget, d.message);
    flush_log();
    std::_Exit(d.status);
  }).detach();
}

void windows_closing(std::chrono::milliseconds deadline, int status) {
  auto& d = deadline_state();
  std::lock_guard lock(d.mutex);
  if (!d.at) return;
  d.at = std::chrono::steady_clock::now() + deadline;
  d.status = status;
  d.message = "closing the windows did not finish in time; ending now (everything was written)";
  d.moved.notify_all();
}

}  // namespace tess::shell::lifecycle
