// One steady-state tick of the reading engine on an unchanged 5,000-word article: the scripted
// desktop's harvest (identity, address, tree walk), text selection with chrome stripping and
// content scoring, the consent verdict, the session already open, and the text hash that finds
// nothing changed. Wall time and CPU time per tick. Beside it, how long the engine running on the
// application's runtime takes to stop once its loop has begun (aim: under 500 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/windows/window_manager.hpp"
#include "windows/region_frame.hpp"
#include "support/scripted_desktop.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/window_capture/window_printer.hpp"
#include "reading/engine.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace tess;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::abort();
  }
}

std::string json_text(const std::string& s) { return json::Json(s).dump(); }

// 50 paragraphs of 100 words each, every paragraph its own group. (The harvest keeps the first
// 16,384 bytes of text, so about half of the page reaches the cycle, as on a real desktop.)
std::string article_desktop() {
  std::mt19937 rng(7);
  const char* words[] = {"tide", "moon", "ocean", "gravity", "water", "earth", "pull", "shore", "wave", "sailor",
                         "spring", "neap", "harbour", "current", "basin", "channel", "estuary", "height"};
  std::string texts;
  int top = 100;
  for (int p = 0; p < 50; ++p) {
    std::string para;
    for (int w = 0; w < 100; ++w) {
      if (w) para += ' ';
      para += words[rng() % std::size(words)];
    }
    para += '.';
    if (!texts.empty()) texts += ",";
    texts += R"({"control": "group", "children": [{"control": "text", "name": )" + json_text(para) +
             R"(, "rect": [100, )" + std::to_string(top) + ", 900, " + std::to_string(top + 80) + "]}]}";
    top += 100;
  }
  return R"({"foreground": 1, "windows": [{"handle": 1, "pid": 200, "title": "Tides - Chromium",
    "image": "/usr/lib/chromium/chromium", "root": {"control": "window", "rect": [0, 0, 1000, 6000], "children": [
      {"control": "pane", "children": [{"control": "edit", "name": "Address and search bar",
                                        "value": "https://example.org/articles/tides"}]},
      {"control": "document", "rect": [0, 0, 1000, 6000], "children": [
        {"control": "group", "role": "article", "children": [)" +
         texts + "]}]}]}}]}";
}

struct Desk {
  std::filesystem::path dir;
  std::optional<database::Database> db;
  std::unique_ptr<test_support::ScriptedDesktop> desktop;
  platform::idle::ScriptedIdleTime idle;
  runtime::ManualTimer timer;
  events::RecordingEventBus bus;
  capture::accessibility::ConsentPolicy consent;
  capture::CaptureShared capture;
  capture::accessibility::AskedRegion asked;
  platform::windows::RecordingWindowManager windows;
  reading::Monotonic::time_point now = reading::Monotonic::time_point(std::chrono::seconds(1000));
  windows::RegionOutline outline{windows, [this] { return now; }};
  std::unique_ptr<reading::Engine> engine;

  Desk() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("tess-bench-tick-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    config::Prefs prefs;
    prefs.allowed_sources = {"https://example.org"};
    check(config::Prefs::save(prefs).has_value(), "prefs");
    consent.refresh(prefs);
    auto opened = database::Database::open(dir / "store");
    check(opened.has_value(), "open");
    db.emplace(std::move(*opened));
    auto d = test_support::ScriptedDesktop::from_json(article_desktop());
    check(d.has_value(), "desktop");
    desktop = std::move(*d);
    auto backend = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::ScriptedOcrEngine>(),
                                                             std::make_shared<platform::window_capture::ScriptedWindowPrinter>());
    auto tick_prefs = std::make_shared<reading::TickPrefs>();
    engine = std::make_unique<reading::Engine>(reading::EngineServices{
        .db = *db,
        .bus = bus,
        .timer = timer,
        .run_on = {},
        .idle = idle,
        .reader = reading::make_reader(capture::accessibility::HarvestServices{*desktop, *desktop}, backend, tick_prefs),
        .prefs = tick_prefs,
        .consent = consent,
        .capture = capture,
        .asked_region = asked,
        .outline = outline,
        .media = nullptr,
        .now = [this] { return now; },
        .own_pid = 1,
        .blocking = {}});
    // Open the session and file the page, then let the chrome memory settle.
    engine->tick();
    now += std::chrono::seconds(13);
    for (int i = 0; i < 5; ++i) engine->tick();
    check(engine->state().active_session().has_value(), "session");
    check(bus.named("reading:paragraph-changed").size() >= 20, "the page's paragraphs filed");
    bus.clear();
  }
  ~Desk() {
    engine.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_SteadyTickUnchangedPage(benchmark::State& state) {
  Desk desk;
  for (auto _ : state) benchmark::DoNotOptimize(desk.engine->tick());
  check(desk.bus.events().empty(), "an unchanged page emits nothing");
}
BENCHMARK(BM_SteadyTickUnchangedPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The engine on the runtime's timer and blocking pool, its first tick made: stop() cancels the
// next tick instead of waiting for it.
void BM_EngineStopOnTheRuntime(benchmark::State& state) {
  Desk desk;
  for (auto _ : state) {
    state.PauseTiming();
    runtime::Runtime rt{1, 2};
    auto backend = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::ScriptedOcrEngine>(),
                                                                      std::make_shared<platform::window_capture::ScriptedWindowPrinter>());
    auto tick_prefs = std::make_shared<reading::TickPrefs>();
    reading::Engine engine(reading::EngineServices{
        .db = *desk.db,
        .bus = desk.bus,
        .timer = rt.timer(),
        .run_on = rt.blocking(),
        .idle = desk.idle,
        .reader = reading::make_reader(capture::accessibility::HarvestServices{*desk.desktop, *desk.desktop}, backend, tick_prefs),
        .prefs = tick_prefs,
        .consent = desk.consent,
        .capture = desk.capture,
        .asked_region = desk.asked,
        .outline = desk.outline,
        .media = nullptr,
        .now = {},
        .own_pid = 1,
        .blocking = {}});
    desk.bus.clear();
    engine.start();
    while (desk.bus.named("reading:window-changed").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    engine.stop();
    state.PauseTiming();
    rt.shutdown();
    state.ResumeTiming();
  }
  state.SetLabel("aim: under 500 ms");
}
BENCHMARK(BM_EngineStopOnTheRuntime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
