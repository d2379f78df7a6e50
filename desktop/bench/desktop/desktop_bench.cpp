// The desktop backends and the reading engine reading a real application: Debian's chromium
// showing a local article of 5,000 words (100 paragraphs of 50 words). Run inside
// scripts/desktop-session --wm. The per-read figures are reported over five repetitions (read
// the medians); the read with nothing kept stands beside the steady read.
//
//   BM_AtspiHarvestLongArticle       one accessibility harvest of the page with nothing kept
//                                    from earlier reads (the read as it was before reads kept
//                                    their automation object): address search, walk-root
//                                    search, block walk
//   BM_AtspiSteadyReadLongArticle    one read of the unchanged page by the engine's harvester,
//                                    which keeps the window's automation object, the address
//                                    element and the walk root between reads
//   BM_AtspiScrolledReadLongArticle  one read by the engine's harvester right after the page was
//                                    scrolled by a Page Down (aim: the walk of the part of the
//                                    page then in view, not of the whole page)
//   BM_AtspiHarvestStoppedBrowser    one harvest while the browser is stopped (SIGSTOP): the
//                                    calls' time-outs end it, failing the read (aim: under 4 s)
//   BM_EngineSteadyTickLongArticle   one engine tick on the unchanged page, its session open and
//                                    its text filed: harvest, text selection, consent, hash
//   BM_AppendedParagraphTicks        ticks (at the engine's 1 s pace) from a paragraph added to
//                                    the page (below its heading: the end of a 5,000-word page
//                                    lies beyond the 16 KiB a read collects) until it is filed
//   BM_EngineCpuShareStaticPage      the engine running on its own pace for 60 s on the page
//                                    (TESSARINE_BENCH_SECONDS to change): CPU share of this
//                                    process, and of the browser answering the tree (beside
//                                    the browser's share over 20 s while nothing reads it)
//   BM_TesseractRegion1000x700       one recognition of a 1000 x 700 region of the window
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "app/linux_desktop.hpp"
#include "capture/accessibility/harvest.hpp"
#include "capture/ocr/backend.hpp"
#include "desktop/chromium_window.hpp"
#include "platform/automation/atspi_automation.hpp"
#include "platform/idle/idle.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/windows/window_manager.hpp"
#include "reading/engine.hpp"
#include "runtime/runtime.hpp"
#include "windows/region_frame.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace tess;

constexpr const char* kTitle = "Long article";

