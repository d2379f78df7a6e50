#include "media/pipeline/task.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <type_traits>
#include <utility>

#include "media/ads/filter.hpp"
#include "media/captions/language.hpp"
#include "media/captions/sidecar.hpp"
#include "media/captions/youtube.hpp"
#include "media/pipeline/persist.hpp"
#include "text/source_key.hpp"
#include "telemetry/log.hpp"
#include "text/url.hpp"

namespace tess::media::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNothingMadeOut = "Nothing could be made out from this audio.";

std::int64_t ms_between(MonotonicTime from, MonotonicTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool is_final(MediaPhase p) { return p == MediaPhase::Completed || p == MediaPhase::Unavailable; }

// A blocking job's outcome: its value, or the text of what it threw.
template <class R>
struct Outcome {
  std::optional<R> value;
  std::string panic;
};

class Run final : public CaptureTask, public std::enable_shared_from_this<Run> {
 public:
  Run(CaptureServices services, SlotHandle slot, MediaCaptureState state, text::MediaSource source, CaptureFlags flags)
      : s_(std::move(services)), slot_(std::move(slot)), state_(std::move(state)), source_(std::move(source)),
        flags_(std::move(flags)) {}

  void begin() {
    hop(runtime::Duration::zero(), [this] { start(); });
  }

  void abort() override {
    aborted_.store(true);
    std::shared_ptr<audio::AudioTap> tap;
    std::shared_ptr<media::ads::AdvertWatcher> watcher;
    {
      std::lock_guard lock(mutex_);
      pending_.cancel();
      tap = std::move(tap_);
      watcher = std::move(watcher_);
    }
    if (watcher_stop_) watcher_stop_->store(true);
    if (watcher) watcher->abort();
    if (tap) {
      tap->chunks().clear_waiter();
      tap->stop();
    }
  }

 private:
  // ---- plumbing

  void hop(runtime::Duration delay, std::function<void()> step) {
    if (aborted_.load()) return;
    auto self = shared_from_this();
    auto handle = s_.timer->after(delay, [self, step = std::move(step)] {
      if (!self->aborted_.load()) step();
    });
    std::lock_guard lock(mutex_);
    pending_ = handle;
  }

  // Runs `job` on the blocking pool and `then(outcome)` as the next step.
  template <class F, class Then>
  void blocking(F job, Then then) {
    using R = std::invoke_result_t<F&>;
    auto self = shared_from_this();
    auto run = [self, job = std::move(job), then = std::move(then)]() mutable {
      auto out = std::make_shared<Outcome<R>>();
      try {
        out->value.emplace(job());
      } catch (const std::exception& e) {
        out->panic = e.what();
      } catch (...) {
        out->panic = "unknown failure";
      }
      self->hop(runtime::Duration::zero(), [out, then]() mutable { then(std::move(*out)); });
    };
    if (s_.blocking) {
      s_.blocking(std::move(run));
    } else {
      run();
    }
  }

  MonotonicTime now() const { return slot_->now(); }
  bool stopping() const { return flags_.stop->load(); }

  void publish() { publish_state(*slot_, state_); }
  void publish_emit() {
    publish();
    emit_state(slot_->bus(), state_);
  }

  void unavailable(std::string reason, std::optional<MediaAction> action, bool clear_tier) {
    if (clear_tier) state_.tier.reset();
    state_.phase = MediaPhase::Unavailable;
    state_.reason = std::move(reason);
    state_.action = action;
    publish_emit();
  }

  // ---- captions

  void start() {
    state_.tier = CaptureTier::Captions;
    state_.phase = MediaPhase::Captions;
    publish_emit();

    const std::string language = s_.language ? s_.language() : media::captions::learner_language();
    std::optional<std::string> video_id;
    std::optional<std::filesystem::path> file;
    if (source_.source_uri) {
      video_id = text::youtube_video_id(*source_.source_uri);
      if (!video_id) file = media::captions::media_file_path(*source_.source_uri);
    }
    if (video_id) {
      auto fetch = s_.fetch_captions;
      auto http = slot_->http();
      blocking(
          [fetch, http, id = *video_id, language]() -> std::optional<std::vector<Cue>> {
            if (fetch) return fetch(id, language);
            if (!http) return std::nullopt;
            return media::captions::fetch_youtube(*http, id, language);
          },
          [this](Outcome<std::optional<std::vector<Cue>>> o) { caption_cues(o.value ? std::move(*o.value) : std::nullopt); });
    } else if (file) {
      blocking([path = *file, language] { return media::captions::find_sidecar(path, language); },
               [this](Outcome<std::optional<std::vector<Cue>>> o) {
                 caption_cues(o.value ? std::move(*o.value) : std::nullopt);
               });
    } else {
      caption_cues(std::nullopt);
    }
  }

  void caption_cues(std::optional<std::vector<Cue>> cues) {
    const std::size_t n = cues ? cues->size() : 0;
    telemetry::info(kLogTarget, "media capture: caption tier", {{"target", text::source_key(source_)}, {"cues", n}});
    if (n > 0) {
      persist_captions(std::move(*cues));
      return;
    }
    if (stopping()) return;
    model_gate();
  }

  void persist_captions(std::vector<Cue> cues) {
    auto chunks = media::chunk_cues(cues);
    if (chunks.empty()) {
      unavailable("The caption track carried no speech.", std::nullopt, false);
      presence();
      return;
    }
    blocking(
        [db = slot_->db(), material = state_.material_id, session = state_.session_id, chunks = std::move(chunks)] {
          return pipeline_persist(db, material, session, chunks);
        },
        [this](Outcome<Result<tess::media::pipeline::PersistOutcome>> o) {
          if (o.value && *o.value) {
            state_.chunks = (*o.value)->stored;
            state_.seconds_captured = static_cast<std::uint64_t>(std::max<std::int64_t>((*o.value)->max_end_s, 0));
            state_.phase = MediaPhase::Completed;
            publish_emit();
          } else {
            if (o.value) {
              telemetry::warn(kLogTarget, "failed to persist media transcript", {{"error", o.value->error().fmt()}});
            } else {
              telemetry::warn(kLogTarget, "media transcript task panicked", {{"error", o.panic}});
            }
            unavailable("Could not save the transcript.", std::nullopt, false);
          }
          presence();
        });
  }

  static Result<tess::media::pipeline::PersistOutcome> pipeline_persist(const database::Database& db, const std::string& material,
                                                                 const std::string& session,
                                                                 const std::vector<TranscriptChunk>& chunks) {
    return tess::media::pipeline::persist_transcript(db, material, session, chunks);
  }

  // Stores the transcript so far (only its closed chunks unless `final`), then `then`.
  void persist_progress(const std::vector<Cue>& cues, bool final, std::function<void()> then) {
    std::vector<TranscriptChunk> chunks = cues.empty() ? std::vector<TranscriptChunk>{} : chunks_to_store(cues, final);
    if (chunks.empty()) {
      publish_emit();
      then();
      return;
    }
    blocking(
        [db = slot_->db(), material = state_.material_id, session = state_.session_id, chunks = std::move(chunks)] {
          return pipeline_persist(db, material, session, chunks);
        },
        [this, then = std::move(then)](Outcome<Result<tess::media::pipeline::PersistOutcome>> o) {
          if (o.value && *o.value) {
            state_.chunks += (*o.value)->stored;
          } else if (o.value) {
            telemetry::warn(kLogTarget, "failed to persist transcript progress", {{"error", o.value->error().fmt()}});
          } else {
            telemetry::warn(kLogTarget, "transcript persist task panicked", {{"error", o.panic}});
          }
          publish_emit();
          then();
        });
  }

  // ---- speech model

  void model_gate() {
    // A build without the speech engine offers no way to listen along: nothing it could download
    // would make it work.
    if (!slot_->can_transcribe()) {
      unavailable(model_fault_reason(stt::SttError::unavailable()), std::nullopt, true);
      presence();
      return;
    }
    const config::Prefs prefs = s_.load_prefs ? s_.load_prefs() : config::Prefs::load();
    if (!prefs.media_transcribe) {
      unavailable("No captions published for this video. Tessarine can listen along and keep notes.",
                  MediaAction::EnableListening, true);
      presence();
      return;
    }
    auto loader = s_.load_model;
    blocking(
        [loader, id = prefs.media_stt_model]() -> std::expected<std::shared_ptr<stt::Transcriber>, stt::SttError> {
          if (loader) return loader(id);
          return stt::load_model(id);
        },
        [this](Outcome<std::expected<std::shared_ptr<stt::Transcriber>, stt::SttError>> o) {
          if (!o.value) {
            telemetry::warn(kLogTarget, "speech model load task panicked", {{"error", o.panic}});
            unavailable("The speech model could not be loaded.", std::nullopt, true);
            presence();
            return;
          }
          if (!*o.value) {
            const stt::SttError& e = o.value->error();
            telemetry::warn(kLogTarget, "could not load the speech model", {{"error", e.display()}});
            std::optional<MediaAction> action;
            if (e.kind() == stt::SttError::Kind::NotDownloaded) action = MediaAction::EnableListening;
            unavailable(model_fault_reason(e), action, true);
            presence();
            return;
          }
          engine_ = std::move(**o.value);
          choose_tier();
        });
  }

  void choose_tier() {
    if (source_.source_uri) {
      if (auto path = media::captions::media_file_path(*source_.source_uri)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*path, ec)) {
          file_tier(*path);
          return;
        }
      }
    }
    listen_tier();
  }

  // Transcribes one window on the blocking pool; never fails (an empty list instead).
  void transcribe_window(std::vector<float> samples, std::int64_t offset_ms, std::function<void(std::vector<Cue>)> then) {
    auto window = std::make_shared<std::vector<float>>(std::move(samples));
    blocking(
        [engine = engine_, window, offset_ms]() -> std::optional<std::vector<Cue>> {
          auto cues = stt::transcribe(*engine, *window, offset_ms);
          if (!cues) {
            telemetry::debug(kLogTarget, "transcription window failed", {{"error", cues.error().display()}});
            return std::nullopt;
          }
          return std::move(*cues);
        },
        [this, then = std::move(then)](Outcome<std::optional<std::vector<Cue>>> o) {
          if (!o.value) telemetry::warn(kLogTarget, "transcription task panicked", {{"error", o.panic}});
          if (!o.value || !*o.value) {
            ++failed_windows_;
            then({});
            return;
          }
          then(std::move(**o.value));
        });
  }

  // ---- file tier: the file is read and transcribed window by window, so memory stays flat

  void file_tier(const std::filesystem::path& path) {
    telemetry::info(kLogTarget, "media capture: decoding local file", {{"path", path.string()}});
    state_.tier = CaptureTier::File;
    state_.phase = MediaPhase::Transcribing;
    publish_emit();
    blocking(
        [path, stop = flags_.stop, opener = s_.open_source]()
            -> std::expected<std::shared_ptr<decode::AudioDecoder>, decode::DecodeError> {
          auto d = decode::open_file(path, stop, opener);
          if (!d) return std::unexpected(d.error());
          return std::shared_ptr<decode::AudioDecoder>(std::move(*d));
        },
        [this](Outcome<std::expected<std::shared_ptr<decode::AudioDecoder>, decode::DecodeError>> o) {
          if (!o.value) return file_unreadable(std::nullopt, o.panic);
          if (!*o.value) return file_unreadable(o.value->error(), {});
          decoder_ = std::move(**o.value);
          file_window(0);
        });
  }

  void file_unreadable(std::optional<decode::DecodeError> error, const std::string& panic) {
    if (error) {
      telemetry::debug(kLogTarget, "could not decode media file", {{"error", error->display()}});
    } else {
      telemetry::warn(kLogTarget, "decode task panicked", {{"error", panic}});
    }
    unavailable("This file's audio could not be read.", std::nullopt, false);
    presence();
  }

  void file_window(std::size_t n) {
    if (stopping()) return file_done();
    blocking([decoder = decoder_] { return decoder->read(kWindowSamples); },
             [this, n](Outcome<std::expected<std::vector<float>, decode::DecodeError>> o) {
               if (!o.value || !*o.value) {
                 if (n == 0) return file_unreadable(o.value ? std::optional(o.value->error()) : std::nullopt, o.panic);
                 // A file that breaks part-way keeps what was read before the break.
                 if (o.value) {
                   telemetry::debug(kLogTarget, "could not decode media file", {{"error", o.value->error().display()}});
                 } else {
                   telemetry::warn(kLogTarget, "decode task panicked", {{"error", o.panic}});
                 }
                 return file_done();
               }
               if ((*o.value)->empty()) return file_done();
               const auto offset = static_cast<std::int64_t>(n) * kWindowMs;
               transcribe_window(std::move(**o.value), offset, [this, n](std::vector<Cue> cues) {
                 transcript_.insert(transcript_.end(), cues.begin(), cues.end());
                 state_.seconds_captured = (static_cast<std::uint64_t>(n) * kWindowMs + kWindowMs) / 1'000;
                 if (++since_store_ == kStoreEveryWindows) {
                   since_store_ = 0;
                   persist_progress(transcript_, false, [this, n] { file_window(n + 1); });
                 } else {
                   publish_emit();
                   file_window(n + 1);
                 }
               });
             });
  }

  void file_done() {
    state_.seconds_captured = decoder_ ? decoder_->samples_out() / 16'000 : 0;
    decoder_.reset();
    persist_progress(transcript_, true, [this] {
      if (transcript_.empty() && !stopping()) {
        // Nothing came out of the file: say why, rather than "captured" with nothing in it. (A
        // transcript whose paragraphs were all stored before counts as captured.)
        telemetry::debug(kLogTarget, "media capture: nothing transcribed from the file",
                         {{"failed_windows", failed_windows_}});
        unavailable(failed_windows_ > 0 ? model_fault_reason(stt::SttError::transcribe_failed({}))
                                        : std::string(kNothingMadeOut),
                    std::nullopt, false);
      } else {
        state_.phase = MediaPhase::Completed;
        publish_emit();
      }
      presence();
    });
  }

  // ---- listen-along tier

  void listen_tier() {
    telemetry::info(kLogTarget, "media capture: listening along", {{"pid", source_.pid}, {"app", source_.app}});
    state_.tier = CaptureTier::Listen;
    state_.phase = MediaPhase::Listening;
    publish_emit();
    blocking(
        [starter = s_.start_tap, pid = source_.pid]()
            -> std::expected<std::shared_ptr<audio::AudioTap>, platform::audio::AudioCaptureError> {
          if (!starter) return std::unexpected(platform::audio::AudioCaptureError::not_available());
          return starter(pid);
        },
        [this](Outcome<std::expected<std::shared_ptr<audio::AudioTap>, platform::audio::AudioCaptureError>> o) {
          if (!o.value) {
            telemetry::warn(kLogTarget, "audio tap task panicked", {{"error", o.panic}});
            unavailable("The audio from this app could not be captured.", std::nullopt, false);
            presence();
            return;
          }
          if (!*o.value) {
            telemetry::debug(kLogTarget, "could not tap application audio", {{"error", o.value->error().display()}});
            FaultReason r = tap_fault_reason(o.value->error());
            unavailable(r.reason, r.action, false);
            presence();
            return;
          }
          listen_start(std::move(**o.value));
        });
  }

  void listen_start(std::shared_ptr<audio::AudioTap> tap) {
    {
      std::lock_guard lock(mutex_);
      tap_ = tap;
    }
    if (aborted_.load()) {  // an abort that came while the tap started
      tap->stop();
      return;
    }
    advert_ = std::make_shared<std::atomic<bool>>(false);
    watcher_stop_ = std::make_shared<std::atomic<bool>>(true);
    if (auto bare = advert_watch_switch(source_.source_uri)) {
      watcher_stop_->store(false);
      auto slot = slot_;
      auto w = media::ads::AdvertWatcher::start(*s_.timer, s_.blocking, s_.scan_player, source_.pid, *bare,
                                         media::ads::AdvertFlags{flags_.stop, watcher_stop_, advert_},
                                         [slot] { return slot->now(); });
      std::lock_guard lock(mutex_);
      watcher_ = std::move(w);
    }
    buffer_.reserve(kWindowSamples + audio::kChunkSamples);
    listen_started_ = last_audio_ = now();
    listen_turn();
  }

  std::shared_ptr<audio::AudioTap> tap() {
    std::lock_guard lock(mutex_);
    return tap_;
  }

  std::int64_t quiet_threshold() const { return heard_speech_ ? kQuietAfterSpeechMs : kQuietBeforeSpeechMs; }

  void listen_turn() {
    if (stopping()) return listen_close();
    if (ms_between(listen_started_, now()) > kListenCapMs) {
      telemetry::debug(kLogTarget, "watch-along hit the duration cap");
      return listen_close();
    }
    receive(now() + kReceiveWait);
  }

  // One chunk, or an empty one once `deadline` has passed without any.
  void receive(MonotonicTime deadline) {
    auto t = tap();
    if (!t) return;
    auto got = t->chunks().try_receive();
    if (got.chunk) return on_chunk(std::move(*got.chunk));
    if (got.closed) {
      telemetry::debug(kLogTarget, "watch-along: the audio tap closed", {{"seconds", state_.seconds_captured}});
      return listen_close();
    }
    const MonotonicTime at = now();
    if (at >= deadline) return on_chunk({});
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto self = shared_from_this();
    hop(std::chrono::duration_cast<runtime::Duration>(deadline - at), [this, once, t, deadline] {
      if (once->exchange(true)) return;
      t->chunks().clear_waiter();
      receive(deadline);
    });
    t->chunks().on_ready([self, once, deadline] {
      if (once->exchange(true)) return;
      {
        std::lock_guard lock(self->mutex_);
        self->pending_.cancel();
      }
      self->hop(runtime::Duration::zero(), [self, deadline] { self->receive(deadline); });
    });
  }

  void next_turn() {
    hop(runtime::Duration::zero(), [this] { listen_turn(); });
  }

  void on_chunk(audio::Chunk chunk) {
    const bool advert = advert_->load();
    if (advert != state_.advert) {
      state_.advert = advert;
      if (advert) {
        ++state_.adverts_skipped;
        buffer_.resize(buffer_.size() - std::min(buffer_.size(), kAdvertCutSamples));
        telemetry::info(kLogTarget, "watch-along: advert on the playhead, holding capture",
                  {{"breaks", state_.adverts_skipped}});
      } else {
        telemetry::info(kLogTarget, "watch-along: advert over, capture resumed");
      }
      publish_emit();
    }
    if (advert) {
      last_audio_ = now();
      return next_turn();
    }
    if (chunk.empty()) {
      const std::int64_t quiet_for = ms_between(last_audio_, now());
      if (quiet_for >= quiet_threshold()) {
        telemetry::debug(kLogTarget, "watch-along ended: the app stopped playing", {{"quiet_for", quiet_for}});
        return listen_close();
      }
      return next_turn();
    }
    last_audio_ = now();
    heard_any_audio_ = true;
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    if (buffer_.size() < kWindowSamples) return next_turn();

    std::vector<float> window(buffer_.begin(), buffer_.begin() + kWindowSamples);
    buffer_.erase(buffer_.begin(), buffer_.begin() + kWindowSamples);
    const AudioClass cls = classify_audio(window);
    if (cls == AudioClass::Speech) {
      transcribe_window(std::move(window), offset_ms_, [this, cls](std::vector<Cue> cues) {
        transcript_.insert(transcript_.end(), cues.begin(), cues.end());
        after_window(cls);
      });
    } else {
      after_window(cls);
    }
  }

  void after_window(AudioClass cls) {
    offset_ms_ += kWindowMs;
    state_.seconds_captured = static_cast<std::uint64_t>(offset_ms_ / 1'000);
    if (cls == AudioClass::Silence) {
      quiet_ms_ += kWindowMs;
    } else {
      quiet_ms_ = 0;
      if (cls == AudioClass::Speech) heard_speech_ = true;
    }
    if (quiet_ms_ >= quiet_threshold()) {
      telemetry::debug(kLogTarget, "watch-along ended on silence");
      return listen_close();
    }
    if (++since_store_ == kStoreEveryWindows) {
      since_store_ = 0;
      return persist_progress(media::ads::filter_transcript(transcript_), false, [this] { next_turn(); });
    }
    publish_emit();
    next_turn();
  }

  void listen_close() {
    if (buffer_.size() >= kTailMinSamples && classify_audio(buffer_) == AudioClass::Speech) {
      const auto samples = static_cast<std::int64_t>(buffer_.size());
      state_.seconds_captured = static_cast<std::uint64_t>((offset_ms_ + samples * 1'000 / 16'000) / 1'000);
      std::vector<float> tail = std::move(buffer_);
      buffer_.clear();
      transcribe_window(std::move(tail), offset_ms_, [this](std::vector<Cue> cues) {
        transcript_.insert(transcript_.end(), cues.begin(), cues.end());
        listen_release();
      });
      return;
    }
    listen_release();
  }

  void listen_release() {
    buffer_ = {};
    std::shared_ptr<audio::AudioTap> t;
    std::shared_ptr<media::ads::AdvertWatcher> w;
    {
      std::lock_guard lock(mutex_);
      t = std::move(tap_);
      w = std::move(watcher_);
    }
    if (t) {
      outcome_.fault = t->fault();
      t->chunks().clear_waiter();
    }
    watcher_stop_->store(true);
    if (w) w->abort();
    state_.advert = false;
    // Stopping joins the tap's thread: done on the blocking pool.
    blocking(
        [t] {
          if (t) t->stop();
          return true;
        },
        [this](Outcome<bool>) {
          persist_progress(media::ads::filter_transcript(transcript_), true, [this] { listen_finish(); });
        });
  }

  void listen_finish() {
    outcome_.heard_speech = heard_speech_;
    outcome_.heard_any_audio = heard_any_audio_;
    telemetry::info(kLogTarget, "watch-along finished",
              {{"seconds", state_.seconds_captured},
               {"cues", transcript_.size()},
               {"chunks", state_.chunks},
               {"adverts_skipped", state_.adverts_skipped},
               {"heard_speech", heard_speech_},
               {"heard_any_audio", heard_any_audio_},
               {"fault", outcome_.fault ? *outcome_.fault : std::string("none")}});
    if (state_.chunks > 0) {
      state_.phase = MediaPhase::Completed;
    } else {
      state_.phase = MediaPhase::Unavailable;
      state_.reason = listen_fault_reason(outcome_);
    }
    publish_emit();
    presence();
  }

  // ---- presence

  void presence() {
    if (stopping()) return;
    if (state_.chunks == 0) {
      if (!is_final(state_.phase)) {
        state_.phase = MediaPhase::Completed;
        publish_emit();
      }
      return presence_end();
    }
    if (state_.phase == MediaPhase::Unavailable) return presence_end();
    state_.phase = MediaPhase::Watching;
    publish_emit();
    watch_started_ = now();
    hop(kPresencePeriod, [this] { presence_check(); });
  }

  void presence_check() {
    if (stopping()) return;
    struct Seen {
      MonotonicTime last_seen;
      std::uint32_t pid;
    };
    std::optional<Seen> seen = slot_->with_lock([&](std::optional<ActiveCapture>& active) -> std::optional<Seen> {
      if (!active || active->state.session_id != state_.session_id) return std::nullopt;
      return Seen{active->last_seen, active->source.pid};
    });
    if (!seen) return;
    const MonotonicTime at = now();
    const std::int64_t unseen = ms_between(seen->last_seen, at);
    if (seen->pid > 0) {
      auto processes = s_.processes ? s_.processes : std::make_shared<platform::ProcProcessTable>();
      if (!processes->running(seen->pid)) {
        telemetry::info(kLogTarget, "watch-along: the player quit", {{"pid", seen->pid}, {"chunks", state_.chunks}});
        return presence_end();
      }
    }
    if (unseen > kRecentMs) {
      if (!s_.media_window) return presence_away(unseen, seen->pid);
      blocking([query = s_.media_window, pid = seen->pid] { return query(pid); },
               [this, unseen, pid = seen->pid](Outcome<WindowPresence> o) {
                 if (o.value && *o.value == WindowPresence::Closed) {
                   telemetry::info(kLogTarget, "watch-along: the media window closed", {{"pid", pid}, {"chunks", state_.chunks}});
                   return presence_end();
                 }
                 presence_away(unseen, pid);
               });
      return;
    }
    presence_cap(unseen);
  }

  void presence_away(std::int64_t unseen, std::uint32_t) {
    if (unseen > kAwayMs) return left(unseen);
    presence_cap(unseen);
  }

  void presence_cap(std::int64_t unseen) {
    if (ms_between(watch_started_, now()) > kWatchCapMs) return left(unseen);
    hop(kPresencePeriod, [this] { presence_check(); });
  }

  void left(std::int64_t unseen) {
    telemetry::info(kLogTarget, "watch-along: learner left the media",
              {{"away_secs", unseen / 1'000}, {"watched_secs", ms_between(watch_started_, now()) / 1'000},
               {"chunks", state_.chunks}});
    presence_end();
  }

  void presence_end() {
    // An unavailable capture stays so: its reason is what the card shows.
    if (state_.phase != MediaPhase::Unavailable) state_.phase = MediaPhase::Completed;
    publish();
    finish_session(slot_->bus(), slot_->db(), state_, *flags_.finished);
    slot_->with_lock([&](std::optional<ActiveCapture>& active) {
      if (active && active->state.session_id == state_.session_id) {
        active->state = state_;
        active->task.reset();
      }
    });
  }

  CaptureServices s_;
  SlotHandle slot_;
  MediaCaptureState state_;
  text::MediaSource source_;
  CaptureFlags flags_;
  std::atomic<bool> aborted_{false};

  std::mutex mutex_;  // guards pending_, tap_ and watcher_ against an abort from another thread
  runtime::TimerHandle pending_;
  std::shared_ptr<audio::AudioTap> tap_;
  std::shared_ptr<media::ads::AdvertWatcher> watcher_;

  std::shared_ptr<stt::Transcriber> engine_;
  std::shared_ptr<decode::AudioDecoder> decoder_;
  std::vector<Cue> transcript_;
  std::size_t since_store_ = 0;
  std::size_t failed_windows_ = 0;  // transcription windows that gave an error

  std::shared_ptr<std::atomic<bool>> advert_;
  std::shared_ptr<std::atomic<bool>> watcher_stop_;
  std::vector<float> buffer_;
  std::int64_t offset_ms_ = 0;
  std::int64_t quiet_ms_ = 0;
  bool heard_speech_ = false;
  bool heard_any_audio_ = false;
  MonotonicTime listen_started_{};
  MonotonicTime last_audio_{};
  ListenOutcome outcome_;

  MonotonicTime watch_started_{};
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

TaskLauncher capture_launcher(CaptureServices services) {
  return [services = std::move(services)](SlotHandle slot, MediaCaptureState state, text::MediaSource source,
                                          CaptureFlags flags) -> std::shared_ptr<CaptureTask> {
    if (services.timer == nullptr) return nullptr;
    auto run = std::make_shared<Run>(services, std::move(slot), std::move(state), std::move(source), std::move(flags));
    run->begin();
    return run;
  };
}

AudioClass classify_audio(std::span<const float> samples) {
  if (samples.empty()) return AudioClass::Silence;
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  const float mean = static_cast<float>(sum / static_cast<double>(samples.size()));
  if (std::sqrt(mean) < 0.004F) return AudioClass::Silence;
  if (samples.size() == 1) return AudioClass::Speech;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] >= 0.0F) != (samples[i] >= 0.0F)) ++crossings;
  const float rate = static_cast<float>(crossings) / static_cast<float>(samples.size() - 1);
  return rate > 0.35F ? AudioClass::Noise : AudioClass::Speech;
}

