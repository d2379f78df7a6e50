/*
 * Streams a file's audio as 16 kHz mono through three stages: frames from the source gather in
 * pending_, convert_pending resamples them into ready_, and read hands out windows from ready_.
 * Work happens only when read is called, and only until enough samples are ready or the stream
 * ends. open_file builds the decoder over a chosen source, and decode_file drains one completely.
 * Source errors pass through to the caller unchanged.
 */
#include "media/decode/decoder.hpp"

#include <algorithm>

#include "media/audio/resample.hpp"

namespace tess::media::decode {

std::string DecodeError::display() const {
  switch (kind_) {
    case Kind::OpenFailed:
      return "the file could not be opened: " + text_;
    case Kind::Unsupported:
      return "this file's format is not supported";
    case Kind::NoAudioTrack:
      return "the file carries no audio track";
    case Kind::DecodeFailed:
      break;
  }
  // DecodeFailed leaves the switch to reach this line, so every path returns a text.
  return "decoding failed: " + text_;
}

#ifndef TESSARINE_HAVE_FFMPEG
// These definitions serve builds without FFmpeg; the FFmpeg reader defines the same two functions,
// so only one set may be linked.
SourceOpener ffmpeg_opener() {
  return [](const std::filesystem::path&) -> std::expected<std::unique_ptr<FrameSource>, DecodeError> {
    return std::unexpected(DecodeError::unsupported());
  };
}
bool have_ffmpeg() { return false; }
#endif

// Owns the source but shares the stop flag, which may be null.
AudioDecoder::AudioDecoder(std::unique_ptr<FrameSource> source, std::shared_ptr<std::atomic<bool>> stop)
    : source_(std::move(source)), stop_(std::move(stop)) {}

void AudioDecoder::convert_pending() {
  // rate_ stays 0 until a frame has set it, and there is nothing to resample before then.
  if (pending_.empty() || rate_ == 0) {
    pending_.clear();
    return;
  }
  std::vector<float> out = media::audio::resample_to_16k(pending_, channels_, rate_);
  pending_.clear();
  converted_ += out.size();
  // Samples already delivered are erased before new ones are appended, so ready_ does not grow
  // with the length of the file.
  if (ready_at_ > 0) {
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_));
    ready_at_ = 0;
  }
  ready_.insert(ready_.end(), out.begin(), out.end());
}

std::expected<std::vector<float>, DecodeError> AudioDecoder::read(std::size_t max) {
  while (!ended_ && ready_.size() - ready_at_ < max) {
    if (stop_ && stop_->load()) {
      ended_ = true;
      break;
    }
    auto frame = source_->next();
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) {
      ended_ = true;
      break;
    }
    DecodedFrame& f = **frame;
    rate_ = f.rate;
    channels_ = std::max<std::uint32_t>(f.channels, 1);
    // Room for one second beyond the block lets the frame that crosses the limit fit without a
    // reallocation in the usual case.
    if (pending_.empty()) pending_.reserve(static_cast<std::size_t>(rate_) * channels_ * (kBlockSeconds + 1));
    pending_.insert(pending_.end(), f.samples.begin(), f.samples.end());
    // At 48 kHz stereo a block is 48000 * 2 * 30 = 2,880,000 floats.
    if (pending_.size() >= static_cast<std::size_t>(rate_) * channels_ * kBlockSeconds) convert_pending();
  }
  // The last block is usually shorter than 30 s and is converted here. Later calls find pending_
  // empty and do nothing.
  if (ended_) convert_pending();
  const std::size_t n = std::min(max, ready_.size() - ready_at_);
  // converted_ tells a file that gave no samples from one that has simply been read to its end,
  // where an empty window is the normal answer.
  if (n == 0 && converted_ == 0) return std::unexpected(DecodeError::no_audio_track());
  std::vector<float> out(ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_),
                         ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_ + n));
  ready_at_ += n;
  delivered_ += n;
  return out;
}

std::expected<std::unique_ptr<AudioDecoder>, DecodeError> open_file(const std::filesystem::path& path,
                                                                    std::shared_ptr<std::atomic<bool>> stop,
                                                                    const SourceOpener& opener) {
  // An empty std::function would throw when called, so it is replaced by the FFmpeg opener.
  auto source = opener ? opener(path) : ffmpeg_opener()(path);
  if (!source) return std::unexpected(source.error());
  return std::make_unique<AudioDecoder>(std::move(*source), std::move(stop));
}

std::expected<DecodedAudio, DecodeError> decode_file(const std::filesystem::path& path,
                                                     std::shared_ptr<std::atomic<bool>> stop,
                                                     const SourceOpener& opener) {
  auto decoder = open_file(path, std::move(stop), opener);
  if (!decoder) return std::unexpected(decoder.error());
  DecodedAudio out;
  for (;;) {
    // Asks for 960,000 samples, one minute, at a time; an empty block marks the end.
    auto block = (*decoder)->read(16'000 * 60);
    if (!block) return std::unexpected(block.error());
    if (block->empty()) break;
    out.samples.insert(out.samples.end(), block->begin(), block->end());
  }
  // Whole seconds, rounded down: 40,000 samples give 2.
  out.seconds = out.samples.size() / 16'000;
  return out;
}

}  // namespace tess::media::decode
