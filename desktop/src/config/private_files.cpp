#include "config/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "telemetry/log.hpp"

namespace tess::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilesTarget = "tessarine_lib::config";

// Opens what `path` names, as long as it is this user's and of the kind wanted; -1 otherwise. A
// file is never reached through a link; a folder may be (the learner may have moved the data
// folder elsewhere and linked it).
int open_own(const fs::path& path, int flags, mode_t kind) {
  if (kind != S_IFDIR) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != kind || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Sets the mode of an open file or folder unless it already has it; false when that fails.
bool set_mode(int fd, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if ((st.st_mode & 07777) == mode) return true;
  return ::fchmod(fd, mode) == 0;
}

bool restrict_folder(const fs::path& dir) {
  const int fd = open_own(dir, O_RDONLY | O_DIRECTORY, S_IFDIR);
  if (fd < 0) return errno == ENOENT;
  const bool ok = set_mode(fd, 0700);
  ::close(fd);
  return ok;
}

// Every regular file directly in `dir` (no recursion): 0600.
void restrict_files_in(const fs::path& dir, bool (*wanted)(const fs::path&)) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (wanted != nullptr && !wanted(p)) continue;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error) || it->is_symlink(kind_error)) continue;
    if (!restrict_file(p)) {
      telemetry::warn(kFilesTarget, "could not make a private file readable by its owner only",
                      {{"path", p.string()}, {"error", std::strerror(errno)}});
    }
  }
}

bool is_capture_dump(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.starts_with("tessarine-blocks-") && name.ends_with(".json");
}

}  // namespace

Status make_private_folder(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(AppError::internal("cannot create " + partial.string() + ": " + std::strerror(errno)));
    }
  }
  // What stands there already may be something else than a folder.
  if (struct stat st {}; ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(AppError::internal("cannot create " + dir.string() + ": " + std::strerror(ENOTDIR)));
  }
  // A file system without modes (or a folder of another user) keeps the folder as it is.
  if (!restrict_folder(dir)) {
    telemetry::warn(kFilesTarget, "could not make a private folder readable by its owner only",
                    {{"path", dir.string()}, {"error", std::strerror(errno)}});
  }
  return {};
}

int open_private_file(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if ((flags & O_CREAT) != 0 && !set_mode(fd, 0600)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool restrict_file(const fs::path& path) {
  const int fd = open_own(path, O_RDONLY, S_IFREG);
  if (fd < 0) return errno == ENOENT || errno == ELOOP;
  const bool ok = set_mode(fd, 0600);
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

void restrict_private_files(const fs::path& data_dir, const std::optional<fs::path>& home) {
  for (const fs::path& dir : {data_dir, data_dir / "logs", data_dir / "models"}) {
    if (!restrict_folder(dir)) {
      telemetry::warn(kFilesTarget, "could not make a private folder readable by its owner only",
                      {{"path", dir.string()}, {"error", std::strerror(errno)}});
      continue;
    }
    restrict_files_in(dir, nullptr);
  }
  if (home) restrict_files_in(*home, &is_capture_dump);
}

}  // namespace tess::config
