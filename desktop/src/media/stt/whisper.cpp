/*
 * Turns a catalogue model into a transcriber and audio windows into cues. Loading checks that an
 * engine and a file exist, hands the file to the engine and, only on refusal, hashes it to tell a
 * damaged file from an engine failure. Transcribing runs one window at a time through a fresh
 * engine state, then filters the segments and shifts their times onto the media's timeline.
 */
#include "media/stt/whisper.hpp"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "media/stt/model.hpp"
#include "media/stt/sha256.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::media::stt {

namespace fs = std::filesystem;

std::string SttError::display() const {
  switch (kind_) {
    case Kind::Unavailable:
      return "speech-to-text is not available in this build";
    case Kind::NotDownloaded:
      return "the speech model has not been downloaded yet";
    case Kind::LoadFailed:
      return "the speech model could not be loaded: " + text_;
    case Kind::TranscribeFailed:
      return "transcription failed: " + text_;
  }
  return {};
}

std::uint32_t thread_count(std::uint32_t processors) {
  // With 6 processors this gives 3 threads, with 32 it gives 8. A count of 0, which
  // `hardware_concurrency` may return when it cannot tell, falls to the 2 below.
  if (processors >= 4) return std::min<std::uint32_t>(processors / 2, 8);
  return 2;
}

std::expected<std::shared_ptr<Transcriber>, SttError> load_model(std::string_view id, const LoadOptions& options) {
  return load_model(find_model(id), options);
}

std::expected<std::shared_ptr<Transcriber>, SttError> load_model(const SpeechModel& model, const LoadOptions& options) {
  if (!options.engine) return std::unexpected(SttError::unavailable());
  options.engine->route_logs();

  const fs::path path = model_path(model);
  // Asking for the size serves only as an existence check; the error code keeps a missing file
  // from throwing.
  std::error_code ec;
  (void)fs::file_size(path, ec);
  if (ec) return std::unexpected(SttError::not_downloaded());

  auto context = options.engine->load(path, ContextParams{});
  if (context) {
    const std::uint32_t processors = options.processors != 0 ? options.processors : std::thread::hardware_concurrency();
    return std::make_shared<SttModel>(std::move(*context), thread_count(processors));
  }

  // The engine refused the file: an intact file is the engine's problem, a damaged one goes.
  const auto digest = sha256_file(path);
  if (digest && *digest == model.sha256) return std::unexpected(SttError::load_failed(context.error()));
  fs::remove(path, ec);
  telemetry::warn(kLogTarget, "corrupt speech model removed", {{"model", std::string(model.id)}});
  return std::unexpected(SttError::not_downloaded());
}

std::expected<std::vector<Cue>, SttError> SttModel::transcribe(std::span<const float> samples,
                                                               std::int64_t window_start_ms) {
  // Less than one second of audio (under 16,000 samples) yields no cues and no error, without
  // waiting for the lock.
  if (samples.size() < kSampleRate) return std::vector<Cue>{};
  std::lock_guard one_window_at_a_time(mutex_);

  auto state = context_->init_state();
  if (!state) return std::unexpected(SttError::transcribe_failed(state.error()));

  FullParams params;
  params.threads = static_cast<int>(threads_);
  const int rc = (*state)->full(params, samples);
  if (rc != 0) return std::unexpected(SttError::transcribe_failed((*state)->error_text(rc)));

  std::vector<Cue> cues;
  const int n = (*state)->segment_count();
  for (int i = 0; i < n; ++i) {
    auto raw = (*state)->segment_text(i);
    if (!raw) continue;
    const std::string lossy = text::utf8_lossy(*raw);
    const std::string_view trimmed = text::trim(lossy);
    if (trimmed.empty()) continue;
    // Strictly greater, so a segment exactly at the threshold is kept.
    if ((*state)->segment_no_speech_probability(i) > kNoSpeechThreshold) continue;
    // Segment times count in units of 10 ms: a start of 150 in a window beginning at 30,000 ms
    // becomes 31,500 ms.
    cues.push_back(Cue{std::string(trimmed), window_start_ms + (*state)->segment_start(i) * 10,
                       window_start_ms + (*state)->segment_end(i) * 10});
  }
  return cues;
}

std::expected<std::vector<Cue>, SttError> transcribe(Transcriber& model, std::span<const float> samples,
                                                     std::int64_t window_start_ms) {
  return model.transcribe(samples, window_start_ms);
}

#ifndef TESSARINE_HAVE_WHISPER
// With this null engine as the default, `load_model` answers Unavailable.
std::shared_ptr<SpeechEngine> whisper_engine() { return nullptr; }
#endif

}  // namespace tess::media::stt