FaultReason tap_fault_reason(const platform::audio::AudioCaptureError& error) {
  using K = platform::audio::AudioCaptureError::Kind;
  switch (error.kind()) {
    case K::NotAvailable:
      return {"Listening along needs a PulseAudio or PipeWire sound server, and this desktop has none running.",
              std::nullopt};
    case K::PermissionDenied:
      return {"The sound server would not let Tessarine hear other apps. Allow it in your sound settings, then play "
              "the video again.",
              MediaAction::GrantScreenRecording};
    case K::NotPlaying:
      return {"This app isn't playing any audio.", std::nullopt};
    case K::Failed:
      break;
  }
  return {"The audio from this app could not be captured.", std::nullopt};
}

std::string listen_fault_reason(const ListenOutcome& o) {
  if (o.fault) {
    telemetry::warn(kLogTarget, "watch-along: the audio tap failed", {{"fault", *o.fault}});
    return "Tessarine lost the audio from this app before it could capture anything. Playing the video again should "
           "restart it.";
  }
  if (o.heard_any_audio && o.heard_speech) return std::string(kNothingMadeOut);
  if (o.heard_any_audio) return "No speech was playing, so there was nothing to capture.";
  return "No audio reached Tessarine from this app. Check it is playing and is not muted.";
}

std::string model_fault_reason(const stt::SttError& error) {
  using K = stt::SttError::Kind;
  switch (error.kind()) {
    case K::Unavailable:
      return "This build of Tessarine cannot transcribe audio.";
    case K::NotDownloaded:
      return "Turn on watch-along transcription in Settings to download the speech model.";
    case K::LoadFailed:
      return "The speech model could not be loaded. Re-downloading it in Settings should fix this.";
    case K::TranscribeFailed:
      break;
  }
  return "The audio could not be transcribed.";
}

std::optional<bool> advert_watch_switch(const std::optional<std::string>& source_uri) {
  if (!source_uri) return std::nullopt;
  std::string_view uri = *source_uri;
  if (!uri.starts_with("http://") && !uri.starts_with("https://")) return std::nullopt;
  auto parsed = text::parse_absolute_url(uri);
  if (!parsed) return false;
  std::string host = ascii_lower(parsed->host);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host == "youtu.be" || host == "youtube.com" || host == "m.youtube.com" || host == "music.youtube.com" ||
         host == "youtube-nocookie.com";
}

std::vector<TranscriptChunk> chunks_to_store(const std::vector<Cue>& cues, bool final) {
  auto chunks = media::chunk_cues(cues);
  if (!final && !chunks.empty()) chunks.pop_back();
  return chunks;
}

}  // namespace tess::media::pipeline
