#pragma once
// The text recogniser of the platform: pixels in, lines of text out. The OCR backend (ocr/) wraps
// it; the Tesseract engine is the real one, the scripted engine stands in for it in tests.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tess::platform::ocr {

// Where a line lies in the image it was read from, in that image's pixels (right and bottom
// exclusive).
struct LineBox {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const LineBox&, const LineBox&) = default;
};

// One line as the recogniser returned it (not yet trimmed).
struct EngineLine {
  std::string text;
  std::optional<float> confidence;  // 0.0 … 1.0 where the recogniser reports one
  std::optional<LineBox> box;       // where the recogniser says where
  friend bool operator==(const EngineLine&, const EngineLine&) = default;
};

// A 32-bit image, rows top to bottom, bytes blue, green, red, alpha per pixel, tightly packed.
struct BgraView {
  std::span<const std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The recognised lines in reading order, or the recogniser's description of its failure.
  // Safe to call from several threads at once.
  virtual std::expected<std::vector<EngineLine>, std::string> recognize(const BgraView& image) = 0;
};

// Tesseract with the English data; one engine instance per calling thread, created on first use
// and kept for the thread's life. `tessdata_dir` empty uses TESSDATA_PREFIX or the library's own
// default folder. Small text is enlarged before it is read (text_scale.hpp); the boxes of the
// lines are given in the pixels of the image passed in.
class TesseractEngine final : public OcrEngine {
 public:
  explicit TesseractEngine(std::string tessdata_dir = {}, std::string language = "eng");
  std::expected<std::vector<EngineLine>, std::string> recognize(const BgraView& image) override;

 private:
  std::string tessdata_dir_;
  std::string language_;
};

// A recogniser that answers from a script: each call takes the next queued answer (lines or a
// failure); with the queue empty it repeats the fallback answer. Records every image it saw.
class ScriptedOcrEngine final : public OcrEngine {
 public:
  using Answer = std::expected<std::vector<EngineLine>, std::string>;
  void push(Answer answer);
  void push_lines(const std::vector<std::string>& lines);
  void fail_next(std::string error);
  void set_fallback(Answer answer);
  std::expected<std::vector<EngineLine>, std::string> recognize(const BgraView& image) override;

  struct Seen {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::size_t calls() const;
  std::vector<Seen> seen() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> queue_;
  Answer fallback_ = std::vector<EngineLine>{};
  std::vector<Seen> seen_;
};

}  // namespace tess::platform::ocr
