/*
 * Lets a test write a capture as a timeline. SetUp fills the services with lambdas that read the
 * fixture's members when called, so a test changes the outcome by setting a member such as
 * tap_error_ or advert_. start() then builds the slot and starts the capture, and run_for() moves
 * the clock, which delivers fed chunks and lets timeouts expire. Services are to be adjusted
 * before start(), and a test that starts several captures stops each one before the next.
 */
#pragma once
// A capture slot running real capture tasks in virtual time: a manual timer drives the task, its
// watchers and the listen-along loop; the store is real; the tap, the file reader, the speech
// engine, the player's process and its window tree are scripted.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/session_ended.hpp"
#include "media/audio/tap.hpp"
#include "media/pipeline/control.hpp"
#include "media/pipeline/task.hpp"
#include "media/stt/engine.hpp"
#include "media/stt/whisper.hpp"
#include "runtime/runtime.hpp"
#include "support/store_fixture.hpp"

namespace tess::test_support {

namespace pipeline = media::pipeline;

// A 440 Hz tone: a "speech" chunk to the classifier.
inline media::audio::Chunk tone_chunk(float amplitude = 0.3F, std::size_t n = media::audio::kChunkSamples);
inline media::audio::Chunk make_tone(float amplitude, std::size_t n) {
  media::audio::Chunk c(n);
  // Sampled at 16,000 per second, so one wave of the tone takes about 36 samples. At the default
  // amplitude it peaks near 0.3 at sample 9.
  for (std::size_t i = 0; i < n; ++i) c[i] = amplitude * std::sin(2.0F * 3.14159265F * 440.0F * static_cast<float>(i) / 16000.0F);
  return c;
}
inline media::audio::Chunk tone_chunk(float amplitude, std::size_t n) {
  // The default chunk is computed once and copied after that, because long captures ask for it
  // more than 21,000 times. Comparing floats with == works here since the default argument and
  // this test use the same literal.
  if (amplitude == 0.3F && n == media::audio::kChunkSamples) {
    static const media::audio::Chunk cached = make_tone(amplitude, n);
    return cached;
  }
  return make_tone(amplitude, n);
}
inline media::audio::Chunk silent_chunk() { return media::audio::Chunk(media::audio::kChunkSamples, 0.0F); }

// Deterministic prose for window n: distinct words per window, sentences ending in full stops.
inline std::string window_prose(std::size_t n) {
  static const char* words[] = {"river", "carbon", "theorem", "market", "protein", "planet", "poem", "engine",
                                "city",  "vector", "gene",    "empire", "signal",  "atom",   "song", "ledger",
                                "tide",  "prism",  "lens",    "forest", "crystal", "orbit",  "myth", "harbor"};
  std::string out;
  // The text depends on n alone: the same n gives the same prose again, which lets tests check
  // that repeated material is not stored twice.
  std::uint64_t x = n * 2654435761ULL + 12345;
  for (int s = 0; s < 4; ++s) {
    out += "Part " + std::to_string(n) + " sentence " + std::to_string(s);
    for (int w = 0; w < 9; ++w) {
      // A linear congruential step; the unsigned overflow is defined and part of the sequence. The
      // word is taken from the high bits because the low bits of such a generator repeat after a
      // short period. The 24 below must match the number of words.
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      out += " ";
      out += words[(x >> 33) % 24];
    }
    out += ". ";
  }
  // Removes the space after the last full stop.
  out.pop_back();
  return out;
}

class CaptureHarness : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    engine_ = std::make_shared<media::stt::ScriptedEngine>();
    script_window(0);
    // Each transcription moves the script on, so successive windows get different prose and are
    // not taken for repeats.
    engine_->on_full([this] { script_window(++windows_); });

