/*
 * Works out the per-user folders from environment variables on every call and keeps no state
 * between calls. An absolute XDG variable wins, then a path under HOME, then no result at all. The
 * two functions that must return some path fall back to one relative to the working directory, and
 * app_data_dir alone creates its folder.
 */
#include "config/folders.hpp"
#include "config/private_files.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace tess::config {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // the XDG rule: relative values are ignored
  return p;
}

std::optional<fs::path> home() { return env_path("HOME"); }

std::optional<fs::path> base(const char* var, const char* fallback_under_home) {
  if (auto p = env_path(var)) return p;
  if (auto h = home()) return *h / fallback_under_home;
  return std::nullopt;
}

// Reads XDG_DOWNLOAD_DIR from user-dirs.dirs when present ("$HOME/Downloads" style values).
std::optional<fs::path> xdg_download_dir(const fs::path& config_home, const fs::path& home_dir) {
  std::ifstream in(config_home / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // For "$HOME/Books", substr(5) leaves "/Books"; relative_path drops the leading slash, because
    // joining an absolute path would replace home_dir.
    if (value.rfind("$HOME", 0) == 0) return home_dir / fs::path(value.substr(5)).relative_path();
    fs::path p(value);
    // A relative value is passed over and the search goes on with later lines.
    if (p.is_absolute()) return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AppFolders> app_folders() {
  auto data = base("XDG_DATA_HOME", ".local/share");
  auto state = base("XDG_STATE_HOME", ".local/state");
  if (!data || !state) return std::nullopt;
  AppFolders folders;
  folders.data_dir = *data / "tessarine";
  folders.local_dir = *state / "tessarine";
  auto h = home();
  auto config = base("XDG_CONFIG_HOME", ".config");
  std::optional<fs::path> dl;
  if (config && h) dl = xdg_download_dir(*config, *h);
  if (!dl && h) dl = *h / "Downloads";
  // Without HOME, dl stays empty even when XDG_CONFIG_HOME is set, so the folder goes under the
  // data base.
  folders.downloads = dl.value_or(*data / "Downloads");
  return folders;
}

fs::path app_data_dir() {
  auto folders = app_folders();
  fs::path dir = folders ? folders->data_dir : fs::path("./.tessarine");
  (void)make_private_folder(dir);  // a failure surfaces at the first write into it
  return dir;
}

fs::path log_dir() {
  auto folders = app_folders();
  return folders ? folders->data_dir / "logs" : fs::path("./logs");
}

}  // namespace tess::config