fs::path fresh_dir(const char* what) {
  std::random_device rd;
  auto dir = fs::temp_directory_path() / (std::string("tessarine-bench-") + what + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

struct Browser {
  fs::path dir = fresh_dir("page");
  std::unique_ptr<app::LinuxDesktop> desktop;
  std::unique_ptr<test_support::Chromium> chromium;
  std::string uri;
  bool ready = false;

  Browser() {
    desktop = std::make_unique<app::LinuxDesktop>(app::make_linux_desktop());
    if (!desktop->display || !desktop->accessibility) return;
    std::ostringstream page;
    page << "<!doctype html><html><head><title>" << kTitle << "</title><style>body{font-size:20px;margin:30px}"
         << "</style></head><body><main><article><h1>" << kTitle << "</h1>";
    static const char* words[] = {"river", "stone", "harbour", "lantern", "meadow", "copper", "signal", "winter",
                                  "garden", "thread"};
    page << "<script>document.addEventListener('keydown', () => { const p = document.createElement('p');"
         << " p.textContent = 'An appended paragraph about the lighthouse and its keeper, added while reading.';"
         << " const a = document.querySelector('article'); a.insertBefore(p, a.children[1]); });</script>";
    for (int p = 0; p < 100; ++p) {
      page << "<p>";
      for (int w = 0; w < 50; ++w) page << (w ? " " : "") << words[(p * 7 + w * 3) % 10];
      page << ".</p>";
    }
    page << "</article></main></body></html>";
    const fs::path file = dir / "article.html";
    std::ofstream(file) << page.str();
    uri = test_support::Chromium::file_uri(file);
    chromium = test_support::Chromium::launch(dir, file, "1280,1000");
    if (!chromium) return;
    ready = test_support::wait_for_foreground(*desktop->foreground, kTitle, 60s).has_value();
    // The renderer publishes the page's tree a little after the window appears.
    capture::accessibility::HarvestServices services{*desktop->foreground, *desktop->automation};
    ready = ready && test_support::eventually(
                         [&] {
                           auto h = capture::accessibility::harvest_foreground(services, config::Prefs{});
                           return h && *h && (*h)->blocks.size() > 5;
                         },
                         30s);
  }
  ~Browser() {
    chromium.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Browser& browser() {
  static Browser b;
  return b;
}

// The application's engine over the real desktop, with a store and preferences of its own that
// allow the page.
struct EngineRig {
  fs::path dir = fresh_dir("store");
  std::optional<database::Database> db;
  runtime::Runtime runtime{1, 2};
  events::RecordingEventBus bus;
  platform::idle::ScriptedIdleTime idle;  // the learner counts as active: 1 s ticks
  capture::accessibility::ConsentPolicy consent;
  capture::CaptureShared capture;
  capture::accessibility::AskedRegion asked;
  platform::windows::RecordingWindowManager windows;
  std::atomic<int> skipped{0};
  windows::RegionOutline outline{windows, [this] { return now(); }};
  std::unique_ptr<reading::Engine> engine;

  reading::Monotonic::time_point now() const { return reading::Monotonic::now() + std::chrono::seconds(skipped.load()); }

  explicit EngineRig(Browser& b) {
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    config::Prefs prefs;
    prefs.allowed_sources = {b.uri};
    (void)config::Prefs::save(prefs);
    consent.refresh(prefs);
    auto opened = database::Database::open(dir / "store");
    if (!opened) return;
    db.emplace(std::move(*opened));
    auto backend = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::TesseractEngine>(),
                                                                      b.desktop->printer);
    auto tick_prefs = std::make_shared<reading::TickPrefs>();
    engine = std::make_unique<reading::Engine>(reading::EngineServices{
        .db = *db,
        .bus = bus,
        .timer = runtime.timer(),
        .run_on = runtime.blocking(),
        .idle = idle,
        .reader = reading::make_reader(capture::accessibility::HarvestServices{*b.desktop->foreground, *b.desktop->automation},
                                       backend, tick_prefs),
        .prefs = tick_prefs,
        .consent = consent,
        .capture = capture,
        .asked_region = asked,
        .outline = outline,
        .media = nullptr,
        .now = [this] { return now(); },
        .own_pid = 1,
        .blocking = {}});
  }

  // Opens the page's session and files its text with ticks on this thread.
  bool settle() {
    if (!engine) return false;
    engine->tick();
    skipped += 13;
    for (int i = 0; i < 5; ++i) engine->tick();
    return engine->state().active_session().has_value() && !bus.named("reading:paragraph-changed").empty();
  }

  ~EngineRig() {
    if (engine) engine->stop();
    runtime.shutdown();
    engine.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The engine over the page with its session open and its text filed; null (the benchmark
// skipped) without a desktop session or when the session did not open.
std::unique_ptr<EngineRig> settled_rig(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return nullptr;
  }
  auto rig = std::make_unique<EngineRig>(b);
  if (!rig->settle()) {
    state.SkipWithError("the page's session did not open");
    return nullptr;
  }
  return rig;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// User and system time of a whole process tree's leader, from /proc (clock ticks).
double proc_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stod(f);
    if (i == 15) {
      stime = std::stod(f);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The CPU time of each chromium process (browser, renderer, GPU and utility processes).
std::map<pid_t, double> chromium_cpu() {
  std::map<pid_t, double> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const auto exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.filename() == "chromium") out[std::stoi(name)] = proc_cpu_seconds(std::stoi(name));
  }
  return out;
}

// What the chromium processes alive at the end spent since `before`.
double chromium_cpu_since(const std::map<pid_t, double>& before) {
  double total = 0;
  for (const auto& [pid, cpu] : chromium_cpu()) {
    auto it = before.find(pid);
    total += cpu - (it != before.end() ? it->second : 0.0);
  }
  return total;
}

void BM_AtspiHarvestLongArticle(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return;
  }
  capture::accessibility::HarvestServices services{*b.desktop->foreground, *b.desktop->automation};
  const config::Prefs prefs;
  std::size_t blocks = 0, bytes = 0;
  const auto before = platform::automation::atspi_call_counts();
  for (auto _ : state) {
    auto h = capture::accessibility::harvest_foreground(services, prefs);
    if (h && *h) {
      blocks = (*h)->blocks.size();
      bytes = (*h)->text.size();
    }
  }
  const auto after = platform::automation::atspi_call_counts();
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["text_bytes"] = static_cast<double>(bytes);
  state.counters["elements"] = static_cast<double>(after.elements - before.elements) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AtspiHarvestLongArticle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A hung application must not hold the engine's thread: the harvest of a stopped browser gives up
// on the per-call time-out (the one the process's first factory gave libatspi) and the 2 s walk
// limit, failing the read.
void BM_AtspiHarvestStoppedBrowser(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return;
  }
  auto factory = std::make_shared<platform::automation::AtspiAutomationFactory>(b.desktop->foreground, 300ms, 2000ms);
  capture::accessibility::HarvestServices services{*b.desktop->foreground, *factory};
  bool failed = true;
  for (auto _ : state) {
    ::kill(b.chromium->pid(), SIGSTOP);
    auto h = capture::accessibility::harvest_foreground(services, config::Prefs{});
    ::kill(b.chromium->pid(), SIGCONT);
    failed = failed && !h.has_value();
  }
  if (!failed) state.SkipWithError("the harvest of the stopped browser did not fail the read");
  state.SetLabel("aim: under 4 s");
}
BENCHMARK(BM_AtspiHarvestStoppedBrowser)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The engine's harvester over the page after its first read (which finds the window, its
// address and walk root); null (the benchmark skipped) without a desktop session.
std::unique_ptr<capture::accessibility::ForegroundHarvester> first_read_harvester(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return nullptr;
  }
  auto harvester =
      std::make_unique<capture::accessibility::ForegroundHarvester>(capture::accessibility::HarvestServices{*b.desktop->foreground, *b.desktop->automation});
  (void)harvester->harvest(config::Prefs{});
  return harvester;
}

void BM_AtspiSteadyReadLongArticle(benchmark::State& state) {
  auto owned = first_read_harvester(state);
  if (!owned) return;
  auto& harvester = *owned;
  const config::Prefs prefs;
  const auto walks = harvester.walks();
  std::size_t blocks = 0;
  bool failed = false;
  for (auto _ : state) {
    auto h = harvester.harvest(prefs);
    if (!h || !*h) failed = true;
    if (h && *h) blocks = (*h)->blocks.size();
  }
  if (failed) state.SkipWithError("a read failed");
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["walks"] = static_cast<double>(harvester.walks() - walks);
}
BENCHMARK(BM_AtspiSteadyReadLongArticle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_EngineSteadyTickLongArticle(benchmark::State& state) {
  auto owned = settled_rig(state);
  if (!owned) return;
  EngineRig& rig = *owned;
  rig.bus.clear();
  for (auto _ : state) benchmark::DoNotOptimize(rig.engine->tick());
  // An unchanged page files nothing and announces nothing.
  if (!rig.bus.events().empty()) state.SkipWithError("the unchanged page emitted events");
  state.SetLabel("aim: under 50 ms");
}
BENCHMARK(BM_EngineSteadyTickLongArticle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_EngineCpuShareStaticPage(benchmark::State& state) {
  double seconds = 60;
  if (const char* s = std::getenv("TESSARINE_BENCH_SECONDS")) seconds = std::max(1.0, std::atof(s));
  auto owned = settled_rig(state);
  if (!owned) return;
  EngineRig& rig = *owned;
  // The browser's own share while nothing reads it, for comparison.
  const double idle_seconds = std::min(seconds, 20.0);
  const auto idle0 = chromium_cpu();
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  state.counters["chromium_unread_cpu_pct"] = 100.0 * chromium_cpu_since(idle0) / idle_seconds;
  for (auto _ : state) {
    const double cpu0 = process_cpu_seconds();
    const auto browser0 = chromium_cpu();
    const auto wall0 = std::chrono::steady_clock::now();
    rig.engine->start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    rig.engine->stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = process_cpu_seconds() - cpu0, browser_cpu = chromium_cpu_since(browser0);
    state.SetIterationTime(wall);
    state.counters["engine_cpu_pct"] = 100.0 * cpu / wall;
    state.counters["chromium_cpu_pct"] = 100.0 * browser_cpu / wall;
    state.counters["seconds"] = wall;
  }
  state.SetLabel("aim: engine_cpu_pct under 2");
}
BENCHMARK(BM_EngineCpuShareStaticPage)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_AppendedParagraphTicks(benchmark::State& state) {
  auto owned = settled_rig(state);
  if (!owned) return;
  EngineRig& rig = *owned;
  for (int i = 0; i < 3; ++i) rig.engine->tick();  // steady: nothing left to file
  rig.bus.clear();
  int ticks = 0;
  for (auto _ : state) {
    if (test_support::run_program({"xdotool", "key", "a"}) != 0) {
      state.SkipWithError("xdotool could not type into the page");
      return;
    }
    const auto filed = [&] {
      for (const auto& e : rig.bus.named("reading:paragraph-changed"))
        if (e.json()["text"].get<std::string>().find("appended paragraph") != std::string::npos) return true;
      return false;
    };
    // The engine's pace: one read a second.
    while (!filed() && ticks < 30) {
      std::this_thread::sleep_for(1s);
      rig.engine->tick();
      ++ticks;
    }
  }
  state.counters["ticks"] = ticks;
}
BENCHMARK(BM_AppendedParagraphTicks)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_AtspiScrolledReadLongArticle(benchmark::State& state) {
  auto owned = first_read_harvester(state);
  if (!owned) return;
  auto& harvester = *owned;
  const config::Prefs prefs;
  const auto walks = harvester.walks();
  std::size_t blocks = 0, bytes = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Down the page and back up again, a Page Down at a time; the browser moves its page a moment
    // after the key. (The page adds a paragraph at each key: this runs after the benchmark of it.)
    (void)test_support::run_program({"xdotool", "key", (n++ / 4) % 2 == 0 ? "Next" : "Prior"});
    std::this_thread::sleep_for(400ms);
    state.ResumeTiming();
    auto h = harvester.harvest(prefs);
    if (h && *h) {
      blocks = (*h)->blocks.size();
      bytes = (*h)->text.size();
    }
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["text_bytes"] = static_cast<double>(bytes);
  state.counters["walks"] = static_cast<double>(harvester.walks() - walks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AtspiScrolledReadLongArticle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(16)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TesseractRegion1000x700(benchmark::State& state) {
  auto& b = browser();
  if (!b.ready) {
    state.SkipWithError("no desktop session or chromium");
    return;
  }
  capture::ocr::PlatformOcrBackend backend(std::make_shared<platform::ocr::TesseractEngine>(), b.desktop->printer);
  const capture::ocr::ScreenRect region{100, 200, 1000, 700};
  std::size_t chars = 0;
  for (auto _ : state) {
    auto r = backend.capture_window_region(static_cast<std::uint32_t>(b.chromium->pid()), region, std::nullopt);
    if (r && *r && (*r)->recognized) chars = (*r)->recognized->text.size();
  }
  state.counters["text_bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_TesseractRegion1000x700)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
