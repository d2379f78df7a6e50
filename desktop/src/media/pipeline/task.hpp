#pragma once
// The media capture task: one recognised piece of media becomes transcript paragraphs of its
// material and session. It tries the published captions (a video-site track or a caption file
// beside a local file), then decoding the local file, then listening along to the player's
// audio; whatever came of it, it then keeps the session open while the learner stays on the
// media (the presence watcher) and finishes it when they leave.
//
// The task is a chain of steps on the runtime's timer: each wait (a blocking job, a chunk, a
// sleep) ends a step and the next one is scheduled, so the whole task, its watchers and the
// listen-along loop run in virtual time under a `runtime::ManualTimer`. Aborting the task (a stop
// from outside) ends it at its next wait; it then emits nothing more.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/prefs.hpp"
#include "media/ads/player_watch.hpp"
#include "media/audio/tap.hpp"
#include "media/cue.hpp"
#include "media/chunk.hpp"
#include "media/decode/decoder.hpp"
#include "media/pipeline/control.hpp"
#include "media/stt/whisper.hpp"
#include "platform/processes.hpp"
#include "runtime/runtime.hpp"

namespace tess::media::pipeline {

// Audio: 16 kHz mono; a transcription window is 30 s.
inline constexpr std::size_t kWindowSamples = 480'000;
inline constexpr std::int64_t kWindowMs = 30'000;
inline constexpr std::size_t kStoreEveryWindows = 4;

// Presence watcher.
inline constexpr runtime::Duration kPresencePeriod{5'000};
inline constexpr std::int64_t kRecentMs = 9'999;
inline constexpr std::int64_t kAwayMs = 89'999;
inline constexpr std::int64_t kWatchCapMs = 14'399'999;

// Listen-along.
inline constexpr runtime::Duration kReceiveWait{500};
inline constexpr std::int64_t kQuietAfterSpeechMs = 90'000;
inline constexpr std::int64_t kQuietBeforeSpeechMs = 180'000;
inline constexpr std::int64_t kListenCapMs = 10'799'999;
inline constexpr std::size_t kAdvertCutSamples = 128'000;
inline constexpr std::size_t kTailMinSamples = 80'000;

using ModelLoader =
    std::function<std::expected<std::shared_ptr<stt::Transcriber>, stt::SttError>(const std::string& model_id)>;
using CaptionFetch =
    std::function<std::optional<std::vector<Cue>>(std::string_view video_id, std::string_view language)>;

// Whether the player still shows the media window.
enum class WindowPresence { Open, Closed, Unknown };

// What a capture needs from the rest of the program. Every member but the timer may be left
// empty; an empty member takes the default named beside it.
struct CaptureServices {
  runtime::Timer* timer = nullptr;                            // required
  runtime::Executor blocking;                                 // in place
  audio::TapStarter start_tap;                                // listening is NotAvailable
  decode::SourceOpener open_source;                           // decode::ffmpeg_opener()
  ModelLoader load_model;                                     // stt::load_model
  std::function<config::Prefs()> load_prefs;                          // config::Prefs::load
  std::shared_ptr<platform::ProcessTable> processes;          // /proc
  std::function<WindowPresence(std::uint32_t pid)> media_window;  // always Unknown
  media::ads::PlayerScan scan_player;                                // every scan finds no window
  CaptionFetch fetch_captions;                                // media::captions::fetch_youtube, slot's client
  std::function<std::string()> language;                      // media::captions::learner_language
};

// The launcher of real capture tasks, for `MediaCaptureSlot::Options::launch`.
TaskLauncher capture_launcher(CaptureServices services);

enum class AudioClass { Silence, Noise, Speech };
// Silence below an RMS of 0.004; noise above a zero-crossing rate of 0.35; speech otherwise.
AudioClass classify_audio(std::span<const float> samples);

struct FaultReason {
  std::string reason;
  std::optional<MediaAction> action;
};
FaultReason tap_fault_reason(const platform::audio::AudioCaptureError& error);

struct ListenOutcome {
  bool heard_speech = false;
  bool heard_any_audio = false;
  std::optional<std::string> fault;
};
std::string listen_fault_reason(const ListenOutcome& outcome);

std::string model_fault_reason(const stt::SttError& error);

// Whether an advert watcher runs for a source, and with which bare-skip-words switch: none for a
// source that is not an http(s) address; true for the video site's hosts.
std::optional<bool> advert_watch_switch(const std::optional<std::string>& source_uri);

// The chunks of a transcript that a progress store may keep: while the transcript still grows
// (`final` false) its last chunk is left out, because more cues may still join it.
std::vector<TranscriptChunk> chunks_to_store(const std::vector<Cue>& cues, bool final);

}  // namespace tess::media::pipeline
