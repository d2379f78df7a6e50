// Word accuracy of reading a PDF in a real document viewer by recognition: Debian's evince shows
// each of Debian's documentation PDFs maximised on a 1920 x 1080 screen, one whole page at a
// time (its "fit page" mode, about 90 dpi), and the learner turns the pages with Page Down. Each
// page is printed from the X server as the reading engine prints it (xcb, Composite), recognised
// by the engine's reader (whole-window recognition: evince exposes no text) and turned into the
// paragraphs that would be stored, which are scored against the page's own text (pdftotext; see
// bench/pdf/pdf_pages.hpp): aim at least 97 % of its words, no paragraph with a running head.
// Run inside a private desktop: scripts/desktop-session --wm -- build/release/bench/bench_pdf_viewer
// TESSARINE_BENCH_PAGES sets the pages read per document (10, from its first page of text on).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/ocr/backend.hpp"
#include "config/prefs.hpp"
#include "desktop/chromium_window.hpp"
#include "pdf/pdf_pages.hpp"
#include "pdf/viewer_reading.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/window_capture/xcb_window_printer.hpp"
#include "platform/x11_connection.hpp"
#include "reading/engine.hpp"
#include "reading/reading_text.hpp"
#include "text/unicode.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tess;
namespace pdf = tess::bench::pdf;

int pages_per_document() {
  const char* v = std::getenv("TESSARINE_BENCH_PAGES");
  const int n = v ? std::atoi(v) : 10;
  return n > 0 ? n : 10;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::exit(1);
}

// evince's settings for this private session: one page at a time, the page fitted to the window.
void viewer_settings() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) fail("run inside scripts/desktop-session (no XDG_CONFIG_HOME)");
  const auto dir = std::filesystem::path(config) / "glib-2.0" / "settings";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "keyfile") << "[org/gnome/evince/default]\ncontinuous=false\nsizing-mode='fit-page'\n"
                                    "show-sidebar=false\n";
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
}

std::optional<std::uint64_t> window_of(platform::window_capture::WindowPrinter& printer, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& w : printer.top_level_windows())
      if (w.visible && w.pid == static_cast<std::uint32_t>(pid)) return w.handle;
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  if (test_support::run_program(args) != 0) fail("xdotool " + args[1] + " failed");
}

pdf::Score read_in_viewer(const pdf::Document& doc) {
  viewer_settings();
  auto connection = platform::x11::Connection::open();
  if (!connection) fail("no X display");
  auto printer = std::make_shared<platform::window_capture::XcbWindowPrinter>(connection);
  const auto text = pdf::document_text(doc.path);
  const int first = text.size() > 20 ? 3 : 2;  // after the title page (and a long manual's copyright page)
  const pid_t pid = test_support::spawn_quiet({"evince", "--page-index=" + std::to_string(first), doc.path.string()});
  if (pid == 0) fail("evince is needed (scripts/setup installs it)");
  const auto window = window_of(*printer, pid);
  if (!window) fail("evince showed no window");
  const std::string id = std::to_string(*window);
  xdotool({"windowsize", id, "1920", "1050"});
  xdotool({"windowmove", id, "0", "0"});
  xdotool({"windowactivate", "--sync", id});
  std::this_thread::sleep_for(3s);  // the first page drawn at its final size

  auto backend = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::TesseractEngine>(),
                                                                    printer);
  const auto reader = pdf::viewer_reader(doc, static_cast<std::uint32_t>(pid), backend);
  reading::TextSlots slots;
  const config::Prefs prefs;

  pdf::Score total;
  const int last = std::min<int>(first + pages_per_document() - 1, static_cast<int>(text.size()));
  for (int page = first; page <= last; ++page) {
    // The picture is kept from the first read on; a fresh one is repainted before it is read.
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto read = reader->read();
      if (read && *read && !text::is_blank((*read)->text)) {
        reading::Harvest h = std::move(**read);
        const auto selected = reading::select_text(slots, h, prefs);
        total += pdf::score_page(text.at(static_cast<std::size_t>(page - 1)), selected.paragraphs);
        break;
      }
      std::this_thread::sleep_for(500ms);
    }
    xdotool({"key", "Next"});
    std::this_thread::sleep_for(2s);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return total;
}

void register_all() {
  for (const auto& doc : pdf::debian_pdfs()) {
    const std::string label = "BM_PdfInEvince/" + doc.name + "/fit-page";
    benchmark::RegisterBenchmark(label.c_str(),
                                 [doc](benchmark::State& st) {
                                   pdf::Score s;
                                   for (auto _ : st) s = read_in_viewer(doc);
                                   pdf::report(st, s, doc.name + " in evince");
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
}

const bool registered = (register_all(), true);

}  // namespace

BENCHMARK_MAIN();
