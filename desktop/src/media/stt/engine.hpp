#pragma once
// The speech engine as speech-to-text uses it: the shape of the whisper.cpp calls (a context from
// a model file, a fresh decoding state per window, one full transcription, the per-segment
// readers), behind an interface. The whisper.cpp backend implements it when the library is part
// of the build; `ScriptedEngine` stands in for it in tests and answers whatever it is told.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tess::media::stt {

// Context parameters: CPU only, device 0, no flash attention, no token-level (DTW) timestamps.
struct ContextParams {
  bool use_gpu = false;
  int gpu_device = 0;
  bool flash_attn = false;
  bool dtw_token_timestamps = false;
};

// Full-transcription parameters over the library's greedy defaults.
struct FullParams {
  int best_of = 1;
  int threads = 1;
  std::string language = "en";
  bool translate = false;
  bool print_special = false;
  bool print_progress = false;
  bool print_realtime = false;
  bool print_timestamps = false;
  bool suppress_blank = true;
  float no_speech_threshold = 0.6F;
};

// One decoding state: the result of one full transcription and its segment readers.
class EngineState {
 public:
  virtual ~EngineState() = default;
  // The library's return code (0 on success).
  virtual int full(const FullParams& params, std::span<const float> samples) = 0;
  // The library's text for a failed `full`.
  virtual std::string error_text(int code) const = 0;
  virtual int segment_count() const = 0;
  // Raw segment text (not necessarily valid UTF-8); none when the library gives none.
  virtual std::optional<std::string> segment_text(int index) const = 0;
  // Segment times in units of 10 ms.
  virtual std::int64_t segment_start(int index) const = 0;
  virtual std::int64_t segment_end(int index) const = 0;
  virtual float segment_no_speech_probability(int index) const = 0;
};

// A loaded model; freed when the last holder lets go.
class EngineContext {
 public:
  virtual ~EngineContext() = default;
  virtual std::expected<std::unique_ptr<EngineState>, std::string> init_state() = 0;
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Routes the library's log output into the application log. Called before every load; an
  // engine installs its routing once per run and ignores later calls.
  virtual void route_logs() = 0;
  // The library's error text when it gives no context.
  virtual std::expected<std::shared_ptr<EngineContext>, std::string> load(const std::filesystem::path& model_file,
                                                                          const ContextParams& params) = 0;
};

// The whisper.cpp engine of this build, or none when the library was not found at configure time.
std::shared_ptr<SpeechEngine> whisper_engine();

// A scripted engine: loads succeed or fail as told, and every transcription answers the
// scripted segments (or return code). Records what it was asked.
class ScriptedEngine final : public SpeechEngine {
 public:
  struct Segment {
    std::optional<std::string> text;
    std::int64_t start = 0;  // units of 10 ms
    std::int64_t end = 0;
    float no_speech = 0.0F;
  };

  void route_logs() override;
  std::expected<std::shared_ptr<EngineContext>, std::string> load(const std::filesystem::path& model_file,
                                                                  const ContextParams& params) override;

  // Scripting (any thread).
  void fail_loads(std::optional<std::string> error);
  void fail_states(std::optional<std::string> error);
  void fail_full(int code, std::string text);  // code 0: succeed again
  void set_segments(std::vector<Segment> segments);
  // Called inside every `full` (for tests of serialised use).
  void on_full(std::function<void()> hook);

  // Observations.
  int log_routes() const;
  int loads() const;
  std::optional<ContextParams> last_context_params() const;
  std::optional<FullParams> last_full_params() const;
  std::vector<std::size_t> full_sample_counts() const;
  int states_alive() const;

 private:
  class Context;
  class State;
  mutable std::mutex mutex_;
  std::optional<std::string> load_error_;
  std::optional<std::string> state_error_;
  int full_code_ = 0;
  std::string full_text_;
  std::vector<Segment> segments_;
  std::function<void()> on_full_;
  int log_routes_ = 0;
  int loads_ = 0;
  std::optional<ContextParams> context_params_;
  std::optional<FullParams> full_params_;
  std::vector<std::size_t> sample_counts_;
  std::shared_ptr<int> live_states_ = std::make_shared<int>(0);
};

}  // namespace tess::media::stt
