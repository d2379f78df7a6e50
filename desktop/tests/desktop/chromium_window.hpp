#pragma once
// Debian's chromium as the application being read, for the desktop tests and benchmarks: one
// browser with renderer accessibility on and a throw-away profile, showing local pages, and a
// bare X window of this process to move the focus to. Everything waits with a deadline.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foreground/foreground.hpp"
#include "platform/x11_connection.hpp"
#include "support/eventually.hpp"

extern char** environ;

namespace tess::test_support {

inline constexpr const char* kChromiumPath = "/usr/bin/chromium";

// Starts a program with its output discarded; its process id, or 0 when it could not start.
// `path` runs as given; without one, `args[0]` is looked up in PATH.
inline pid_t spawn_quiet(std::vector<std::string> args, const char* path = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = path != nullptr ? posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ)
                                 : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Runs a program to its end with its output discarded; its exit code, or -1.
inline int run_program(std::vector<std::string> args) {
  const pid_t pid = spawn_quiet(std::move(args));
  if (pid == 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The window in front once its title contains `part`.
inline std::optional<platform::WindowHandle> wait_for_foreground(platform::foreground::ForegroundWindows& windows,
                                                                 std::string_view part, std::chrono::milliseconds limit) {
  std::optional<platform::WindowHandle> found;
  eventually(
      [&] {
        if (auto w = windows.foreground_window())
          if (windows.window_title(*w).value_or("").find(part) != std::string::npos) found = w;
        return found.has_value();
      },
      limit);
  return found;
}

// Asks the window manager to bring `window` to the front.
inline bool activate(platform::WindowHandle window) {
  return run_program({"xdotool", "windowactivate", std::to_string(window)}) == 0;
}

class Chromium {
 public:
  // Starts chromium on `page` with a fresh profile below `dir`; null when it cannot be started.
  static std::unique_ptr<Chromium> launch(const std::filesystem::path& dir, const std::filesystem::path& page,
                                          std::string window_size = "1280,900") {
    auto c = std::unique_ptr<Chromium>(new Chromium);
    c->profile_ = dir / "profile";
    std::filesystem::create_directories(c->profile_);
    std::vector<std::string> args = {kChromiumPath};
    for (auto& a : c->common_args()) args.push_back(std::move(a));
    args.push_back("--window-position=0,0");
    args.push_back("--window-size=" + window_size);
    args.push_back(file_uri(page));
    c->pid_ = spawn_quiet(std::move(args), kChromiumPath);
    if (c->pid_ == 0) return nullptr;
    return c;
  }

  static std::string file_uri(const std::filesystem::path& page) { return "file://" + page.string(); }

  ~Chromium() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }

  pid_t pid() const { return pid_; }

  // Opens `page` in a new window of the running browser (the second launch hands it over).
  bool open_window(const std::filesystem::path& page) {
    std::vector<std::string> args = {kChromiumPath};
    for (auto& a : common_args()) args.push_back(std::move(a));
    args.push_back("--new-window");
    args.push_back(file_uri(page));
    return run_program(std::move(args)) == 0;
  }

 private:
  Chromium() = default;
  std::vector<std::string> common_args() const {
    std::vector<std::string> args = {"--force-renderer-accessibility", "--user-data-dir=" + profile_.string(),
                                     "--no-first-run", "--password-store=basic", "--no-default-browser-check",
                                     "--disable-gpu", "--disable-extensions"};
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    return args;
  }

  std::filesystem::path profile_;
  pid_t pid_ = 0;
};

// A plain white top-level window of this process with a title, to take the focus from the
// browser. It goes away with the object.
class ScratchWindow {
 public:
  ScratchWindow(std::shared_ptr<platform::x11::Connection> conn, std::string title) : conn_(std::move(conn)) {
    auto* c = conn_->get();
    window_ = xcb_generate_id(c);
    const std::uint32_t values[] = {conn_->screen()->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, conn_->root(), 100, 100, 500, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, conn_->screen()->root_visual, XCB_CW_BACK_PIXEL, values);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, conn_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, conn_->atom("_NET_WM_NAME"), conn_->atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(c, window_);
    xcb_flush(c);
  }
  ~ScratchWindow() {
    xcb_destroy_window(conn_->get(), window_);
    xcb_flush(conn_->get());
  }
  ScratchWindow(const ScratchWindow&) = delete;
  ScratchWindow& operator=(const ScratchWindow&) = delete;

  platform::WindowHandle handle() const { return window_; }

 private:
  std::shared_ptr<platform::x11::Connection> conn_;
  xcb_window_t window_ = XCB_NONE;
};

}  // namespace tess::test_support
