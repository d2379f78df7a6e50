#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <span>
#include <thread>
#include <utility>

#include "hash/siphash.hpp"

namespace tess::app {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownReply = "shown\n";
// How long the running instance waits for a start's request once it connected.
constexpr int kRequestTimeoutMs = 2000;

std::string os_error(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The caller's own folder, private: created 0700 when missing; one of the caller's with looser
// modes is made private; a link or another user's folder is refused.
Status private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(AppError::internal(os_error("cannot create " + folder.string(), errno)));
  }
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return fail(AppError::internal(os_error("cannot read " + folder.string(), errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return fail(AppError::internal("the folder " + folder.string() + " is not this user's own"));
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(AppError::internal(os_error("cannot make " + folder.string() + " private", errno)));
  }
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) {
    return fail(AppError::internal("the instance socket's path is too long: " + text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until a newline, the peer's end or the deadline; what was read.
std::string read_line(int fd, Clock::time_point deadline) {
  std::string line;
  char buffer[64];
  while (line.size() < 64 && line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<int> listen_on(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return fail(std::move(address.error()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(AppError::internal(os_error("cannot create the instance socket", errno)));
  // The lock is held: a socket file here is one a crashed run left behind.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0 || ::listen(fd, 8) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(AppError::internal(os_error("cannot listen on " + path.string(), error)));
  }
  return fd;
}

enum class Asked { Shown, NotListening, NoAnswer };

// Connects to the running instance and asks it to bring its main window forward.
Asked ask_to_show(const std::filesystem::path& path, Clock::time_point deadline) {
  auto address = socket_address(path);
  if (!address) return Asked::NoAnswer;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Asked::NoAnswer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
    ::close(fd);
    return Asked::NotListening;  // between taking the lock and listening, or gone
  }
  Asked result = Asked::NotListening;
  if (write_all(fd, kShowRequest)) {
    const std::string reply = read_line(fd, deadline);
    if (reply == kShownReply) result = Asked::Shown;
    else if (remaining_ms(deadline) == 0) result = Asked::NoAnswer;
  }
  ::close(fd);
  return result;
}

}  // namespace

std::filesystem::path instance_folder(const std::filesystem::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "tessarine";
  return data_dir;
}

Result<InstanceClaim> claim_instance(const std::filesystem::path& folder, const std::filesystem::path& data_dir,
                                     std::chrono::milliseconds wait) {
  if (auto ok = private_folder(folder); !ok) return fail(std::move(ok.error()));
  // One lock per data folder: two data folders are two learners' stores.
  std::error_code ec;
  const auto absolute = std::filesystem::weakly_canonical(data_dir, ec);
  const std::string& key = (ec ? data_dir : absolute).native();
  char name[32];
  std::snprintf(name, sizeof name, "instance-%016llx",
                static_cast<unsigned long long>(hash::siphash13(
                    std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()))));
  const auto lock_path = folder / (std::string(name) + ".lock");
  const auto socket_path = folder / (std::string(name) + ".sock");

  const auto deadline = Clock::now() + wait;
  for (;;) {
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return fail(AppError::internal(os_error("cannot open " + lock_path.string(), errno)));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto listening = listen_on(socket_path);
      if (!listening) {
        ::close(lock_fd);
        return fail(std::move(listening.error()));
      }
      return InstanceLock(lock_fd, *listening, socket_path);
    }
    const int error = errno;
    ::close(lock_fd);
    if (error != EWOULDBLOCK) return fail(AppError::internal(os_error("cannot lock " + lock_path.string(), error)));

    switch (ask_to_show(socket_path, deadline)) {
      case Asked::Shown:
        return HandedOver{};
      case Asked::NoAnswer:
        return NoAnswer{};
      case Asked::NotListening:
        break;  // starting up, or just ended: try the lock again
    }
    if (remaining_ms(deadline) == 0) return NoAnswer{};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

InstanceLock::InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

InstanceLock::~InstanceLock() {
  stop_listening();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void InstanceLock::stop_listening() {
  if (listen_fd_ < 0) return;
  // Still under the lock: the socket file is this run's own.
  ::unlink(socket_path_.c_str());
  ::close(std::exchange(listen_fd_, -1));
}

void InstanceLock::serve(const std::function<void()>& show) {
  if (listen_fd_ < 0) return;
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waiting (the socket does not block)
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool own_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
    if (own_user && read_line(fd, Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs)) == kShowRequest) {
      show();
      (void)write_all(fd, kShownReply);
    }
    ::close(fd);
  }
}

}  // namespace tess::app
