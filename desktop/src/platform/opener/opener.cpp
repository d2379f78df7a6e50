#include "platform/opener/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "json/strict.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

extern char** environ;

namespace tess::platform::opener {

namespace fs = std::filesystem;

namespace {

// Starts the program argv[0] (looked up on PATH) with its arguments in `environment` and returns
// once it runs.
Status spawn(std::vector<std::string> args, Environment environment) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The opener's and the opened program's own chatter ("xdg-open: no method available ...") is
  // not for the learner's terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The program is looked up on this process's PATH, then started in its own environment.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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

// The variable's name in a "NAME=value" entry.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Variables meant for this application alone: its web engine's settings and its test hooks.
bool for_this_application(std::string_view name) {
  return name.starts_with("QTWEBENGINE_") || name.starts_with("TESSARINE_TEST_");
}

// What the shell sets for its web engine when the learner has not: left out when the learner's
// own environment is not known.
bool maybe_set_by_the_application(std::string_view name) {
  return name == "QT_QPA_PLATFORM" || name == "QT_QUICK_BACKEND";
}

// Each desktop's settings programs for a page, the first one installed being used.
struct DesktopSettings {
  std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
  std::string_view program_name;  // the settings program, for the sentence when none is installed
  std::vector<std::vector<std::string_view>> accessibility, sound;
};

const std::vector<DesktopSettings>& desktop_settings() {
  static const std::vector<DesktopSettings> table = {
      {"GNOME", "gnome-control-center",
       {{"gnome-control-center", "universal-access"}},
       {{"gnome-control-center", "sound"}}},
      // Plasma 6 and 5 name the program differently; the settings modules are the same.
      {"KDE", "systemsettings",
       {{"systemsettings", "kcm_access"}, {"systemsettings5", "kcm_access"}, {"kcmshell6", "kcm_access"},
        {"kcmshell5", "kcm_access"}},
       {{"systemsettings", "kcm_pulseaudio"}, {"systemsettings5", "kcm_pulseaudio"}, {"kcmshell6", "kcm_pulseaudio"},
        {"kcmshell5", "kcm_pulseaudio"}}},
      // Xfce's sound plugin sends the learner to the PulseAudio mixer; it has no sound page of its own.
      {"XFCE", "xfce4-settings", {{"xfce4-accessibility-settings"}}, {{"pavucontrol"}}},
  };
  return table;
}

// The fields of a ":"-separated list (XDG_CURRENT_DESKTOP, PATH), empty ones included.
std::vector<std::string_view> colon_fields(std::string_view list) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = std::min(list.find(':', start), list.size());
    fields.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return fields;
}

}  // namespace

std::string_view settings_page_name(SettingsPage page) {
  switch (page) {
    case SettingsPage::Accessibility: return "accessibility";
    case SettingsPage::Sound: return "sound";
    case SettingsPage::ScreenRecording: return "screen recording";
  }
  return "settings";
}

Result<std::vector<std::string>> settings_command(SettingsPage page, std::string_view current_desktop,
                                                  const std::function<bool(std::string_view)>& installed) {
  const std::string name(settings_page_name(page));
  if (page == SettingsPage::ScreenRecording) {
    return fail(AppError::internal("This desktop has no screen recording settings page: on an X11 desktop Tessarine "
                                   "needs no permission to see the windows you read."));
  }
  std::optional<std::string_view> missing;  // a desktop we know whose settings program is not installed
  for (const std::string_view token : colon_fields(current_desktop)) {
    for (const auto& d : desktop_settings()) {
      if (!text::ascii_iequals(token, d.desktop)) continue;
      for (const auto& argv : page == SettingsPage::Accessibility ? d.accessibility : d.sound) {
        if (installed(argv.front())) return std::vector<std::string>(argv.begin(), argv.end());
      }
      if (!missing) missing = d.program_name;
    }
  }
  if (missing) {
    return fail(AppError::internal("The " + name +
                                   " settings of this desktop cannot be opened: its settings program (" +
                                   std::string(*missing) + ") is not installed."));
  }
  return fail(AppError::internal("This desktop has no " + name + " settings page that Tessarine can open."));
}

