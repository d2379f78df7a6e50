// One accessibility harvest of a long article in chromium, and one recognition of a 1000 x 700
// region of its window. Run inside scripts/desktop-session --wm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "capture/accessibility/harvest.hpp"
#include "capture/ocr/backend.hpp"
#include "platform/automation/atspi_automation.hpp"
#include "platform/x11_connection.hpp"
#include "platform/foreground/x11_foreground.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/window_capture/xcb_window_printer.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace tess;

struct Browser {
  std::shared_ptr<platform::x11::Connection> conn;
  std::shared_ptr<platform::foreground::X11ForegroundWindows> foreground;
  pid_t pid = 0;
  fs::path dir;
  bool ready = false;

  Browser() {
    conn = platform::x11::Connection::open();
    if (!conn) return;
    foreground = std::make_shared<platform::foreground::X11ForegroundWindows>(conn);
    dir = fs::temp_directory_path() / ("tessarine-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "profile");
    // 100 paragraphs of 50 words: 5,000 words.
    std::ostringstream page;
    page << "<!doctype html><html><head><title>Long article</title><style>body{font-size:20px;margin:30px}"
            "</style></head><body><main><article><h1>Long article</h1>";
    static const char* words[] = {"river", "stone", "harbour", "lantern", "meadow", "copper", "signal", "winter",
                                  "garden", "thread"};
    for (int p = 0; p < 100; ++p) {
      page << "<p>";
      for (int w = 0; w < 50; ++w) page << (w ? " " : "") << words[(p * 7 + w * 3) % 10];
      page << ".</p>";
    }
    page << "</article></main></body></html>";
    std::ofstream(dir / "article.html") << page.str();
    std::vector<std::string> args = {"/usr/bin/chromium", "--no-sandbox", "--force-renderer-accessibility",
                                     "--user-data-dir=" + (dir / "profile").string(), "--no-first-run", "--password-store=basic",
                                     "--disable-gpu", "--window-position=0,0", "--window-size=1280,1000",
                                     "file://" + (dir / "article.html").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 300 && pid > 0 && !ready; ++i) {
      if (auto w = foreground->foreground_window())
        ready = foreground->window_title(*w).value_or("").find("Long article") != std::string::npos;
      if (!ready) std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(2s);
  }
  ~Browser() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Browser& browser() {
  static Browser b;
  return b;
}

void BM_AtspiHarvestLongArticle(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return;
  }
  auto factory = std::make_shared<platform::automation::AtspiAutomationFactory>(b.foreground);
  capture::accessibility::HarvestServices services{*b.foreground, *factory};
  std::size_t blocks = 0, bytes = 0;
  for (auto _ : state) {
    auto h = capture::accessibility::harvest_foreground(services);
    if (h && *h) {
      blocks = (*h)->blocks.size();
      bytes = (*h)->text.size();
    }
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AtspiHarvestLongArticle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TesseractRegion1000x700(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return;
  }
  capture::ocr::PlatformOcrBackend backend(std::make_shared<platform::ocr::TesseractEngine>(),
                                  std::make_shared<platform::window_capture::XcbWindowPrinter>(b.conn));
  const capture::ocr::ScreenRect region{100, 200, 1000, 700};
  std::size_t chars = 0;
  for (auto _ : state) {
    auto r = backend.capture_window_region(static_cast<std::uint32_t>(b.pid), region, std::nullopt);
    if (r && *r && (*r)->recognized) chars = (*r)->recognized->text.size();
  }
  state.counters["text_bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_TesseractRegion1000x700)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
