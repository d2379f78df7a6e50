// The container reader of local media files over FFmpeg (libavformat, libavcodec).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>

#include "media/decode/decoder.hpp"

namespace tess::media::decode {

namespace {

// The size in bytes of the buffer first given to FFmpeg's I/O layer.
constexpr int kReadBuffer = 64 * 1024;

// Turns an FFmpeg error code into text for DecodeFailed. The result is copied into a string before
// the local buffer goes away.
std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The demuxers of the containers the capture accepts.
bool accepted_container(const AVInputFormat* f) {
  if (f == nullptr || f->name == nullptr) return false;
  // A demuxer that covers several formats has one name with commas in it, and the comparison is
  // with the whole name, so "mov" alone would not match.
  constexpr std::string_view names[] = {"mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "wav", "flac", "mp3", "aac"};
  for (auto n : names)
    if (n == f->name) return true;
  return false;
}

bool supported_codec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
      return true;
    default:
      break;
  }
  // FFmpeg numbers its audio codecs in blocks, with PCM first and ADPCM next. The upper bound is
  // exclusive, so ADPCM is refused.
  return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;  // the PCM family
}

// FFmpeg's read callback over a C file. A short read is returned as it is; only zero bytes need
// telling apart, as an error or the end, because the callback must report the end as AVERROR_EOF
// and not as 0.
int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* file = static_cast<std::FILE*>(opaque);
  const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(size), file);
  if (n == 0) return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
  return static_cast<int>(n);
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<std::FILE*>(opaque);
  // AVSEEK_SIZE is a question about the file's size, not a move, so the position is put back after
  // measuring.
  if (whence == AVSEEK_SIZE) {
    const long at = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, at, SEEK_SET);
    return size;
  }
  // AVSEEK_FORCE is a flag FFmpeg may add to whence; fseek knows only the plain origins, so it is
  // masked off.
  if (std::fseek(file, static_cast<long>(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
  return std::ftell(file);
}

// Interleaved floats of one decoded frame, whatever its sample format.
std::vector<float> interleave(const AVFrame* f, int channels) {
  const int n = f->nb_samples;
  std::vector<float> out(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels));
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  // Planar formats keep one array per channel, packed ones a single array with channels
  // alternating. For stereo, frame 3 of channel 1 is index 3 of the second plane, or index 3 * 2 +
  // 1 = 7 of the packed array. extended_data is used because it also reaches channels beyond the
  // fixed data array.
  auto sample = [&](int i, int c) -> float {
    const std::uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
    const int idx = planar ? i : i * channels + c;
    // Mapping a planar format to its packed twin lets each case serve both layouts.
    switch (av_get_packed_sample_fmt(fmt)) {
      case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit audio is centred on 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992.
        return (static_cast<float>(base[idx]) - 128.0F) / 128.0F;
      case AV_SAMPLE_FMT_S16:
        return static_cast<float>(reinterpret_cast<const std::int16_t*>(base)[idx]) * (1.0F / 32768.0F);
      case AV_SAMPLE_FMT_S32:
        // The division is done in double, since a float cannot hold every 32-bit integer exactly;
        // only the result is narrowed.
        return static_cast<float>(reinterpret_cast<const std::int32_t*>(base)[idx] / 2147483648.0);
      case AV_SAMPLE_FMT_S64:
        return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(base)[idx]) /
                                  9223372036854775808.0);
      case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(base)[idx];
      case AV_SAMPLE_FMT_DBL:
        return static_cast<float>(reinterpret_cast<const double*>(base)[idx]);
      default:
        // A format not listed above yields silence of the right length.
        return 0.0F;
    }
  };
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(i) * channels + c] = sample(i, c);
  return out;
}

