/*
 * Implements a speech engine that runs no model: it answers with the results and failures set
 * beforehand and records how it was called. Loading yields a context, the context yields states,
 * and a state's run copies the scripted outcome out of the engine for the segment queries that
 * follow. Settings, counters and recorded arguments live in the engine under one mutex. Contexts
 * and states hold plain references to the engine, so it must outlive them.
 */
#include "media/stt/engine.hpp"

namespace tess::media::stt {

// Counts itself in the shared live counter from construction to destruction, both under the
// engine's mutex, so `states_alive` shows whether callers have released their states.
class ScriptedEngine::State final : public EngineState {
 public:
  State(ScriptedEngine& engine, std::shared_ptr<int> live) : engine_(engine), live_(std::move(live)) {
    std::lock_guard lock(engine_.mutex_);
    ++*live_;
  }
  ~State() override {
    std::lock_guard lock(engine_.mutex_);
    --*live_;
  }

  int full(const FullParams& params, std::span<const float> samples) override {
    // The hook is copied under the lock but called after its release, so it can use the engine's
    // own setters and getters without blocking on the mutex.
    std::function<void()> hook;
    {
      std::lock_guard lock(engine_.mutex_);
      engine_.full_params_ = params;
      engine_.sample_counts_.push_back(samples.size());
      hook = engine_.on_full_;
      // Copied before the hook runs, so a script change made by the hook takes effect only at the
      // next run.
      segments_ = engine_.segments_;
      code_ = engine_.full_code_;
      text_ = engine_.full_text_;
    }
    if (hook) hook();
    // A failing run leaves no segments, even if some were scripted.
    if (code_ != 0) segments_.clear();
    return code_;
  }
  std::string error_text(int) const override { return text_; }
  int segment_count() const override { return static_cast<int>(segments_.size()); }
  std::optional<std::string> segment_text(int i) const override { return segments_.at(i).text; }
  std::int64_t segment_start(int i) const override { return segments_.at(i).start; }
  std::int64_t segment_end(int i) const override { return segments_.at(i).end; }
  float segment_no_speech_probability(int i) const override { return segments_.at(i).no_speech; }

 private:
  ScriptedEngine& engine_;
  std::shared_ptr<int> live_;
  std::vector<Segment> segments_;
  int code_ = 0;
  std::string text_;
};

class ScriptedEngine::Context final : public EngineContext {
 public:
  explicit Context(ScriptedEngine& engine) : engine_(engine) {}
  std::expected<std::unique_ptr<EngineState>, std::string> init_state() override {
    // The lock covers only the reads, since the `State` constructor takes the same mutex again.
    std::shared_ptr<int> live;
    {
      std::lock_guard lock(engine_.mutex_);
      if (engine_.state_error_) return std::unexpected(*engine_.state_error_);
      live = engine_.live_states_;
    }
    return std::make_unique<State>(engine_, std::move(live));
  }

 private:
  ScriptedEngine& engine_;
};

void ScriptedEngine::route_logs() {
  std::lock_guard lock(mutex_);
  ++log_routes_;
}

std::expected<std::shared_ptr<EngineContext>, std::string> ScriptedEngine::load(const std::filesystem::path&,
                                                                                const ContextParams& params) {
  std::lock_guard lock(mutex_);
  // Counted and recorded before the scripted error is looked at, so refused loads show up too.
  ++loads_;
  context_params_ = params;
  if (load_error_) return std::unexpected(*load_error_);
  return std::make_shared<Context>(*this);
}

void ScriptedEngine::fail_loads(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  load_error_ = std::move(error);
}
void ScriptedEngine::fail_states(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  state_error_ = std::move(error);
}
void ScriptedEngine::fail_full(int code, std::string text) {
  std::lock_guard lock(mutex_);
  full_code_ = code;
  full_text_ = std::move(text);
}
void ScriptedEngine::set_segments(std::vector<Segment> segments) {
  std::lock_guard lock(mutex_);
  segments_ = std::move(segments);
}
void ScriptedEngine::on_full(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_full_ = std::move(hook);
}
int ScriptedEngine::log_routes() const {
  std::lock_guard lock(mutex_);
  return log_routes_;
}
int ScriptedEngine::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}
std::optional<ContextParams> ScriptedEngine::last_context_params() const {
  std::lock_guard lock(mutex_);
  return context_params_;
}
std::optional<FullParams> ScriptedEngine::last_full_params() const {
  std::lock_guard lock(mutex_);
  return full_params_;
}
std::vector<std::size_t> ScriptedEngine::full_sample_counts() const {
  std::lock_guard lock(mutex_);
  return sample_counts_;
}
int ScriptedEngine::states_alive() const {
  std::lock_guard lock(mutex_);
  return *live_states_;
}

}  // namespace tess::media::stt
