#include "platform/audio/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "telemetry/log.hpp"

namespace tess::platform::audio {

namespace {

constexpr std::string_view kTarget = "tessarine_lib::platform::audio::pulse";
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A stream whose last audio is older than this no longer holds the mix back.
constexpr auto kIdleStream = std::chrono::milliseconds(300);

using Clock = std::chrono::steady_clock;

pa_sample_spec spec_of(const CaptureFormat& f) {
  pa_sample_spec s{};
  s.format = f.sample == SampleKind::F32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
  s.rate = f.rate;
  s.channels = static_cast<std::uint8_t>(f.channels);
  return s;
}

class PulseStream final : public ProcessAudioStream {
 public:
  PulseStream(std::uint32_t pid, std::shared_ptr<platform::ProcessTable> processes)
      : pid_(pid), processes_(std::move(processes)) {}

  ~PulseStream() override {
    if (mainloop_ == nullptr) return;
    pa_threaded_mainloop_lock(mainloop_);
    cancel_deadline();
    for (auto& [index, tap] : taps_) release(tap.stream);
    taps_.clear();
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
  }

  CaptureFormat format() const override { return format_; }

  std::expected<void, AudioCaptureError> start() {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) return std::unexpected(AudioCaptureError::failed("could not create the audio main loop"));
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Tessarine");
    if (context_ == nullptr) return std::unexpected(AudioCaptureError::failed("could not create an audio context"));
    pa_context_set_state_callback(context_, &PulseStream::on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(connect_error(pa_context_errno(context_)));
    // The whole set-up answers within the connection limit, whatever the server does: a server
    // that accepts the connection and then never answers would otherwise hold the start for
    // libpulse's own, much longer time-out.
    deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(connect_timeout_.count()) * 1000,
                                      &PulseStream::on_deadline, this);
    if (pa_threaded_mainloop_start(mainloop_) < 0)
      return std::unexpected(AudioCaptureError::failed("could not start the audio main loop"));

    pa_threaded_mainloop_lock(mainloop_);
    auto give_up = [this](AudioCaptureError error) {
      cancel_deadline();
      pa_threaded_mainloop_unlock(mainloop_);
      return std::unexpected(std::move(error));
    };
    for (;;) {
      const auto st = pa_context_get_state(context_);
      if (st == PA_CONTEXT_READY) break;
      if (timed_out_) return give_up(AudioCaptureError::failed(timeout_text()));
      if (!PA_CONTEXT_IS_GOOD(st)) return give_up(connect_error(pa_context_errno(context_)));
      pa_threaded_mainloop_wait(mainloop_);
    }

    // New playback streams join as they appear: a player that is paused has none yet, and one
    // that starts a stream while the list below is read must not be missed.
    pa_context_set_subscribe_callback(context_, &PulseStream::on_event, this);
    if (!wait_op(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, &PulseStream::on_done, this)))
      return give_up(set_up_error());

    // The player's playback streams.
    listing_.clear();
    if (!wait_op(pa_context_get_sink_input_info_list(context_, &PulseStream::on_list_entry, this)))
      return give_up(set_up_error());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mine;  // sink input, sink
    for (const auto& [index, entry] : listing_)
      if (belongs(entry.pid)) mine.emplace_back(index, entry.sink);
    if (mine.empty()) {
      // Nothing plays yet (a paused player): the tap waits for the player's first stream, which
      // joins in the first capture format; the capture task decides how long to wait for sound.
      telemetry::debug(kTarget, "waiting for the player's playback stream", {{"pid", pid_}});
      set_up_ = true;
      cancel_deadline();
      pa_threaded_mainloop_unlock(mainloop_);
      return {};
    }

