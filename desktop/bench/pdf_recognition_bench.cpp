// Word accuracy of reading a PDF by recognition, as the reading engine reads a document viewer
// whose window exposes no text: Debian's documentation PDFs rendered as a viewer shows them at
// the usual screen scales (100 %, 125 %, 150 % and 200 % of 96 dpi), in a viewer window, read
// page after page by one window stay of the engine's reader (whole-window recognition) and its
// text selection, which gives the paragraphs that would be stored. Each paragraph set is scored
// against the page's own text (pdftotext): the share of the page's words given back (aim: at
// least 97 %), the words given that the page lacks, and the paragraphs that carry a running
// head or foot (aim: none). The figures are counters of one iteration; the time is the whole
// read of all sampled pages. TESSARINE_BENCH_PAGES sets the pages read per document (10);
// TESSARINE_BENCH_SHOW_WORDS=1 prints the words missed and given in excess most often.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "capture/ocr/backend.hpp"
#include "capture/ocr/orchestrator.hpp"
#include "config/prefs.hpp"
#include "pdf/pdf_pages.hpp"
#include "pdf/viewer_reading.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/window_capture/window_printer.hpp"
#include "reading/engine.hpp"
#include "reading/reading_text.hpp"

namespace {

using namespace tess;
namespace pdf = tess::bench::pdf;

constexpr std::uint32_t kPid = 4242;

int pages_per_document() {
  const char* v = std::getenv("TESSARINE_BENCH_PAGES");
  const int n = v ? std::atoi(v) : 10;
  return n > 0 ? n : 10;
}

// One window stay on the document: the viewer in front, its harvest without text, recognised.
pdf::Score read_document(const pdf::Document& doc, int dpi) {
  const auto pages = pdf::sample_pages(doc.path, pages_per_document());
  const auto text = pdf::document_text(doc.path);
  const pdf::Bitmap first = pdf::render_page(doc.path, pages.front(), dpi);
  const pdf::Bitmap frame = pdf::viewer_window(first, first);

  auto printer = std::make_shared<platform::window_capture::ScriptedWindowPrinter>();
  const auto window = printer->add(kPid, platform::window_capture::WindowRect{0, 0, static_cast<std::int32_t>(frame.width),
                                                                             static_cast<std::int32_t>(frame.height)});
  auto backend = std::make_shared<capture::ocr::PlatformOcrBackend>(std::make_shared<platform::ocr::TesseractEngine>(),
                                                                    printer);
  const auto reader = pdf::viewer_reader(doc, kPid, backend);
  reading::TextSlots slots;
  const config::Prefs prefs;

  pdf::Score total;
  for (const int page : pages) {
    const pdf::Bitmap shown = pdf::viewer_window(pdf::render_page(doc.path, page, dpi), first);
    printer->set_pixels(window, shown.bgra);
    auto read = reader->read();
    if (!read || !*read) {
      std::fprintf(stderr, "%s page %d: the reader gave nothing\n", doc.name.c_str(), page);
      std::abort();
    }
    reading::Harvest h = std::move(**read);
    const auto selected = reading::select_text(slots, h, prefs);
    total += pdf::score_page(text.at(static_cast<std::size_t>(page - 1)), selected.paragraphs);
  }
  return total;
}

void register_all() {
  const auto docs = pdf::debian_pdfs();
  if (docs.empty()) std::fprintf(stderr, "no Debian documentation PDFs found (scripts/setup installs them)\n");
  for (const auto& doc : docs) {
    for (const int dpi : {96, 120, 144, 192}) {
      const std::string label = "BM_PdfWordAccuracy/" + doc.name + "/" + std::to_string(dpi) + "dpi";
      benchmark::RegisterBenchmark(label.c_str(),
                                   [doc, dpi](benchmark::State& st) {
                                     pdf::Score s;
                                     for (auto _ : st) s = read_document(doc, dpi);
                                     pdf::report(st, s, doc.name + " at " + std::to_string(dpi) + " dpi");
                                   })
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
    }
  }
}

const bool registered = (register_all(), true);

}  // namespace
