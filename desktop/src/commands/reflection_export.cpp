#include "commands/reflection_export.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include "config/folders.hpp"

namespace tess::commands {

namespace fs = std::filesystem;

std::string safe_export_name(std::string_view filename) {
  std::string out(filename);
  for (char& c : out) {
    if (c == '/' || c == ':' || c == '\\') c = '-';
  }
  return out;
}

std::optional<fs::path> export_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !fs::path(home).is_absolute()) return std::nullopt;
  auto folders = config::app_folders();
  if (!folders) return std::nullopt;
  std::error_code ec;
  if (!folders->downloads.empty() && fs::is_directory(folders->downloads, ec)) return folders->downloads;
  return fs::path(home);
}

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

AppError os_error(int err, const char* fallback) {
  return AppError::internal(err != 0 ? std::strerror(err) : fallback);
}

// A control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) anywhere in the name.
bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// The longest file name the folder's file system takes, in bytes.
std::size_t longest_name(const fs::path& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// Writes a fresh file beside the target and renames it over the target: a symbolic link or any
// other special file of that name is replaced, never followed or opened. The fresh file's name
// does not grow with the target's, so any name the folder takes can be written.
Status write_replacing(const fs::path& path, const std::string& contents) {
  std::string tmp = (path.parent_path() / ".tessarine-export-XXXXXX").string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno, "the file could not be created"));
  auto give_up = [&](int err, const char* fallback) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(os_error(err, fallback));
  };
  if (::fchmod(fd, 0644) != 0) return give_up(errno, "the file could not be created");
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno, "the file could not be written");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(os_error(err, "the file could not be written"));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(os_error(err, "the file could not be created"));
  }
  return {};
}

}  // namespace

Result<std::string> reflection_export(platform::opener::Opener& opener, std::string filename, std::string contents,
                                      bool open_after) {
  const std::string name = safe_export_name(filename);
  if (has_control_character(name))
    return invalid_input("filename must not contain control characters such as a line break");
  // The file is handed to its default application: only the two kinds the pages export.
  if (!ends_with(name, ".md") && !ends_with(name, ".html"))
    return invalid_input("filename must end with .md or .html");
  auto folder = export_folder();
  if (!folder) return fail(AppError::internal("no writable directory found"));
  if (const std::size_t most = longest_name(*folder); name.size() > most)
    return invalid_input("filename is too long: this folder takes names of at most " + std::to_string(most) + " bytes");
  const fs::path path = *folder / name;
  if (auto written = write_replacing(path, contents); !written) return fail(std::move(written.error()));
  // The learner sees the saved path either way; a desktop without a file manager or browser
  // only costs the convenience.
  if (open_after) {
    (void)opener.open_file(path);
  } else {
    (void)opener.reveal_file(path);
  }
  return path.string();
}

}  // namespace tess::commands