    // The first format the server accepts for the first stream serves them all.
    std::string last_error;
    bool chosen = false;
    for (std::size_t row = 0; row < CAPTURE_FORMATS.size() && !chosen && !timed_out_; ++row) {
      format_ = CAPTURE_FORMATS[row];
      auto s = connect(mine[0].first, mine[0].second, true);
      if (!s) {
        last_error = s.error();
        telemetry::debug(kTarget, "process loopback refused a capture format",
                   {{"error", last_error}, {"code", 0}, {"rate", format_.rate}, {"channels", format_.channels},
                    {"sample", sample_kind_name(format_.sample)}});
        continue;
      }
      chosen = true;
      if (row > 0) {
        telemetry::info(kTarget, "process loopback fell back to a later capture format",
                  {{"rate", format_.rate}, {"channels", format_.channels}, {"sample", sample_kind_name(format_.sample)}});
      }
    }
    if (timed_out_) return give_up(AudioCaptureError::failed(timeout_text()));
    if (!chosen) return give_up(AudioCaptureError::failed(last_error));
    for (std::size_t i = 1; i < mine.size() && !timed_out_; ++i) (void)connect(mine[i].first, mine[i].second, true);
    if (timed_out_) return give_up(AudioCaptureError::failed(timeout_text()));

    set_up_ = true;
    cancel_deadline();
    pa_threaded_mainloop_unlock(mainloop_);
    return {};
  }

