#pragma once
// Saving a reflection the Reflection tab composed (Markdown, or a printable HTML page) as a file
// in the learner's Downloads folder, else the home folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "platform/opener/opener.hpp"

namespace tess::commands {

// "/", ":" and "\" become "-"; nothing else changes.
std::string safe_export_name(std::string_view filename);

// The Downloads folder when it exists, else the home folder; none when the home folder is unknown.
std::optional<std::filesystem::path> export_folder();

// Refuses (InvalidInput) a name that holds a control character (a line break, NUL...), does not
// end in ".md" or ".html", or is longer than the folder's file system takes. Writes the file, replacing
// whatever had that name (a link is replaced, never followed), then opens it with its default application
// when `open_after` is set, else reveals it in the file manager; a failure of that last step is
// ignored. Answers the full path.
Result<std::string> reflection_export(platform::opener::Opener& opener, std::string filename, std::string contents,
                                      bool open_after);

}  // namespace tess::commands
