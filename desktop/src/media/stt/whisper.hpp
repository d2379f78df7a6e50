#pragma once
// Local speech-to-text: loads the chosen catalogue model into the speech engine (recovering from a
// damaged file by checking its digest) and transcribes 16 kHz mono windows into cues on the
// media's own timeline. Both block: run them on the blocking pool.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "media/cue.hpp"
#include "media/stt/engine.hpp"
#include "media/stt/model.hpp"

namespace tess::media::stt {

inline constexpr std::size_t kSampleRate = 16'000;
inline constexpr float kNoSpeechThreshold = 0.6F;

class SttError {
 public:
  enum class Kind { Unavailable, NotDownloaded, LoadFailed, TranscribeFailed };

  static SttError unavailable() { return SttError(Kind::Unavailable, {}); }
  static SttError not_downloaded() { return SttError(Kind::NotDownloaded, {}); }
  static SttError load_failed(std::string text) { return SttError(Kind::LoadFailed, std::move(text)); }
  static SttError transcribe_failed(std::string text) { return SttError(Kind::TranscribeFailed, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "the speech model has not been downloaded yet", "transcription failed: ...", ...
  std::string display() const;
  friend bool operator==(const SttError&, const SttError&) = default;

 private:
  SttError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What the capture task holds: one operation, never the engine's own types.
class Transcriber {
 public:
  virtual ~Transcriber() = default;
  // Samples at 16 kHz mono; every cue time is offset by `window_start_ms`.
  virtual std::expected<std::vector<Cue>, SttError> transcribe(std::span<const float> samples,
                                                               std::int64_t window_start_ms) = 0;
};

// A loaded model: the shared engine context, the thread count chosen at load, and a lock that
// lets one transcription at a time use the context.
class SttModel final : public Transcriber {
 public:
  SttModel(std::shared_ptr<EngineContext> context, std::uint32_t threads)
      : context_(std::move(context)), threads_(threads) {}
  std::expected<std::vector<Cue>, SttError> transcribe(std::span<const float> samples,
                                                       std::int64_t window_start_ms) override;
  std::uint32_t threads() const { return threads_; }

 private:
  std::shared_ptr<EngineContext> context_;
  std::uint32_t threads_;
  std::mutex mutex_;
};

// Threads for a machine with `processors` logical processors: half of them, at most 8, once
// there are 4 or more; else 2.
std::uint32_t thread_count(std::uint32_t processors);

struct LoadOptions {
  std::shared_ptr<SpeechEngine> engine = whisper_engine();  // none: this build cannot transcribe
  std::uint32_t processors = 0;                             // 0: the machine's count
};

// Loads the catalogue model `id` (unknown ids load "base.en"). A missing file is NotDownloaded; a
// file the engine refuses is checked against its digest: intact, LoadFailed with the engine's
// text (the file stays); damaged or unreadable, it is deleted ("corrupt speech model removed")
// and the answer is NotDownloaded, so the learner is led to download it again. Without an engine
// the answer is Unavailable and the file is not touched.
std::expected<std::shared_ptr<Transcriber>, SttError> load_model(std::string_view id, const LoadOptions& options = {});
// The same for one catalogue row.
std::expected<std::shared_ptr<Transcriber>, SttError> load_model(const SpeechModel& model, const LoadOptions& options);

// `model.transcribe(samples, window_start_ms)`.
std::expected<std::vector<Cue>, SttError> transcribe(Transcriber& model, std::span<const float> samples,
                                                     std::int64_t window_start_ms);

}  // namespace tess::media::stt
