#pragma once
// One running application per learner's data folder. The first start takes a lock in a private
// folder (the session's runtime folder) and listens on a socket beside it; a later start finds the
// lock taken, asks the running one over the socket to bring its main window forward, and ends.
// The lock is an advisory file lock, which the system drops with the process: a lock file or a
// socket left behind by a crash never blocks a start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "error/app_error.hpp"

namespace tess::app {

// The folder that holds the lock and the socket: "$XDG_RUNTIME_DIR/tessarine" when the session
// has a runtime folder, else the data folder itself.
std::filesystem::path instance_folder(const std::filesystem::path& data_dir);

// Another instance runs and brought its main window forward.
struct HandedOver {};
// Another instance holds the lock but did not answer in time (hung, or still starting up).
struct NoAnswer {};

class InstanceLock;
// In `folder` (created 0700 when missing; refused when another user owns it): the lock for
// `data_dir`, or the hand-over to the instance that holds it. A start that finds the lock taken
// waits up to `wait` for the running instance to answer (it may still be starting up).
// Err: the folder is unusable (the caller may run without the guard).
using InstanceClaim = std::variant<InstanceLock, HandedOver, NoAnswer>;
Result<InstanceClaim> claim_instance(const std::filesystem::path& folder, const std::filesystem::path& data_dir,
                                     std::chrono::milliseconds wait);

// The running instance: holds the lock and the listening socket until it is destroyed.
class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

  // The listening socket, for the event loop to watch for readability.
  int socket_fd() const { return listen_fd_; }
  // Answers every start waiting on the socket: calls `show` (on the caller's thread) for each
  // request to bring the main window forward, then tells the start it was done. Never blocks
  // longer than a short time-out per request; requests from other users are refused.
  void serve(const std::function<void()>& show);
  // The instance is ending: later starts are no longer answered but wait for the lock (kept until
  // the process ends), so none hands over to a program that is shutting down.
  void stop_listening();

 private:
  friend Result<InstanceClaim> claim_instance(const std::filesystem::path&, const std::filesystem::path&,
                                              std::chrono::milliseconds);
  InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

}  // namespace tess::app
