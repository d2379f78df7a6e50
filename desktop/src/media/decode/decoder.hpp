#pragma once
// The audio track of a local media file as 16 kHz mono samples, streamed block by block so a long
// file never sits in memory whole: a container reader (FFmpeg when the build has it) delivers
// decoded packets, which are gathered into blocks of about 30 s of source audio and converted
// one block at a time (`resample::resample_to_16k`); the reader of the decoder takes the result in
// windows of the size it asks for. Blocking: run it on the blocking pool.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tess::media::decode {

class DecodeError {
 public:
  enum class Kind { OpenFailed, Unsupported, NoAudioTrack, DecodeFailed };

  static DecodeError open_failed(std::string text) { return DecodeError(Kind::OpenFailed, std::move(text)); }
  static DecodeError unsupported() { return DecodeError(Kind::Unsupported, {}); }
  static DecodeError no_audio_track() { return DecodeError(Kind::NoAudioTrack, {}); }
  static DecodeError decode_failed(std::string text) { return DecodeError(Kind::DecodeFailed, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "the file could not be opened: ...", "this file's format is not supported", ...
  std::string display() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;

 private:
  DecodeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// One decoded packet of the chosen track: interleaved samples with its own rate and channel count.
struct DecodedFrame {
  std::uint32_t rate = 0;
  std::uint32_t channels = 1;
  std::vector<float> samples;
};

// A container opened on its chosen audio track.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next decoded packet; none at the end of the stream (a read failure counts as the end;
  // corrupt packets are skipped). DecodeFailed for any other decoder failure.
  virtual std::expected<std::optional<DecodedFrame>, DecodeError> next() = 0;
};

using SourceOpener =
    std::function<std::expected<std::unique_ptr<FrameSource>, DecodeError>(const std::filesystem::path&)>;

// The FFmpeg container reader: MP4 family, Matroska/WebM, Ogg, WAV, FLAC, MPEG audio and ADTS
// AAC; AAC, MPEG audio layers 1-3, Vorbis, FLAC, ALAC and PCM. Other codecs (Opus) are
// Unsupported. Without FFmpeg in the build every file is Unsupported.
SourceOpener ffmpeg_opener();
bool have_ffmpeg();

inline constexpr std::uint32_t kBlockSeconds = 30;

// The 16 kHz mono stream of one file.
class AudioDecoder {
 public:
  AudioDecoder(std::unique_ptr<FrameSource> source, std::shared_ptr<std::atomic<bool>> stop);
  // Up to `max` samples, exactly `max` until the last window; empty once everything was read
  // (the end of the stream, or the stop flag, tested before every packet). NoAudioTrack when the
  // file yielded no samples at all; DecodeFailed as the source reports it.
  std::expected<std::vector<float>, DecodeError> read(std::size_t max);
  std::uint64_t samples_out() const { return delivered_; }

 private:
  void convert_pending();

  std::unique_ptr<FrameSource> source_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::vector<float> pending_;  // interleaved source samples of the block being gathered
  std::uint32_t rate_ = 0, channels_ = 1;
  std::vector<float> ready_;  // converted, not yet read
  std::size_t ready_at_ = 0;
  bool ended_ = false;
  std::uint64_t converted_ = 0, delivered_ = 0;
};

// Opens `path` (the standard reader when `opener` is empty).
std::expected<std::unique_ptr<AudioDecoder>, DecodeError> open_file(const std::filesystem::path& path,
                                                                    std::shared_ptr<std::atomic<bool>> stop,
                                                                    const SourceOpener& opener = {});

struct DecodedAudio {
  std::vector<float> samples;
  std::uint64_t seconds = 0;
};

// The whole file at once (for small files and measurements; the capture reads window by window).
std::expected<DecodedAudio, DecodeError> decode_file(const std::filesystem::path& path,
                                                     std::shared_ptr<std::atomic<bool>> stop,
                                                     const SourceOpener& opener = {});

}  // namespace tess::media::decode
