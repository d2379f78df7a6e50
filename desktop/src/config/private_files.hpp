#pragma once
// The learner's files are the learner's alone: the data folder is 0700, and the database, the
// preferences, the logs, the speech models and the capture dumps are 0600, whatever the umask
// and whatever an earlier version left behind.

#include <filesystem>
#include <optional>

#include "error/app_error.hpp"

namespace tess::config {

// Creates the folder and each missing parent with mode 0700, and makes the folder itself 0700
// (a parent that already existed keeps its mode). Fails only when the folder cannot be made; a
// mode that cannot be set is logged.
Status make_private_folder(const std::filesystem::path& dir);

// Opens a file as ::open does, creating it with mode 0600 when `flags` hold O_CREAT; a file that
// existed becomes 0600 as well. -1 with errno on failure.
int open_private_file(const std::filesystem::path& path, int flags);

// Makes an existing file 0600, when it is a regular file of this user reached without a link;
// anything else is left as it is. False when such a file could not be changed.
bool restrict_file(const std::filesystem::path& path);

// The repair at start: the data folder and its "logs" and "models" 0700; every file directly in
// them 0600; and the capture dumps ("tessarine-blocks-*.json") directly in `home`, when given.
// Never follows a link; a failure is logged and start-up goes on.
void restrict_private_files(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& home);

}  // namespace tess::config
