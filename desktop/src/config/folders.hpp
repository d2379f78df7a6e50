#pragma once
// The per-user folders. On Linux they follow the XDG base directories:
// the data folder is $XDG_DATA_HOME/tessarine (or ~/.local/share/tessarine).

#include <filesystem>
#include <optional>

namespace tess::config {

struct AppFolders {
  std::filesystem::path data_dir;    // database, prefs.json, models, logs
  std::filesystem::path local_dir;   // machine-local state ($XDG_STATE_HOME/tessarine)
  std::filesystem::path downloads;   // the learner's Downloads folder
};

// Resolves the folder set from the environment; none when the base folders cannot be
// resolved (no absolute XDG path and no HOME). Creates nothing and caches nothing.
std::optional<AppFolders> app_folders();

// The data folder of app_folders(), else "./.tessarine"; created (with parents, mode 0700) and
// made 0700 on every call, a failure being ignored.
std::filesystem::path app_data_dir();

// The data folder's "logs", else "./logs" (not inside "./.tessarine"). Creates nothing.
std::filesystem::path log_dir();

}  // namespace tess::config
