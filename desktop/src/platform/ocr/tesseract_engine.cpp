#include <bit>
#include <memory>

#include "platform/ocr/ocr_engine.hpp"

#if defined(TESSARINE_HAVE_TESSERACT)
#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <mutex>
#include <string_view>

#include "telemetry/log.hpp"
#endif

namespace tess::platform::ocr {

TesseractEngine::TesseractEngine(std::string tessdata_dir, std::string language)
    : tessdata_dir_(std::move(tessdata_dir)), language_(std::move(language)) {}

#if defined(TESSARINE_HAVE_TESSERACT)
namespace {

// Tesseract may be built with OpenMP and then spreads each recognition over every core, with
// spinning worker threads; with one engine per thread that oversubscribes the machine many times
// over (two concurrent pages took 60 times as long). Parallelism comes from the engines' own
// threads, so OpenMP regions are serialised. Looked up at run time: a Tesseract built without
// OpenMP has no such function, and nothing is done.
void serialise_openmp() {
  using SetLevels = void (*)(int);
  static const SetLevels set_levels = [] {
    void* sym = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels");
    return sym ? std::bit_cast<SetLevels>(sym) : nullptr;
  }();
  if (set_levels) set_levels(0);
}

// The libraries' own chatter ("Detected 12 diacritics", "Error in pixScanForForeground: ...")
// is about images that hold no text, not something the learner can act on: Leptonica's goes to
// the log at DEBUG under the target "leptonica" (left out unless TESSARINE_LOG asks for it),
// Tesseract's (which has no hook) nowhere; never to the terminal.
void quiet_leptonica() {
  static std::once_flag once;
  std::call_once(once, [] {
    leptSetStderrHandler([](const char* text) {
      std::string_view line(text != nullptr ? text : "");
      while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
      if (!line.empty()) telemetry::debug("leptonica", "ocr: leptonica said", {{"text", std::string(line)}});
    });
  });
}

// The engine of the calling thread: Tesseract's API object is not safe to share between threads.
struct ThreadEngine {
  std::string key;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

std::expected<tesseract::TessBaseAPI*, std::string> thread_engine(const std::string& dir, const std::string& lang) {
  thread_local ThreadEngine engine;
  const std::string key = dir + '\n' + lang;
  if (engine.api && engine.key == key) return engine.api.get();
  engine.api.reset();
  serialise_openmp();
  quiet_leptonica();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  api->SetVariable("debug_file", "/dev/null");
  if (api->Init(dir.empty() ? nullptr : dir.c_str(), lang.c_str(), tesseract::OEM_DEFAULT) != 0)
    return std::unexpected("could not load the recognition data for language \"" + lang + "\"");
  api->SetVariable("debug_file", "/dev/null");
  api->SetPageSegMode(tesseract::PSM_AUTO);
  engine.api = std::move(api);
  engine.key = key;
  return engine.api.get();
}

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};

}  // namespace

std::expected<std::vector<EngineLine>, std::string> TesseractEngine::recognize(const BgraView& image) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  if (w == 0 || h == 0) return std::vector<EngineLine>{};
  if (image.pixels.size() < w * h * 4) return std::unexpected(std::string("image buffer too small"));
  if (w > 32767 || h > 32767) return std::unexpected(std::string("image too large to recognise"));
  auto api = thread_engine(tessdata_dir_, language_);
  if (!api) return std::unexpected(std::move(api.error()));

  // Luma of each pixel (Rec. 601 weights); the alpha channel of a printed window is meaningless.
  std::vector<std::uint8_t> gray(w * h);
  const std::uint8_t* px = image.pixels.data();
  for (std::size_t i = 0; i < w * h; ++i, px += 4)
    gray[i] = static_cast<std::uint8_t>((114U * px[0] + 587U * px[1] + 299U * px[2] + 500U) / 1000U);

  (*api)->SetImage(gray.data(), static_cast<int>(w), static_cast<int>(h), 1, static_cast<int>(w));
  (*api)->SetSourceResolution(300);
  if ((*api)->Recognize(nullptr) != 0) {
    (*api)->Clear();
    return std::unexpected(std::string("recognition did not complete"));
  }
  std::vector<EngineLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it((*api)->GetIterator());
  if (it) {
    do {
      std::unique_ptr<char, TextDeleter> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (!text) continue;
      float conf = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0F;
      if (conf < 0.0F) conf = 0.0F;
      if (conf > 1.0F) conf = 1.0F;
      lines.push_back({std::string(text.get()), conf});
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  it.reset();
  (*api)->Clear();
  return lines;
}

#else

std::expected<std::vector<EngineLine>, std::string> TesseractEngine::recognize(const BgraView&) {
  return std::unexpected(std::string("this build has no text recogniser (Tesseract was not found)"));
}

#endif

}  // namespace tess::platform::ocr