bool on_path(std::string_view program, std::string_view path_list) {
  if (program.empty() || program.find('/') != std::string_view::npos) return false;
  for (const std::string_view dir : colon_fields(path_list)) {
    if (dir.empty()) continue;
    const std::string candidate = std::string(dir) + "/" + std::string(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

// Documents, e-books, office and text documents, web pages, pictures, sounds and videos. No
// format named for the macros it carries (.docm and the like), and nothing a desktop runs.
constexpr std::string_view kDocumentTypes[] = {
    "pdf",  "epub", "djvu", "djv",  "xps",  "oxps", "cbz",  "cbr",  "cb7",  "fb2",  "mobi", "azw",  "azw3",
    "ps",   "dvi",  "odt",  "ods",  "odp",  "odg",  "doc",  "docx", "rtf",  "xls",  "xlsx", "ppt",  "pptx",
    "txt",  "text", "md",   "markdown", "rst", "org", "tex", "csv", "html", "htm",  "xhtml", "xht", "png",
    "jpg",  "jpeg", "gif",  "webp", "svg",  "tif",  "tiff", "bmp",  "avif", "heic", "mp3",  "m4a",  "aac",
    "ogg",  "oga",  "opus", "flac", "wav",  "wma",  "mp4",  "m4v",  "mkv",  "webm", "mov",  "avi",  "mpg",
    "mpeg", "wmv",  "ogv",  "3gp",
};

bool has_document_type(const fs::path& file) {
  std::string ext = file.extension().string();
  if (ext.size() < 2) return false;
  ext = text::ascii_lower(std::string_view(ext).substr(1));
  for (auto t : kDocumentTypes)
    if (ext == t) return true;
  return false;
}

// Whether the file begins as something that runs: a script ("#!"), a program (ELF, or a Windows
// program, which a compatibility layer may run), or a desktop entry (whatever its name).
bool begins_as_runnable(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;  // what cannot be read cannot be judged
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.starts_with("#!") || head.starts_with("\x7f" "ELF") || head.starts_with("MZ")) return true;
  // A desktop entry: its first line that is neither blank nor a comment names the group.
  std::string_view rest = head;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = text::trim(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty() || line.front() == '#') continue;
    return line == "[Desktop Entry]";
  }
  return false;
}

}  // namespace

FileKind file_kind(const fs::path& file) {
  std::error_code ec;
  const auto mode = fs::status(file, ec).permissions();
  if (ec) return FileKind::Runnable;
  if ((mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none) {
    return FileKind::Runnable;
  }
  if (begins_as_runnable(file)) return FileKind::Runnable;
  return has_document_type(file) ? FileKind::Document : FileKind::NotADocument;
}

Environment current_environment() {
  Environment out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

Environment opened_program_environment(const std::optional<Environment>& learner) {
  Environment out = learner ? *learner : current_environment();
  std::erase_if(out, [&](const std::string& entry) {
    const std::string_view name = name_of(entry);
    return for_this_application(name) || (!learner && maybe_set_by_the_application(name));
  });
  return out;
}

XdgOpener::XdgOpener(std::string program, std::optional<Environment> learner)
    : program_(std::move(program)), learner_(std::move(learner)) {}

Status XdgOpener::launch(std::string_view argument) {
  // The opener reads a leading "-" as an option of its own.
  if (argument.empty() || argument.front() == '-') {
    return invalid_input("cannot open \"" + std::string(argument) + "\"");
  }
  if (argument.find('\0') != std::string_view::npos) return invalid_input("cannot open a name holding a NUL byte");
  return spawn({program_, std::string(argument)}, opened_program_environment(learner_));
}

Status XdgOpener::open_url(std::string_view url) { return launch(url); }

Status XdgOpener::open_file(const fs::path& file) { return launch(fs::absolute(file).string()); }

Status XdgOpener::reveal_file(const fs::path& file) {
  // xdg-open has no "select this item"; the folder that holds it is the closest thing.
  return launch(fs::absolute(file).parent_path().string());
}

Status XdgOpener::open_settings(SettingsPage page) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const char* path = std::getenv("PATH");
  const std::string path_list = path != nullptr ? path : "";
  auto command = settings_command(page, desktop != nullptr ? desktop : "",
                                  [&](std::string_view program) { return on_path(program, path_list); });
  if (!command) return fail(std::move(command.error()));
  return spawn(std::move(*command), opened_program_environment(learner_));
}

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
Status RecordingOpener::open_settings(SettingsPage page) {
  return record(Kind::Settings, std::string(settings_page_name(page)));
}

void RecordingOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<RecordingOpener::Call> RecordingOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// ---------------------------------------------------------------------------------------------

FileRecordingOpener::FileRecordingOpener(fs::path log) : log_(std::move(log)) {}

Status FileRecordingOpener::record(std::string_view kind, std::string_view target) {
  json::Json line = json::Json::object();
  line["kind"] = kind;
  line["target"] = target;
  std::lock_guard lock(mutex_);
  std::ofstream out(log_, std::ios::app);
  out << json::dump(line) << '\n';
  out.flush();
  if (!out) return fail(AppError::internal("cannot record the request in " + log_.string()));
  return {};
}

Status FileRecordingOpener::open_url(std::string_view url) { return record("url", url); }
Status FileRecordingOpener::open_file(const fs::path& file) { return record("file", fs::absolute(file).string()); }
Status FileRecordingOpener::reveal_file(const fs::path& file) { return record("reveal", fs::absolute(file).string()); }
Status FileRecordingOpener::open_settings(SettingsPage page) { return record("settings", settings_page_name(page)); }

std::unique_ptr<Opener> opener_from_environment(std::optional<Environment> learner) {
  const char* log = std::getenv(kTestOpenerVariable);
  if (log == nullptr || *log == '\0') return std::make_unique<XdgOpener>("xdg-open", std::move(learner));
  // Never silent: a variable left set by mistake would otherwise leave every link and file
  // unopened without a word.
  telemetry::warn("tessarine_lib::platform::opener",
                  "links and files are not opened: the test variable TESSARINE_TEST_OPENER is set, "
                  "so each request is only written to its file",
                  {{"file", std::string(log)}});
  return std::make_unique<FileRecordingOpener>(log);
}

}  // namespace tess::platform::opener
