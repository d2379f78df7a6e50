#include "commands/reflection_export.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  auto folders = app_folders();
  if (!folders) return std::nullopt;
  std::error_code ec;
  if (!folders->downloads.empty() && fs::is_directory(folders->downloads, ec)) return folders->downloads;
  return fs::path(home);
}

Result<std::string> reflection_export(platform::Opener& opener, std::string filename, std::string contents,
                                      bool open_after) {
  const std::string name = safe_export_name(filename);
  if (name.find('\0') != std::string::npos)
    return fail(AppError::internal("file name must not contain a NUL character"));
  auto folder = export_folder();
  if (!folder) return fail(AppError::internal("no writable directory found"));
  const fs::path path = *folder / name;
  {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      const int err = errno;
      return fail(AppError::internal(err != 0 ? std::strerror(err) : "the file could not be created"));
    }
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.flush();
    if (!out) {
      const int err = errno;
      return fail(AppError::internal(err != 0 ? std::strerror(err) : "the file could not be written"));
    }
  }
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
