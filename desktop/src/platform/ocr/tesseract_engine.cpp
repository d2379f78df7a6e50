#include <bit>
#include <memory>

#include "platform/ocr/ocr_engine.hpp"

#if defined(TESSARINE_HAVE_TESSERACT)
#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#include "platform/ocr/text_scale.hpp"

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
// threads, so OpenMP regions are serialised; the limit belongs to the calling thread, so each
// engine's thread sets its own. Looked up at run time: a Tesseract built without OpenMP has no
// such function, and nothing is done.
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
//
// Both are process-wide settings (Leptonica's handler, Tesseract's global "debug_file", which
// every engine reads whenever it prints), so they are made once, before the first engine exists,
// and never again: an engine started on one thread while another recognises must not write them.
// Tesseract opens its log file on its first message; a recognition without an image gives one
// ("Please call SetImage"), so the file is open before two engines could race to open it.
void quiet_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    leptSetStderrHandler([](const char* text) {
      std::string_view line(text != nullptr ? text : "");
      while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
      if (!line.empty()) telemetry::debug("leptonica", "ocr: leptonica said", {{"text", std::string(line)}});
    });
    tesseract::TessBaseAPI quiet;
    quiet.SetVariable("debug_file", "/dev/null");
    quiet.Recognize(nullptr);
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
  quiet_libraries();
  // Only this engine's own settings from here on; never a process-wide one (see above).
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(dir.empty() ? nullptr : dir.c_str(), lang.c_str(), tesseract::OEM_DEFAULT) != 0)
    return std::unexpected("could not load the recognition data for language \"" + lang + "\"");
  api->SetPageSegMode(tesseract::PSM_AUTO);
  engine.api = std::move(api);
  engine.key = key;
  return engine.api.get();
}

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};

// Tesseract takes images up to 32,767 pixels a side; an enlargement stays within that and within
// this many pixels, so that a large window of small text cannot exhaust memory.
constexpr double kMaxEnlargedPixels = 40e6;

double bounded_scale(double scale, std::size_t w, std::size_t h) {
  scale = std::min(scale, 32767.0 / static_cast<double>(std::max(w, h)));
  scale = std::min(scale, std::sqrt(kMaxEnlargedPixels / static_cast<double>(w * h)));
  return scale < 1.0 ? 1.0 : scale;
}

// A box of the enlarged image in the pixels of the image given.
LineBox unscaled(int left, int top, int right, int bottom, double scale, std::size_t w, std::size_t h) {
  auto back = [scale](int v, std::size_t limit) {
    return static_cast<std::int32_t>(std::clamp(std::lround(v / scale), 0L, static_cast<long>(limit)));
  };
  return {back(left, w), back(top, h), back(right, w), back(bottom, h)};
}

}  // namespace

std::expected<std::vector<EngineLine>, std::string> TesseractEngine::recognize(const BgraView& image) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  if (w == 0 || h == 0) return std::vector<EngineLine>{};
  if (image.pixels.size() < w * h * 4) return std::unexpected(std::string("image buffer too small"));
  if (w > 32767 || h > 32767) return std::unexpected(std::string("image too large to recognise"));
  auto api = thread_engine(tessdata_dir_, language_);
  if (!api) return std::unexpected(std::move(api.error()));

  const std::vector<std::uint8_t> gray = grey_of(image.pixels, w * h);

  // Small text (a page at a viewer's 100 %) is enlarged to the size Tesseract reads best.
  const double scale = bounded_scale(recognition_scale(typical_line_height(gray, image.width, image.height)), w, h);
  GreyImage enlarged;
  if (scale > 1.0) enlarged = enlarge(gray, image.width, image.height, scale);
  const std::vector<std::uint8_t>& input = scale > 1.0 ? enlarged.pixels : gray;
  const int in_w = scale > 1.0 ? static_cast<int>(enlarged.width) : static_cast<int>(w);
  const int in_h = scale > 1.0 ? static_cast<int>(enlarged.height) : static_cast<int>(h);

  (*api)->SetImage(input.data(), in_w, in_h, 1, in_w);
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
      std::optional<LineBox> box;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
        box = unscaled(left, top, right, bottom, scale, w, h);
      lines.push_back({std::string(text.get()), conf, box});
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
