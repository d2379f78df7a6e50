#pragma once
// The reading engine's side of the PDF benchmarks: its reader over a document viewer whose tree
// holds no text (so the window is recognised), and the figures each benchmark reports.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "capture/accessibility/policy.hpp"
#include "capture/ocr/backend.hpp"
#include "pdf/pdf_pages.hpp"
#include "reading/engine.hpp"

namespace tess::bench::pdf {

// The engine's reader of an allowed viewer window of process `pid` showing `doc`.
inline std::unique_ptr<reading::Reader> viewer_reader(const Document& doc, std::uint32_t pid,
                                                      std::shared_ptr<capture::ocr::OcrBackend> backend) {
  return std::make_unique<reading::Reader>(
      [title = doc.path.filename().string(), pid]() -> reading::Reader::ReadResult {
        reading::Harvest h;  // the viewer's tree holds no text of the page
        h.app = "evince";
        h.title = title;
        h.pid = pid;
        h.verdict = capture::accessibility::ConsentVerdict::Allow;
        return std::optional<reading::Harvest>(std::move(h));
      },
      std::move(backend));
}

// The score as the benchmark's counters; with TESSARINE_BENCH_SHOW_WORDS=1 also the words missed
// and given in excess most often.
inline void report(benchmark::State& st, const Score& s, const std::string& label) {
  st.counters["word_accuracy_pct"] = s.accuracy();
  st.counters["extra_words_pct"] = s.extra_share();
  st.counters["page_words"] = static_cast<double>(s.page_words);
  st.counters["rows"] = static_cast<double>(s.rows);
  st.counters["chrome_rows"] = static_cast<double>(s.chrome_rows);
  if (std::getenv("TESSARINE_BENCH_SHOW_WORDS"))
    std::fprintf(stderr, "%s\n  %s\n", label.c_str(), worst_words(s, 25).c_str());
}

}  // namespace tess::bench::pdf