  AudioRead read(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (failure_) return AudioRead::failed(*failure_);
      if (auto mixed = mix(); !mixed.empty()) return AudioRead::audio(std::move(mixed));
      if (live_ == 0 && !processes_->running(pid_)) return AudioRead::ended();
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
        if (auto mixed = mix(); !mixed.empty()) return AudioRead::audio(std::move(mixed));
        return AudioRead::nothing();
      }
    }
  }

 private:
  struct Entry {
    std::uint32_t pid = 0;
    std::uint32_t sink = 0;
  };
  struct Tap {
    pa_stream* stream = nullptr;
    PulseStream* owner = nullptr;
    std::uint32_t sink_input = 0;
  };
  struct Buffer {  // guarded by mutex_
    std::deque<float> samples;
    Clock::time_point last_data{};
  };

  bool belongs(std::uint32_t stream_pid) { return platform::descends_from(*processes_, stream_pid, pid_); }

  // Waits (mainloop locked) for an operation to finish; false when it could not be sent, or the
  // set-up's deadline passed first (the operation is then cancelled).
  bool wait_op(pa_operation* op) {
    if (op == nullptr) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !timed_out_) pa_threaded_mainloop_wait(mainloop_);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  // The error of a set-up step that did not complete.
  AudioCaptureError set_up_error() {
    if (timed_out_) return AudioCaptureError::failed(timeout_text());
    return AudioCaptureError::failed(pa_strerror(pa_context_errno(context_)));
  }

  std::string timeout_text() const {
    return "the audio server did not answer within " + std::to_string(connect_timeout_.count() / 1000) + " s";
  }

  // A refused connection is told apart from one that failed: the learner can grant access.
  static AudioCaptureError connect_error(int code) {
    if (code == PA_ERR_ACCESS) return AudioCaptureError::permission_denied();
    return AudioCaptureError::failed(std::string("could not reach the audio server: ") + pa_strerror(code));
  }

  // Wakes a waiting `wait_op` when an operation without a result of its own completes.
  static void on_done(pa_context*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->mainloop_, 0);
  }

  static void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    me->timed_out_ = true;
    pa_threaded_mainloop_signal(me->mainloop_, 0);
  }

  // Frees the set-up's deadline (mainloop locked, or not yet running).
  void cancel_deadline() {
    if (deadline_ == nullptr) return;
    pa_threaded_mainloop_get_api(mainloop_)->time_free(deadline_);
    deadline_ = nullptr;
  }

  static void on_context_state(pa_context* c, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    const auto st = pa_context_get_state(c);
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
      std::lock_guard lock(me->mutex_);
      if (!me->failure_) me->failure_ = std::string("the audio server connection ended: ") + pa_strerror(pa_context_errno(c));
      me->cv_.notify_all();
    }
    pa_threaded_mainloop_signal(me->mainloop_, 0);
  }

  static std::uint32_t stream_pid(const pa_sink_input_info* info) {
    const char* text = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    return (end == text || v > 0xFFFFFFFFUL) ? 0 : static_cast<std::uint32_t>(v);
  }

  static void on_list_entry(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (eol == 0 && info != nullptr) me->listing_[info->index] = Entry{stream_pid(info), info->sink};
    pa_threaded_mainloop_signal(me->mainloop_, 0);
  }

  static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) me->monitor_ = info->monitor_source_name;
    pa_threaded_mainloop_signal(me->mainloop_, 0);
  }

  static void on_stream_state(pa_stream* s, void* userdata) {
    auto* tap = static_cast<Tap*>(userdata);
    PulseStream* me = tap->owner;
    const auto st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED && me->set_up_) {
      // A monitor stream ends when its sink input goes; only a stream whose input still exists failed.
      if (pa_operation* op =
              pa_context_get_sink_input_info(me->context_, tap->sink_input, &PulseStream::on_failed_check, me))
        pa_operation_unref(op);
      me->pending_check_[tap->sink_input] = pa_strerror(pa_context_errno(me->context_));
    }
    pa_threaded_mainloop_signal(me->mainloop_, 0);
  }

  static void on_failed_check(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (eol == 0 && info != nullptr) {
      auto it = me->pending_check_.find(info->index);
      if (it != me->pending_check_.end()) {
        std::lock_guard lock(me->mutex_);
        me->failure_ = "the monitor stream failed: " + it->second;
        me->cv_.notify_all();
        me->pending_check_.erase(it);
      }
      return;
    }
    // End of the answer without the input: it is gone.
    for (auto& [index, text] : me->pending_check_) me->drop(index);
    me->pending_check_.clear();
  }

  static void on_read(pa_stream* s, std::size_t, void* userdata) {
    auto* tap = static_cast<Tap*>(userdata);
    PulseStream* me = tap->owner;
    const std::size_t bytes_per_sample = me->format_.sample == SampleKind::F32 ? 4 : 2;
    for (;;) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      const std::size_t count = n / bytes_per_sample;
      std::lock_guard lock(me->mutex_);
      Buffer& b = me->buffers_[tap->sink_input];
      if (data == nullptr) {
        b.samples.insert(b.samples.end(), count, 0.0F);  // a hole: silence
      } else if (bytes_per_sample == 4) {
        const auto* f = static_cast<const float*>(data);
        b.samples.insert(b.samples.end(), f, f + count);
      } else {
        const auto* v = static_cast<const std::int16_t*>(data);
        for (std::size_t i = 0; i < count; ++i) b.samples.push_back(static_cast<float>(v[i]) * 3.0517578125e-05F);
      }
      b.last_data = Clock::now();
      pa_stream_drop(s);
      me->cv_.notify_all();
    }
  }

  static void on_event(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      me->drop(index);
    } else if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
      if (pa_operation* op = pa_context_get_sink_input_info(c, index, &PulseStream::on_new_input, me))
        pa_operation_unref(op);
    }
  }

  static void on_new_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (eol != 0 || info == nullptr) return;
    if (me->taps_.contains(info->index) || !me->belongs(stream_pid(info))) return;
    // The sink's monitor is asked for without waiting (we are on the main loop's thread).
    me->join_later_[info->index] = info->sink;
    if (pa_operation* op = pa_context_get_sink_info_by_index(me->context_, info->sink, &PulseStream::on_join_sink, me))
      pa_operation_unref(op);
  }

  static void on_join_sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr) return;
    for (auto it = me->join_later_.begin(); it != me->join_later_.end();) {
      if (it->second == info->index) {
        (void)me->open_stream(it->first, info->monitor_source_name);
        it = me->join_later_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void drop(std::uint32_t sink_input) {
    auto it = taps_.find(sink_input);
    if (it == taps_.end()) return;
    release(it->second.stream);
    taps_.erase(it);
    std::lock_guard lock(mutex_);
    buffers_.erase(sink_input);
    live_ = taps_.size();
    cv_.notify_all();
  }

  static void release(pa_stream* s) {
    if (s == nullptr) return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }

  // Records one sink input through its sink's monitor (mainloop locked). `wait`: until the
  // stream is ready or failed (start-up only).
  std::expected<void, std::string> connect(std::uint32_t sink_input, std::uint32_t sink, bool wait) {
    monitor_.clear();
    if (!wait_op(pa_context_get_sink_info_by_index(context_, sink, &PulseStream::on_sink_info, this)) ||
        monitor_.empty())
      return std::unexpected("the sink of the stream has no monitor");
    return open_stream(sink_input, monitor_, wait);
  }

  std::expected<void, std::string> open_stream(std::uint32_t sink_input, const std::string& monitor, bool wait = false) {
    if (taps_.contains(sink_input)) return {};  // seen both in the listing and as a new stream
    const pa_sample_spec spec = spec_of(format_);
    pa_stream* s = pa_stream_new(context_, "Tessarine listening along", &spec, nullptr);
    if (s == nullptr) return std::unexpected(std::string(pa_strerror(pa_context_errno(context_))));
    if (pa_stream_set_monitor_stream(s, sink_input) < 0) {
      pa_stream_unref(s);
      return std::unexpected(std::string(pa_strerror(pa_context_errno(context_))));
    }
    auto& tap = taps_[sink_input];
    tap = Tap{s, this, sink_input};
    pa_stream_set_state_callback(s, &PulseStream::on_stream_state, &tap);
    pa_stream_set_read_callback(s, &PulseStream::on_read, &tap);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(100'000, &spec));
    if (pa_stream_connect_record(s, monitor.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY)) < 0) {
      std::string text = pa_strerror(pa_context_errno(context_));
      release(s);
      taps_.erase(sink_input);
      return std::unexpected(text);
    }
    if (wait) {
      for (;;) {
        const auto st = pa_stream_get_state(s);
        if (st == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(st) || timed_out_) {
          std::string text = timed_out_ ? timeout_text() : pa_strerror(pa_context_errno(context_));
          release(s);
          taps_.erase(sink_input);
          return std::unexpected(text);
        }
        pa_threaded_mainloop_wait(mainloop_);
      }
    }
    std::lock_guard lock(mutex_);
    live_ = taps_.size();
    return {};
  }

  // The frames every recently active stream has delivered, summed (mutex_ held).
  std::vector<float> mix() {
    const std::size_t ch = std::max<std::size_t>(format_.channels, 1);
    const auto now = Clock::now();
    std::size_t frames = SIZE_MAX;
    std::size_t active = 0;
    for (auto& [index, b] : buffers_) {
      if (b.samples.empty() && now - b.last_data > kIdleStream) continue;
      ++active;
      frames = std::min(frames, b.samples.size() / ch);
    }
    if (active == 0 || frames == 0 || frames == SIZE_MAX) {
      // A stream that went quiet no longer holds the others back.
      return {};
    }
    std::vector<float> out(frames * ch, 0.0F);
    for (auto& [index, b] : buffers_) {
      if (b.samples.size() / ch < frames) continue;
      for (std::size_t i = 0; i < out.size(); ++i) out[i] += b.samples[i];
      b.samples.erase(b.samples.begin(), b.samples.begin() + static_cast<std::ptrdiff_t>(out.size()));
    }
    return out;
  }

  std::uint32_t pid_;
  std::shared_ptr<platform::ProcessTable> processes_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  CaptureFormat format_ = CAPTURE_FORMATS[0];
  std::chrono::milliseconds connect_timeout_ = kConnectTimeout;
  pa_time_event* deadline_ = nullptr;
  bool timed_out_ = false;  // the set-up's deadline passed
  bool set_up_ = false;     // start() succeeded: later stream failures are the capture's faults

  // Main loop's lock.
  std::map<std::uint32_t, Entry> listing_;
  std::map<std::uint32_t, Tap> taps_;
  std::map<std::uint32_t, std::uint32_t> join_later_;  // sink input -> sink
  std::map<std::uint32_t, std::string> pending_check_;
  std::string monitor_;

  // mutex_.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint32_t, Buffer> buffers_;
  std::size_t live_ = 0;
  std::optional<std::string> failure_;
};

class PulseProcessAudio final : public ProcessAudio {
 public:
  explicit PulseProcessAudio(std::shared_ptr<platform::ProcessTable> processes) : processes_(std::move(processes)) {}
  std::expected<std::unique_ptr<ProcessAudioStream>, AudioCaptureError> open(std::uint32_t pid) override {
    auto stream = std::make_unique<PulseStream>(pid, processes_);
    if (auto started = stream->start(); !started) return std::unexpected(started.error());
    return stream;
  }

 private:
  std::shared_ptr<platform::ProcessTable> processes_;
};

}  // namespace

std::shared_ptr<ProcessAudio> pulse_process_audio(std::shared_ptr<platform::ProcessTable> processes) {
  if (!processes) processes = std::make_shared<platform::ProcProcessTable>();
  return std::make_shared<PulseProcessAudio>(std::move(processes));
}

}  // namespace tess::platform::audio
