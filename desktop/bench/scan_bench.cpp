// The application's side of a scanner frame's round trip: one 1600 × 900 camera frame of a
// printed page, as the scanner page sends it (JSON text with the RGBA bytes in Base64), through
// the command dispatcher's `scan_frame`: argument parsing, Base64 decoding, Tesseract, the
// legibility filter and the duplicate test. The page is drawn by ImageMagick's `convert`.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/ocr/backend.hpp"
#include "commands/scan.hpp"
#include "contract/dispatch.hpp"
#include "database/database.hpp"
#include "database/sessions.hpp"
#include "events/event_bus.hpp"
#include "json/strict.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "text/base64.hpp"

// POSIX leaves this declaration to the program. draw_page hands it to posix_spawnp so that the
// child runs with this process's environment.
extern char** environ;

namespace {

using tess::json::Json;

// draw_page repeats this size as text in its arguments and places the sheet and the text by fixed
// pixel positions, so a change here has to be made there as well.
constexpr int kWidth = 1600;
constexpr int kHeight = 900;

// The line breaks are set by hand because ImageMagick's -annotate does not wrap text.
constexpr const char* kPage =
    "Chapter 3. The Light Reactions\n\n"
    "Photosynthesis begins when chlorophyll in the thylakoid\n"
    "membranes absorbs red and blue light. The absorbed energy\n"
    "splits water molecules, releasing oxygen and handing\n"
    "electrons to a transport chain that pumps protons across\n"
    "the membrane. The proton gradient then drives the enzyme\n"
    "that makes adenosine triphosphate, the cell's energy coin.\n\n"
    "In the dark reactions the cell spends that energy to fix\n"
    "carbon dioxide into sugars through the Calvin cycle.";

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG. std::abort runs
// no destructors, so after a failure the temporary folder stays on disk.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
    std::abort();
  }
}

std::filesystem::path fresh_dir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("tess-bench-scan-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A printed page on a desk, as the camera frames it after the page scales it to the upload size.
std::vector<std::uint8_t> draw_page(const std::filesystem::path& dir) {
  // The "rgba:" prefix selects headerless raw pixels, which together with "-depth 8" gives four
  // bytes per pixel, the layout that scan_frame receives.
  const std::string out = "rgba:" + (dir / "page.rgba").string();
  // ImageMagick applies these settings in order: the first -fill colours the sheet and the second
  // the text, so each has to stand before the drawing it is meant for. No shell is involved, so
  // the page's apostrophe and line breaks need no quoting.
  std::vector<std::string> args = {"convert", "-size", "1600x900", "xc:#4a3b2c", "-fill", "#f4f1e8",
                                   "-draw", "rectangle 250,33 1350,867",
                                   "-font", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                                   "-pointsize", "28", "-fill", "#1b1b1b", "-annotate", "+316+125", kPage,
                                   "-depth", "8", out};
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn. The array has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and not -1. Some systems report a program that
  // cannot be run only as exit status 127, which the next check catches.
  check(posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) == 0, "ImageMagick's convert is needed");
  int status = 0;
  // The file is complete only once convert has exited, so the wait comes before the read.
  check(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "convert failed");
  std::ifstream in(dir / "page.rgba", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 1600 × 900 × 4 = 5,760,000 bytes; the command is told this width and height separately from
  // the pixels.
  check(bytes.size() == std::size_t{kWidth} * kHeight * 4, "the drawn page has the wrong size");
  return bytes;
}

struct Scanner {
  std::filesystem::path dir = fresh_dir();
  std::optional<tess::database::Database> db;
  tess::commands::ScanState scan{std::make_shared<tess::capture::ocr::PlatformOcrBackend>(
      std::make_shared<tess::platform::ocr::TesseractEngine>(), nullptr)};
  tess::events::RecordingEventBus bus;
  tess::contract::ManagedState state;
  tess::contract::InlineExecutor tasks;
  std::string material;

  // The material has to exist before the benchmark starts, since both scan_start and scan_frame
  // name it by id.
  Scanner() {
    auto opened = tess::database::Database::open(dir);
    check(opened.has_value(), "open the store");
    db.emplace(std::move(*opened));
    auto m = tess::database::create_manual_material(*db, "Photosynthesis", "hardcopy");
    check(m.has_value(), "create the material");
    material = m->id;
    state.manage(*db);
    state.manage(scan);
    state.manage<tess::events::EventBus>(bus);
  }
  ~Scanner() {
    // Lets go of the store before its folder is deleted from under it.
    db.reset();
    std::filesystem::remove_all(dir);
  }

  // One command as the bridge hands it over: its arguments as JSON text.
  tess::contract::Reply call(const std::string& name, const std::string& args_text) {
    auto args = tess::json::parse(args_text);
    check(args.has_value(), "arguments parse");
    tess::contract::Reply out;
    // The responder writes into the local `out` by reference, and `out` is returned as soon as
    // dispatching ends. This depends on the inline executor having finished the command by then;
    // one that ran it later would write to a variable that no longer exists.
    tess::contract::CommandRequest request{name, tess::contract::Payload(std::move(*args)),
                                           tess::contract::Responder(name, [&out](tess::contract::Reply r) { out = std::move(r); })};
    // The result only says whether a command of that name exists. A command that fails reports it
    // through the reply's `ok`.
    check(tess::contract::dispatch_command(std::move(request), state, tasks), "command found");
    return out;
  }
};

void BM_ScanFrame1600x900(benchmark::State& st) {
  Scanner s;
  const auto rgba = draw_page(s.dir);
  auto started = s.call("scan_start", Json{{"materialId", s.material}}.dump());
  check(started.ok, "scan_start");
  // The reply is JSON text, so the session id arrives in quotes and has to be parsed before it is
  // used as an argument.
  const std::string session = Json::parse(started.ok_json).get<std::string>();
  // Built once before the loop, so encoding the pixels and writing the JSON stay out of the
  // measured time.
  const std::string args = Json{{"sessionId", session},
                                {"materialId", s.material},
                                {"rgbaBase64", tess::text::base64_encode(rgba)},
                                {"width", kWidth},
                                {"height", kHeight},
                                {"mode", "snap"}}
                               .dump();
  std::string first_status;
  std::int64_t words = 0;
  for (auto _ : st) {
    auto reply = s.call("scan_frame", args);
    check(reply.ok, "scan_frame: " + reply.error.dump());
    // Only the first reply is kept for the check below, since later ones report the repeated page.
    if (first_status.empty()) {
      const Json outcome = Json::parse(reply.ok_json);
      first_status = outcome.at("status").get<std::string>();
      words = outcome.at("words").get<std::int64_t>();
    }
    benchmark::DoNotOptimize(reply);
  }
  // The first frame is kept; the same page again is a duplicate, after the same recognition.
  check(first_status == "captured", "the first frame was " + first_status);
  st.counters["words"] = static_cast<double>(words);
  st.SetLabel("first frame " + first_status + "; aim: under 1.4 s with the page's side (npm run bench)");
}
// With a fixed count the library does not rerun the function to find one, so the drawing and the
// store set-up happen once: one new page, then nine repeats.
BENCHMARK(BM_ScanFrame1600x900)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