// A FrameSource over one file. open must succeed before next is called; next then serves queued
// frames and calls feed whenever the queue is empty, because one packet can complete several
// frames or none.
class FfmpegSource final : public FrameSource {
 public:
  // Also cleans up after an open that stopped halfway, as members not yet created are null. The
  // format context goes before io_, and io_ before file_, because each reads through the next.
  ~FfmpegSource() override {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (io_ != nullptr) {
      // FFmpeg may replace the I/O buffer with another, so the current one is freed through io_
      // and not through the pointer first allocated in open.
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    if (file_ != nullptr) std::fclose(file_);
  }

  // Each failure returns at once and leaves what was created so far in the members, for the
  // destructor to release.
  std::expected<void, DecodeError> open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return std::unexpected(DecodeError::open_failed(std::strerror(errno)));
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBuffer));
    // The 0 makes the context read-only, which is why there is no write callback. file_ comes back
    // to read_packet and seek as their opaque argument.
    io_ = avio_alloc_context(buffer, kReadBuffer, 0, file_, read_packet, nullptr, seek);
    format_ = avformat_alloc_context();
    if (io_ == nullptr || format_ == nullptr) return std::unexpected(DecodeError::unsupported());
    // Set before the open, so that FFmpeg reads through io_ rather than opening the path itself.
    format_->pb = io_;
    // The path is the probe's extension hint.
    if (avformat_open_input(&format_, path.string().c_str(), nullptr, nullptr) < 0) {
      format_ = nullptr;  // freed by the failed open
      return std::unexpected(DecodeError::unsupported());
    }
    // A score no higher than AVPROBE_SCORE_EXTENSION can come from the file name alone. Requiring
    // more means the content must look like the format, so a text file renamed to "notes.mp3" is
    // not accepted on its name.
    if (!accepted_container(format_->iformat) || format_->probe_score <= AVPROBE_SCORE_EXTENSION)
      return std::unexpected(DecodeError::unsupported());
    // Reads ahead to fill in stream parameters that the container's header may not state.
    if (avformat_find_stream_info(format_, nullptr) < 0) return std::unexpected(DecodeError::unsupported());

    // The first audio stream with a known codec id is taken, even if a later one would have a
    // supported codec.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          format_->streams[i]->codecpar->codec_id != AV_CODEC_ID_NONE) {
        stream_ = static_cast<int>(i);
        break;
      }
    }
    if (stream_ < 0) return std::unexpected(DecodeError::no_audio_track());
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    if (!supported_codec(par->codec_id)) return std::unexpected(DecodeError::unsupported());
    // Null when the linked FFmpeg was built without this decoder, even though the codec is on the
    // list above.
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) return std::unexpected(DecodeError::unsupported());
    codec_ = avcodec_alloc_context3(codec);
    // The parameters are copied in before the codec is opened, since decoders such as AAC and
    // Vorbis need the setup data they carry.
    if (codec_ == nullptr || avcodec_parameters_to_context(codec_, par) < 0 || avcodec_open2(codec_, codec, nullptr) < 0)
      return std::unexpected(DecodeError::unsupported());
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) return std::unexpected(DecodeError::unsupported());
    return {};
  }

  std::expected<std::optional<DecodedFrame>, DecodeError> next() override {
    for (;;) {
      // The queue is tested before drained_ because the last call to feed can both add frames and
      // set drained_; the other order would lose them.
      if (!frames_.empty()) {
        DecodedFrame f = std::move(frames_.front());
        frames_.pop_front();
        return f;
      }
      // feed may return without a frame, for example after a video packet, so the loop repeats
      // until there is a frame, an end or an error.
      if (drained_) return std::nullopt;
      if (auto s = feed(); !s) return std::unexpected(s.error());
    }
  }

 private:
  // Reads one packet of the track into the decoder (or flushes it at the end) and collects the
  // frames it completes.
  std::expected<void, DecodeError> feed() {
    int sent = 0;
    // Once flushing has begun nothing more is read or sent; sent stays 0 and only the receiving
    // loop below runs.
    if (!flushing_) {
      const int r = av_read_frame(format_, packet_);
      if (r < 0) {
        flushing_ = true;  // the end of the stream, or a container that stops early
        // A null packet tells the decoder that no more input follows, so it gives out the frames
        // it still holds.
        sent = avcodec_send_packet(codec_, nullptr);
      } else {
        if (packet_->stream_index != stream_) {
          // av_read_frame hands over a reference with each packet, so it must be released on this
          // path as well as after sending.
          av_packet_unref(packet_);
          return {};
        }
        sent = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
      }
    }
    // EAGAIN and AVERROR_EOF describe the decoder's state rather than a failure, so control goes
    // on to collect frames.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
      if (sent == AVERROR_INVALIDDATA) return {};  // a corrupt packet
      return std::unexpected(DecodeError::decode_failed(av_text(sent)));
    }
    for (;;) {
      const int r = avcodec_receive_frame(codec_, frame_);
      // The decoder wants more input. Receiving up to this point after every packet makes room for
      // the next send.
      if (r == AVERROR(EAGAIN)) return {};
      if (r == AVERROR_EOF) {
        // The decoder reports the end only after the flush, once its last frame has been received.
        drained_ = true;
        return {};
      }
      if (r == AVERROR_INVALIDDATA) continue;
      if (r < 0) return std::unexpected(DecodeError::decode_failed(av_text(r)));
      // At least one channel, so that a frame with no channel layout does not give an empty
      // result.
      const int channels = std::max(frame_->ch_layout.nb_channels, 1);
      DecodedFrame f;
      f.rate = static_cast<std::uint32_t>(frame_->sample_rate);
      f.channels = static_cast<std::uint32_t>(channels);
      f.samples = interleave(frame_, channels);
      av_frame_unref(frame_);
      // Frames without samples are not queued, so every frame that next returns carries audio.
      if (!f.samples.empty()) frames_.push_back(std::move(f));
    }
  }

  // Owned raw handles, null until open creates them and released by the destructor.
  std::FILE* file_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  // Index of the chosen audio stream, or -1 while none has been found.
  int stream_ = -1;
  // flushing_ means the container has no more packets; drained_ means the decoder has no more
  // frames. The first is set before the second.
  bool flushing_ = false, drained_ = false;
  std::deque<DecodedFrame> frames_;
};

}  // namespace

// Each call of the returned opener creates a new source, and one that fails to open is destroyed
// with all it had acquired. The log level it sets is global to the process and affects other uses
// of FFmpeg too.
SourceOpener ffmpeg_opener() {
  return [](const std::filesystem::path& path) -> std::expected<std::unique_ptr<FrameSource>, DecodeError> {
    av_log_set_level(AV_LOG_ERROR);
    auto source = std::make_unique<FfmpegSource>();
    if (auto opened = source->open(path); !opened) return std::unexpected(opened.error());
    return source;
  };
}

bool have_ffmpeg() { return true; }

}  // namespace tess::media::decode
