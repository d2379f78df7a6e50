#pragma once
// The sound one application sends to the speakers, captured without any other application or the
// microphone: the streams of a process (and of its child processes) as interleaved
// single-precision samples in one of the capture formats. The PulseAudio implementation (also
// served by PipeWire) records each of the process's playback streams through a monitor stream of
// its sink; `ScriptedProcessAudio` stands in for it in tests.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::platform::audio {

enum class SampleKind { F32, I16 };

// "f32" or "i16", as the log fields name them.
constexpr std::string_view sample_kind_name(SampleKind kind) { return kind == SampleKind::F32 ? "f32" : "i16"; }

struct CaptureFormat {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleKind sample = SampleKind::F32;
  friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

// The formats tried, in order; the first one the audio system accepts serves one stream build.
inline constexpr std::array<CaptureFormat, 4> CAPTURE_FORMATS = {{
    {48'000, 2, SampleKind::F32},
    {48'000, 2, SampleKind::I16},
    {44'100, 2, SampleKind::I16},
    {48'000, 1, SampleKind::I16},
}};

class AudioCaptureError {
 public:
  enum class Kind { NotAvailable, PermissionDenied, NotPlaying, Failed };

  static AudioCaptureError not_available() { return AudioCaptureError(Kind::NotAvailable, {}); }
  static AudioCaptureError permission_denied() { return AudioCaptureError(Kind::PermissionDenied, {}); }
  static AudioCaptureError not_playing() { return AudioCaptureError(Kind::NotPlaying, {}); }
  static AudioCaptureError failed(std::string text) { return AudioCaptureError(Kind::Failed, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "that application is not playing any audio", "audio capture failed: ...", ...
  std::string display() const;
  friend bool operator==(const AudioCaptureError&, const AudioCaptureError&) = default;

 private:
  AudioCaptureError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What one wait on a stream brought.
struct AudioRead {
  enum class Status {
    Audio,    // `samples` holds interleaved samples in the stream's format (16-bit values already
              // scaled by 2^-15); silence comes as zeros
    Nothing,  // the wait ended without audio
    Ended,    // the process is gone and none of its streams plays: a clean end
    Failed,   // the stream broke; `error` and `code` say how
  };
  Status status = Status::Nothing;
  std::vector<float> samples;
  std::string error;
  std::int32_t code = 0;

  static AudioRead audio(std::vector<float> s) { return {Status::Audio, std::move(s), {}, 0}; }
  static AudioRead nothing() { return {}; }
  static AudioRead ended() { return {Status::Ended, {}, {}, 0}; }
  static AudioRead failed(std::string error, std::int32_t code = 0) {
    return {Status::Failed, {}, std::move(error), code};
  }
};

// One stream build: capturing until released.
class ProcessAudioStream {
 public:
  virtual ~ProcessAudioStream() = default;  // stops capturing and releases the audio objects
  virtual CaptureFormat format() const = 0;
  // Waits at most `timeout` for audio.
  virtual AudioRead read(std::chrono::milliseconds timeout) = 0;
};

class ProcessAudio {
 public:
  virtual ~ProcessAudio() = default;
  // Starts capturing the streams of `pid` and its descendants, including streams that appear
  // later (a process that plays nothing yet is waited for: reads bring Nothing meanwhile);
  // Failed with the audio system's text when it cannot be reached in time or refuses every
  // format, PermissionDenied when it refuses this client.
  virtual std::expected<std::unique_ptr<ProcessAudioStream>, AudioCaptureError> open(std::uint32_t pid) = 0;
};

// A scripted audio system: each `open` takes the next scripted build (an error, or a format and
// the reads it answers, in order; once they are used up it answers Nothing after sleeping the
// read's time-out when `real_waits` is on, else at once).
class ScriptedProcessAudio final : public ProcessAudio {
 public:
  struct Build {
    std::optional<AudioCaptureError> error;
    CaptureFormat format = CAPTURE_FORMATS[0];
    std::vector<AudioRead> reads;
  };
  explicit ScriptedProcessAudio(bool real_waits = false) : real_waits_(real_waits) {}
  void add_build(Build build);
  std::expected<std::unique_ptr<ProcessAudioStream>, AudioCaptureError> open(std::uint32_t pid) override;

  int opens() const;
  int released() const;  // streams released so far

 private:
  class Stream;
  mutable std::mutex mutex_;
  std::deque<Build> builds_;
  bool real_waits_;
  int opens_ = 0;
  std::shared_ptr<int> released_ = std::make_shared<int>(0);
};

}  // namespace tess::platform::audio
