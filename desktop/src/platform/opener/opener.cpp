#include "platform/opener/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tess::platform::opener {

namespace fs = std::filesystem;

XdgOpener::XdgOpener(std::string program) : program_(std::move(program)) {}

Status XdgOpener::launch(std::string_view argument) {
  // The opener reads a leading "-" as an option of its own.
  if (argument.empty() || argument.front() == '-') {
    return invalid_input("cannot open \"" + std::string(argument) + "\"");
  }
  if (argument.find('\0') != std::string_view::npos) return invalid_input("cannot open a name holding a NUL byte");
  std::string arg(argument);
  std::vector<char*> argv = {program_.data(), arg.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The opener's and the opened program's own chatter ("xdg-open: no method available ...") is
  // not for the learner's terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(AppError::internal(std::error_code(rc, std::system_category()).message()));
  // Reaped in the background so that no zombie stays behind; nobody waits for the result.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status XdgOpener::open_url(std::string_view url) { return launch(url); }

Status XdgOpener::open_file(const fs::path& file) { return launch(fs::absolute(file).string()); }

Status XdgOpener::reveal_file(const fs::path& file) {
  // xdg-open has no "select this item"; the folder that holds it is the closest thing.
  return launch(fs::absolute(file).parent_path().string());
}

Status XdgOpener::open_settings(std::string_view page) { return launch(page); }

// ---------------------------------------------------------------------------------------------

Status RecordingOpener::record(Kind kind, std::string target) {
  std::lock_guard lock(mutex_);
  calls_.push_back({kind, std::move(target)});
  if (failure_) return fail(AppError::internal(*failure_));
  return {};
}

Status RecordingOpener::open_url(std::string_view url) { return record(Kind::Url, std::string(url)); }
Status RecordingOpener::open_file(const fs::path& file) { return record(Kind::File, file.string()); }
Status RecordingOpener::reveal_file(const fs::path& file) { return record(Kind::Reveal, file.string()); }
Status RecordingOpener::open_settings(std::string_view page) { return record(Kind::Settings, std::string(page)); }

void RecordingOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<RecordingOpener::Call> RecordingOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace tess::platform::opener
