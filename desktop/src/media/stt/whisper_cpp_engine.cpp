// The whisper.cpp backend of the speech engine; compiled only when the library is found at
// configure time.

#include <ggml.h>
#include <whisper.h>

#include <mutex>

#include "media/stt/engine.hpp"
#include "telemetry/log.hpp"

namespace tess::media::stt {

namespace {

constexpr std::string_view kEngineTarget = "tessarine_lib::media::stt::whisper";

// Called by whisper.cpp and ggml for their log output. Levels other than error and warning, info
// included, all become debug.
void forward_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  // Log texts can end in a line break, so "done\n" is logged as "done" and a text of only line
  // breaks is dropped.
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  const auto lvl = level == GGML_LOG_LEVEL_ERROR  ? telemetry::Level::Error
                   : level == GGML_LOG_LEVEL_WARN ? telemetry::Level::Warn
                                                  : telemetry::Level::Debug;
  telemetry::emit(lvl, kEngineTarget, line);
}

// Owns one `whisper_state` and shares the context it was made from. The destructor body frees the
// state before the members go, so the context is still there at that point, even if the
// `WhisperContext` was released earlier.
class WhisperState final : public EngineState {
 public:
  WhisperState(std::shared_ptr<whisper_context> ctx, whisper_state* state) : ctx_(std::move(ctx)), state_(state) {}
  ~WhisperState() override { whisper_free_state(state_); }

  int full(const FullParams& p, std::span<const float> samples) override {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = p.best_of;
    params.n_threads = p.threads;
    // Only the pointer is stored; it stays valid because `p` outlives the blocking call below.
    params.language = p.language.c_str();
    params.translate = p.translate;
    params.print_special = p.print_special;
    params.print_progress = p.print_progress;
    params.print_realtime = p.print_realtime;
    params.print_timestamps = p.print_timestamps;
    params.suppress_blank = p.suppress_blank;
    params.no_speech_thold = p.no_speech_threshold;
    // Zero means success; the segments then stay in `state_`, where the getters below read them
    // until the next run.
    return whisper_full_with_state(ctx_.get(), state_, params, samples.data(), static_cast<int>(samples.size()));
  }
  std::string error_text(int code) const override { return "whisper_full_with_state returned " + std::to_string(code); }
  int segment_count() const override { return whisper_full_n_segments_from_state(state_); }
  std::optional<std::string> segment_text(int i) const override {
    const char* text = whisper_full_get_segment_text_from_state(state_, i);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
  }
  // whisper.cpp counts segment times in units of 10 ms, and they are passed on unconverted.
  std::int64_t segment_start(int i) const override { return whisper_full_get_segment_t0_from_state(state_, i); }
  std::int64_t segment_end(int i) const override { return whisper_full_get_segment_t1_from_state(state_, i); }
  float segment_no_speech_probability(int i) const override {
    return whisper_full_get_segment_no_speech_prob_from_state(state_, i);
  }

 private:
  std::shared_ptr<whisper_context> ctx_;
  whisper_state* state_;
};

class WhisperContext final : public EngineContext {
 public:
  // Takes ownership: `whisper_free` runs when the last holder, context object or state, lets go.
  explicit WhisperContext(whisper_context* ctx) : ctx_(ctx, &whisper_free) {}
  std::expected<std::unique_ptr<EngineState>, std::string> init_state() override {
    whisper_state* state = whisper_init_state(ctx_.get());
    if (state == nullptr) return std::unexpected(std::string("whisper_init_state failed"));
    return std::make_unique<WhisperState>(ctx_, state);
  }

 private:
  std::shared_ptr<whisper_context> ctx_;
};

class WhisperEngine final : public SpeechEngine {
 public:
  void route_logs() override {
    // The log callbacks are global to the process, so they are installed once, however many loads
    // ask for it.
    static std::once_flag once;
    std::call_once(once, [] {
      whisper_log_set(&forward_log, nullptr);
      ggml_log_set(&forward_log, nullptr);
    });
  }
  std::expected<std::shared_ptr<EngineContext>, std::string> load(const std::filesystem::path& model_file,
                                                                  const ContextParams& p) override {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = p.use_gpu;
    params.gpu_device = p.gpu_device;
    params.flash_attn = p.flash_attn;
    params.dtw_token_timestamps = p.dtw_token_timestamps;
    params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
    const std::string path = model_file.string();
    // Loads the weights without a built-in state, so a transcription needs one from `init_state`,
    // and several states can share one context.
    whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.c_str(), params);
    if (ctx == nullptr) return std::unexpected("whisper.cpp could not load " + model_file.filename().string());
    return std::make_shared<WhisperContext>(ctx);
  }
};

}  // namespace

std::shared_ptr<SpeechEngine> whisper_engine() {
  // One engine for the whole process, built on the first call; C++ makes that initialisation
  // thread-safe.
  static const auto engine = std::make_shared<WhisperEngine>();
  return engine;
}

}  // namespace tess::media::stt
