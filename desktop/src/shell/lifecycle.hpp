#pragma once
// How the program ends besides Quit, and how long ending may take. A learner logging out ends the
// desktop under the program: termination signals arrive (SIGTERM, SIGHUP from the terminal,
// SIGINT from Ctrl+C), the session bus goes away, and the X server stops, at which Qt itself ends
// the process with exit() from inside its event processing. Each of these shuts the core down
// first (the open reading session ended, the store closed), and no step of the shutdown may keep
// the process alive past a deadline.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace tess::shell::lifecycle {

// The core's shutdown, from its start until everything is written.
inline constexpr std::chrono::milliseconds kShutdownDeadline{4000};
// Closing the windows once everything is written: the web engine ends its page processes, which a
// busy machine makes slow.
inline constexpr std::chrono::milliseconds kWindowsClosingDeadline{20000};
// How often the session bus is looked at.
inline constexpr std::chrono::milliseconds kBusWatchPeriod{1000};

// From here on the first of SIGTERM, SIGINT and SIGHUP no longer ends the process at once: it
// waits for the TerminationSignals below. Called first thing, so that a signal that comes while the
// program starts is still answered by a clean shutdown. A second one ends the process at once.
void hold_termination_signals();

// The held signals, each told once on the UI thread (from the event loop) with the signal's name
// ("SIGTERM"). One instance per process, after hold_termination_signals.
class TerminationSignals final : public QObject {
 public:
  explicit TerminationSignals(std::function<void(const std::string& signal)> on_signal);
  ~TerminationSignals() override;

 private:
  std::function<void(const std::string&)> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Tells once, on the UI thread, when the session bus connection ends (the bus daemon went away
// with the session). Nothing is watched when there was no session bus at the start.
class SessionBusWatch final : public QObject {
 public:
  explicit SessionBusWatch(std::function<void()> on_lost);
  ~SessionBusWatch() override;

 private:
  std::function<void()> on_lost_;
  std::unique_ptr<QTimer> timer_;
};

// While armed, an exit() called from anywhere (Qt's when its X connection broke) first runs
// `shutdown` on a thread of its own, waiting for it at most until the deadline, and then ends the
// process at once with status 0 (1 when the shutdown did not finish): the static destructors that
// exit() would run next, with the core's threads still running, never run. Arming again replaces
// the shutdown.
void arm_exit_hook(std::function<void()> shutdown);
void disarm_exit_hook();
// Qt said its X connection broke: the exit that follows is the display going away.
void note_display_lost();

// Ends the process with status 1 when it still runs `deadline` after this call, after saying so in
// the log: a step of the shutdown that hangs (a window system that no longer answers, a library's
// teardown) does not keep it alive. Once only; later calls do nothing.
void start_deadline(std::chrono::milliseconds deadline = kShutdownDeadline);

// Everything is written and only the windows are left to close: the deadline moves to `deadline`
// from now, and a process still running then ends with `status`, the outcome of its work, after
// saying in the log that closing the windows did not finish. Without a deadline started, nothing.
void windows_closing(std::chrono::milliseconds deadline, int status);

// What is queued for the log reaches the file, waiting at most as long as a last line may take:
// for a process that ends at once (std::_Exit) right after.
void flush_log();

}  // namespace tess::shell::lifecycle