    services_.timer = &timer_;
    services_.start_tap = [this](std::uint32_t pid) -> std::expected<std::shared_ptr<media::audio::AudioTap>, media::audio::AudioCaptureError> {
      // Noted before the error is returned, so failed attempts count too and an empty list means
      // that listening was never tried.
      tap_pids_.push_back(pid);
      if (tap_error_) return std::unexpected(*tap_error_);
      return tap_;
    };
    services_.load_model = [this](const std::string&) -> std::expected<std::shared_ptr<media::stt::Transcriber>, media::stt::SttError> {
      if (model_error_) return std::unexpected(*model_error_);
      // The path passed in is ignored; the scripted engine supplies the model.
      auto ctx = engine_->load("model.bin", {});
      return std::make_shared<media::stt::SttModel>(*ctx, 2);
    };
    services_.load_prefs = [this] {
      config::Prefs p;
      p.media_transcribe = transcribe_;
      return p;
    };
    services_.processes = processes_;
    // The sources below use pid 42 unless told otherwise, so by default their player is alive.
    processes_->set_running(42, true);
    services_.scan_player = [this](std::uint32_t, bool bare) {
      bare_switches_.push_back(bare);
      return advert_ ? media::ads::ScanResult::Advert : media::ads::ScanResult::NoAdvert;
    };
    services_.fetch_captions = [this](std::string_view, std::string_view) { return captions_; };
    services_.language = [] { return std::string("en"); };
  }

  void TearDown() override {
    // Ends a capture the test left running while the timer, the bus and the services still exist.
    // The slot is null if the test never called start().
    if (slot_) media::pipeline::stop_capture(*slot_, false);
  }

  void script_window(std::size_t n) {
    engine_->set_segments({{window_prose(n), 0, 2900, 0.0F}});
  }

  // Creates the slot (after the test adjusted the services) and starts capturing `source`.
  void start(text::MediaSource source) {
    media::pipeline::MediaCaptureSlot::Options o;
    o.launch = media::pipeline::capture_launcher(services_);
    // The slot reads the same virtual clock as the tasks, so time away from the media passes only
    // in run_for().
    o.now = [this] { return media::pipeline::MonotonicTime{} + timer_.now(); };
    // Copied here, unlike the members the service lambdas read later, so a change after start()
    // has no effect.
    o.can_transcribe = can_transcribe_;
    slot_ = media::pipeline::MediaCaptureSlot::create(bus_, db(), std::move(o));
    media::pipeline::start_capture(*slot_, source);
  }

  // Pushes `count` chunks from `make(i)` one every 0.5 s, the first 0.5 s from now.
  void feed(std::size_t count, std::function<media::audio::Chunk(std::size_t)> make) {
    feed_next(0, count, std::make_shared<std::function<media::audio::Chunk(std::size_t)>>(std::move(make)));
  }
  // Each callback pushes one chunk and then schedules the next, so one entry is pending at a time.
  // With a count of 3 the pushes come at 0.5, 1.0 and 1.5 s; with 0 nothing is scheduled.
  void feed_next(std::size_t i, std::size_t count, std::shared_ptr<std::function<media::audio::Chunk(std::size_t)>> make) {
    if (i >= count) return;
    timer_.after(std::chrono::milliseconds(500), [this, i, count, make] {
      // The tap is looked up at the moment of the push, so chunks go to whichever tap the fixture
      // holds by then.
      tap_->push((*make)(i));
      feed_next(i + 1, count, make);
    });
  }

  void run_for(std::chrono::milliseconds span) { timer_.advance(span); }

  // Throws if the slot is empty, so it cannot be used after a stop that does not keep the capture.
  media::MediaCaptureState state() { return slot_->state().value(); }
  std::vector<json::Json> emitted() const {
    std::vector<json::Json> out;
    for (const auto& e : bus_.named(media::EVENT_CAPTURE_STATE)) out.push_back(e.json());
    return out;
  }
  std::size_t recall_offers() const { return bus_.named(events::kSessionEndedEvent).size(); }
  std::int64_t paragraphs(const std::string& session) {
    return scalar("SELECT COUNT(*) FROM paragraph_snapshots WHERE session_id = '" + session + "'");
  }
  // False for an empty slot and also for a finished capture that is still kept, since that one has
  // no task.
  bool running() {
    return slot_->with_lock([](std::optional<media::pipeline::ActiveCapture>& a) { return a && a->task != nullptr; });
  }
  // Moves the last sighting to now on the timer's clock, as if the learner were at the media.
  // Without a capture it does nothing.
  void look_at_media() {
    slot_->with_lock([this](std::optional<media::pipeline::ActiveCapture>& a) {
      if (a) a->last_seen = media::pipeline::MonotonicTime{} + timer_.now();
    });
  }

  static text::MediaSource youtube(std::uint32_t pid = 42) {
    return {"Firefox", std::string("Lecture"), std::string("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), pid,
            text::MediaKind::Video};
  }
  // An address outside the video site, with which the tests get straight to listening along.
  static text::MediaSource web_audio(std::uint32_t pid = 42) {
    return {"Firefox", std::string("Podcast"), std::string("https://podcasts.example.org/ep/7.mp3"), pid,
            text::MediaKind::Audio};
  }

  // Declared before the slot and so destroyed after it; the services hold a pointer to this timer.
  runtime::ManualTimer timer_;
  events::RecordingEventBus bus_;
  media::pipeline::CaptureServices services_;
  media::pipeline::SlotHandle slot_;
  std::shared_ptr<media::stt::ScriptedEngine> engine_;
  std::size_t windows_ = 0;
  std::shared_ptr<media::audio::ManualTap> tap_ = std::make_shared<media::audio::ManualTap>();
  std::optional<media::audio::AudioCaptureError> tap_error_;
  std::vector<std::uint32_t> tap_pids_;
  std::optional<media::stt::SttError> model_error_;
  bool transcribe_ = true;
  bool can_transcribe_ = true;  // the scripted engine stands in for the build's speech engine
  std::shared_ptr<platform::ScriptedProcessTable> processes_ = std::make_shared<platform::ScriptedProcessTable>();
  bool advert_ = false;
  std::vector<bool> bare_switches_;
  // Unset means no captions were published; a filled list, even one without speech, puts the
  // capture on the caption tier.
  std::optional<std::vector<media::Cue>> captions_;
};

}  // namespace tess::test_support
