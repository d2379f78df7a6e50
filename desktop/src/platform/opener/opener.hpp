#pragma once
// Hands an address, a file or a settings page to the desktop to open. Every call returns as soon
// as the opening program has started; nothing waits for it or reads its output. Which addresses
// may be opened at all is the caller's decision.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace tess::platform::opener {

// The desktop's settings pages the application sends the learner to.
enum class SettingsPage {
  Accessibility,    // switching the desktop's accessibility on, which reading other windows needs
  Sound,            // the sound devices, where a player's sound is heard along
  ScreenRecording,  // the permission to record the screen, where the desktop asks for one
};

// "accessibility", "sound", "screen recording".
std::string_view settings_page_name(SettingsPage page);

// The program and arguments that open `page` on the desktop `current_desktop` names (the value
// of XDG_CURRENT_DESKTOP: desktop names separated by ":"), using only programs `installed`
// finds: the GNOME, KDE Plasma and Xfce settings programs. Internal, with a sentence the learner
// can read, when this desktop has no such page or its settings program is missing.
Result<std::vector<std::string>> settings_command(SettingsPage page, std::string_view current_desktop,
                                                  const std::function<bool(std::string_view)>& installed);

// Whether `program` names an executable file in one of the folders of `path_list` (PATH).
bool on_path(std::string_view program, std::string_view path_list);

// What a local file is to the opener. Only a document that a reader opens (a PDF, an e-book, an
// office or text document, a web page, a picture, a sound or a video, told by its name) is
// handed to its default application, and only when nothing about it can start a program: it has
// no execute bit, and it does not begin as a script, a program or a desktop entry does.
enum class FileKind {
  Document,
  NotADocument,  // a name of no such type (a system file, a folder's index, a spreadsheet macro...)
  Runnable,      // an execute bit, or the content of a script, program or desktop entry
};
FileKind file_kind(const std::filesystem::path& file);

class Opener {
 public:
  virtual ~Opener() = default;
  // In the default browser (or whatever handles the address's scheme).
  virtual Status open_url(std::string_view url) = 0;
  // With its default application; the path is handed over as one item.
  virtual Status open_file(const std::filesystem::path& file) = 0;
  // The file manager, showing the folder that holds the file.
  virtual Status reveal_file(const std::filesystem::path& file) = 0;
  // The desktop's own settings page; Internal with a sentence when this desktop has none.
  virtual Status open_settings(SettingsPage page) = 0;
};

// An environment as a program receives it: "NAME=value" entries.
using Environment = std::vector<std::string>;

// This process's environment as it is now.
Environment current_environment();

// The environment of a program the opener starts: the learner's own, never the settings the
// application made for itself. `learner` is the application's environment as the learner started
// it, taken before the application set anything (the shell sets its web engine's variables at its
// start); without it, the current environment, less the variables the application may have set
// for its engine then (QT_QPA_PLATFORM, QT_QUICK_BACKEND). Either way without the variables meant
// for this application only: its web engine's (QTWEBENGINE_*: its flags, its sandbox switch, its
// debugging port, which another engine started from here would open as well) and its test hooks
// (TESSARINE_TEST_*).
Environment opened_program_environment(const std::optional<Environment>& learner);

// Starts `xdg-open` (or the given program) with an argument vector, never through a shell, and
// a settings page with the desktop's own settings program (settings_command, from the
// environment's XDG_CURRENT_DESKTOP and PATH), in the learner's own environment
// (opened_program_environment). A program that cannot be started is `Internal` with the system's
// error text.
class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(std::string program = "xdg-open", std::optional<Environment> learner = std::nullopt);
  Status open_url(std::string_view url) override;
  Status open_file(const std::filesystem::path& file) override;
  Status reveal_file(const std::filesystem::path& file) override;
  Status open_settings(SettingsPage page) override;

 private:
  Status launch(std::string_view argument);
  std::string program_;
  std::optional<Environment> learner_;
};

// Records every request; fails on demand.
class RecordingOpener final : public Opener {
 public:
  enum class Kind { Url, File, Reveal, Settings };
  struct Call {
    Kind kind;
    std::string target;
    friend bool operator==(const Call&, const Call&) = default;
  };

  Status open_url(std::string_view url) override;
  Status open_file(const std::filesystem::path& file) override;
  Status reveal_file(const std::filesystem::path& file) override;
  Status open_settings(SettingsPage page) override;  // recorded by settings_page_name

  // Later requests fail with Internal(error) (and are still recorded); nullopt ends that.
  void fail_with(std::optional<std::string> error);
  std::vector<Call> calls() const;

 private:
  Status record(Kind kind, std::string target);
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> failure_;
};

// Starts nothing: appends each request to a file as one JSON line {"kind": "url" | "file" |
// "reveal" | "settings", "target": ...}, for tests of the whole program, which must never start
// the machine's own applications. A file that cannot be written fails the request.
class FileRecordingOpener final : public Opener {
 public:
  explicit FileRecordingOpener(std::filesystem::path log);
  Status open_url(std::string_view url) override;
  Status open_file(const std::filesystem::path& file) override;
  Status reveal_file(const std::filesystem::path& file) override;
  Status open_settings(SettingsPage page) override;

 private:
  Status record(std::string_view kind, std::string_view target);
  std::mutex mutex_;
  std::filesystem::path log_;
};

// The environment variable through which a test hands the program a FileRecordingOpener's file.
inline constexpr const char* kTestOpenerVariable = "TESSARINE_TEST_OPENER";

// The opener the program uses: the xdg-open opener (starting programs in `learner`, see
// opened_program_environment), or the recording one when the test variable names a file.
std::unique_ptr<Opener> opener_from_environment(std::optional<Environment> learner = std::nullopt);

}  // namespace tess::platform::opener
