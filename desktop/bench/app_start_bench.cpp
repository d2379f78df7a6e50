// The headless share of the desktop program's start: from `Core::start` to "tessarine desktop
// started" (store opened and migrated, state registered, loops started), on a first start (no
// store yet: every migration runs) and on a later one. The windows, the notification service and
// the credential store are stand-ins; the whole program's start under Qt is measured by
// bench/shell/desktop_bench.py.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "app/core.hpp"
#include "events/event_bus.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/notifications/notifier.hpp"
#include "platform/opener/opener.hpp"
#include "platform/windows/window_manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tess;

struct Harness {
  fs::path home;
  platform::windows::RecordingWindowManager windows;
  platform::notifications::RecordingNotifier notifier;
  platform::opener::RecordingOpener opener;
  events::RecordingEventBus bus;
  std::shared_ptr<platform::credentials::MemoryCredentialStore> credentials =
      std::make_shared<platform::credentials::MemoryCredentialStore>();

  Harness() {
    home = fs::temp_directory_path() / ("tessarine-start-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    windows.add_window("main", true);
    for (const char* label : {"hud", "tracker", "region", "region-frame", "assess"}) windows.add_window(label, false);
  }
  ~Harness() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  std::unique_ptr<app::Core> start() {
    app::StartOptions o;
    o.backend_url_override = "http://127.0.0.1:9";
    o.platform.opener = &opener;
    o.platform.credentials = credentials;
    app::ShellServices s;
    s.bus = &bus;
    s.windows = &windows;
    s.notifier = &notifier;
    s.register_shortcut = [](std::string_view) -> Status { return {}; };
    auto core = app::Core::start(o, std::move(s));
    if (!core) return nullptr;
    return std::move(*core);
  }
};

void run(benchmark::State& state, bool fresh) {
  Harness h;
  if (!fresh) {
    auto first = h.start();
    if (first) first->shutdown();
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (fresh) {
      std::error_code ec;
      fs::remove_all(h.home / "tessarine", ec);
    }
    state.ResumeTiming();
    auto core = h.start();
    state.PauseTiming();
    if (!core) {
      state.SkipWithError("the core did not start");
      break;
    }
    core->shutdown();
    core.reset();
    state.ResumeTiming();
  }
}

void BM_CoreStartFirstRun(benchmark::State& state) { run(state, true); }
void BM_CoreStartExistingStore(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_CoreStartFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CoreStartExistingStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
