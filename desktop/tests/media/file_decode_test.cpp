// Local media files: the block-wise conversion over a scripted container, the FFmpeg reader on
// files made by Debian's ffmpeg in the test, and the capture's caption and file tiers on them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "capture_harness.hpp"
#include "media/decode/decoder.hpp"
#include "support/temp_dir.hpp"

namespace tess {
namespace {

namespace pipeline = media::pipeline;

using media::decode::DecodeError;
using media::CaptureTier;
using media::MediaPhase;
using namespace std::chrono_literals;

// Stereo packets of a sine at `rate`, `seconds` long, 1152 frames each.
class SineSource final : public media::decode::FrameSource {
 public:
  // The length is held in frames, not samples: 65 seconds at 44,100 Hz are 2,866,500 frames, each
  // with two samples.
  SineSource(std::uint32_t rate, double seconds) : rate_(rate), total_(static_cast<std::size_t>(rate * seconds)) {}
  std::expected<std::optional<media::decode::DecodedFrame>, DecodeError> next() override {
    // An empty optional marks the end of the stream; this source never answers with an error.
    if (at_ >= total_) return std::nullopt;
    // The last packet is cut to what remains, 324 frames for the 65-second source, so the length
    // comes out exact.
    const std::size_t n = std::min<std::size_t>(1152, total_ - at_);
    media::decode::DecodedFrame f{rate_, 2, std::vector<float>(n * 2)};
    // The phase runs on from at_, so the sine has no jump at packet borders. Both channels carry
    // the same value.
    for (std::size_t i = 0; i < n; ++i)
      f.samples[2 * i] = f.samples[2 * i + 1] = 0.5F * static_cast<float>(std::sin(2 * M_PI * 300.0 * (at_ + i) / rate_));
    at_ += n;
    ++packets_;
    return f;
  }
  std::size_t packets_ = 0;

 private:
  std::uint32_t rate_;
  std::size_t total_, at_ = 0;
};

TEST(FileDecoder, ConvertsThirtySecondBlocksAndHandsOutWindows) {
  auto source = std::make_unique<SineSource>(44'100, 65.0);
  auto decoder = media::decode::AudioDecoder(std::move(source), std::make_shared<std::atomic<bool>>(false));
  std::vector<std::size_t> sizes;
  // An empty window means the audio is used up, while an error fails the assertion, so the loop
  // ends either way.
  for (;;) {
    auto w = decoder.read(480'000);
    ASSERT_TRUE(w.has_value());
    if (w->empty()) break;
    sizes.push_back(w->size());
  }
  // 65 seconds at 16,000 samples a second are 1,040,000: two full windows and a rest of about
  // 80,000. Rounding makes the last size inexact, so it is checked through the total instead.
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], 480'000u);
  EXPECT_EQ(sizes[1], 480'000u);
  // Three blocks, each losing at most one sample to rounding down.
  EXPECT_GE(decoder.samples_out(), 65u * 16'000 - 3);
  EXPECT_LE(decoder.samples_out(), 65u * 16'000);
}

TEST(FileDecoder, AStopBeforeTheFirstPacketYieldsNoAudioTrack) {
  // The flag is already set when the first read comes, so no packet has shown any audio yet. The
  // answer is then an error, not the empty window that marks a normal end.
  auto stop = std::make_shared<std::atomic<bool>>(true);
  auto decoder = media::decode::AudioDecoder(std::make_unique<SineSource>(48'000, 5.0), stop);
  EXPECT_EQ(decoder.read(480'000).error(), DecodeError::no_audio_track());
}

// ---- real files

bool have_ffmpeg_tool() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Makes small media files with the ffmpeg command in a temporary folder and runs the decoder or a
// whole capture on them.
class MediaFiles : public test_support::CaptureHarness {
 protected:
  void SetUp() override {
    // Both are needed: FFmpeg support in the build to read the files, and the command-line tool to
    // make them. The skip returns before the harness is set up.
    if (!media::decode::have_ffmpeg() || !have_ffmpeg_tool()) GTEST_SKIP() << "FFmpeg is not part of this build";
    CaptureHarness::SetUp();
  }
  std::filesystem::path make(const std::string& name, const std::string& args) {
    // The path is quoted because the command goes through a shell. -nostdin keeps ffmpeg off the
    // test's input, and -y overwrites without asking.
    auto path = dir_.path() / name;
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + args + " '" + path.string() + "'";
    // An EXPECT, since an ASSERT would need a function returning void. After a failure the test
    // goes on with a path that may not exist.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  static text::MediaSource local(const std::filesystem::path& p) {
    return {"mpv", p.filename().string(), "file://" + p.string(), 42, text::MediaKind::Video};
  }
  test_support::TempDir dir_;
};

TEST_F(MediaFiles, DecodesTheAudioTrackOfEachContainer) {
  struct Case {
    const char* name;
    const char* args;
    std::uint64_t seconds;
  };
  // The MP3 is longer than two thirty-second blocks, and the MP4 has its video stream first, so
  // the audio stream has to be picked out. FFmpeg's own Vorbis encoder is experimental and stereo
  // only, hence -strict -2 and -ac 2.
  const std::vector<Case> cases = {
      {"tone.wav", "-f lavfi -i sine=f=440:d=8:r=48000", 8},
      {"tone.mp3", "-f lavfi -i sine=f=440:d=65:r=44100 -ac 2 -b:a 64k", 65},
      {"clip.mp4", "-f lavfi -i color=c=black:s=64x64:d=6 -f lavfi -i sine=f=440:d=6 -map 0 -map 1 -c:v mpeg4 -c:a aac -shortest", 6},
      {"tone.flac", "-f lavfi -i sine=f=440:d=3", 3},
      {"tone.ogg", "-f lavfi -i sine=f=440:d=3 -c:a vorbis -strict -2 -ac 2", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = media::decode::decode_file(make(c.name, c.args), nullptr);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_NEAR(static_cast<double>(out->seconds), static_cast<double>(c.seconds), 1.0);
    // 440 Hz survives: count zero crossings over one second in the middle.
    const std::size_t mid = out->samples.size() / 2;
    // A sine crosses zero twice per cycle, so 440 Hz gives 880 crossings in 16,000 samples. The
    // shortest file has about 48,000 samples, so a second from the middle stays in range and clear
    // of the encoder's padding at both ends.
    int crossings = 0;
    for (std::size_t i = mid; i < mid + 16'000; ++i)
      if ((out->samples[i] >= 0) != (out->samples[i + 1] >= 0)) ++crossings;
    EXPECT_NEAR(crossings, 880, 10);
  }
}

TEST_F(MediaFiles, RefusesWhatItCannotRead) {
  // The name promises MP3 but the content is plain text, so the refusal rests on what is inside
  // the file.
  auto text = dir_.path() / "notes.mp3";
  std::ofstream(text) << "These are my notes, not a recording.\nLine two.\n";
  EXPECT_EQ(media::decode::decode_file(text, nullptr).error().display(), "this file's format is not supported");
  // Here the Ogg container is one that another test reads; the Opus codec inside is what makes it
  // unsupported.
  EXPECT_EQ(media::decode::decode_file(make("voice.ogg", "-f lavfi -i sine=f=440:d=2 -c:a libopus"), nullptr).error(),
            DecodeError::unsupported());
  EXPECT_EQ(media::decode::decode_file(dir_.path() / "missing.mp3", nullptr).error().display(),
            "the file could not be opened: No such file or directory");
}

TEST_F(MediaFiles, ASidecarCaptionFileIsUsedAndTheFileIsNeverDecoded) {
  auto video = make("lecture.mp4", "-f lavfi -i sine=f=440:d=4 -c:a aac");
  // The captions share the video's folder and its name up to the extension. The temporary stream
  // closes at the end of the statement, so the file is complete before the capture starts.
  std::ofstream(dir_.path() / "lecture.srt") << "1\n00:00:01,000 --> 00:00:04,000\n" << test_support::window_prose(1)
                                             << "\n\n2\n00:00:05,000 --> 00:00:09,000\n" << test_support::window_prose(2) << "\n";
  bool opened = false;
  // Notes the call and then opens the file as usual, so an unwanted decode shows up in the flag
  // and does not break the capture.
  services_.open_source = [&](const std::filesystem::path& p) {
    opened = true;
    return media::decode::ffmpeg_opener()(p);
  };
  start(local(video));
  run_for(1ms);
  auto s = state();
  EXPECT_EQ(s.tier, CaptureTier::Captions);
  EXPECT_GT(s.chunks, 0u);
  EXPECT_FALSE(opened);
}

TEST_F(MediaFiles, AFileWithoutCaptionsIsTranscribedWindowByWindowIntoItsSession) {
  auto audio = make("talk.m4a", "-f lavfi -i sine=f=440:d=95 -c:a aac -b:a 32k");
  start(local(audio));
  run_for(1ms);
  std::vector<std::uint64_t> seconds;
  // Keeps the file tier's events and folds runs of the same second count into one entry.
  for (const auto& e : emitted())
    if (e["tier"] == "file" && (seconds.empty() || seconds.back() != e["seconds_captured"]))
      seconds.push_back(e["seconds_captured"]);
  auto s = state();
  EXPECT_EQ(s.tier, CaptureTier::File);
  EXPECT_EQ(s.phase, MediaPhase::Watching);
  // Progress moves by whole windows, so the fourth one, holding just 5 seconds, first counts as
  // 120; the last event corrects this to the real length, 95.
  EXPECT_EQ(seconds, (std::vector<std::uint64_t>{0, 30, 60, 90, 120, 95}));
  auto counts = engine_->full_sample_counts();
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[0], 480'000u);
  // The last window is 95 - 90 = 5 seconds, or 80,000 samples; the tolerance covers the padding
  // AAC adds.
  EXPECT_NEAR(static_cast<double>(counts[3]), 80'000.0, 2'000.0);
  EXPECT_GT(s.chunks, 0u);
  EXPECT_EQ(paragraphs(s.session_id), static_cast<std::int64_t>(s.chunks));
}

TEST_F(MediaFiles, AFileWithNothingTranscribedIsUnavailableWithItsReason) {
  auto audio = make("talk.wav", "-f lavfi -i sine=f=440:d=65:r=16000");
  struct Case {
    const char* what;
    std::function<void()> script;
    const char* reason;
  };
  // 65 seconds make three windows (30, 30 and 5), so three scripted failures leave none that
  // succeeds.
  const std::vector<Case> cases = {
      {"every window fails", [this] { engine_->fail_full(3, "failed to encode"); }, "The audio could not be transcribed."},
      {"no window holds words", [this] {
         // The cases share one engine, so the failures are reset first. With an empty hook and no
         // segments, each window then succeeds without giving any words.
         engine_->fail_full(0, {});
         engine_->on_full([] {});
         engine_->set_segments({});
       },
       "Nothing could be made out from this audio."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.script();
    start(local(audio));
    run_for(1ms);
    auto s = state();
    EXPECT_EQ(s.tier, CaptureTier::File);
    EXPECT_EQ(s.phase, MediaPhase::Unavailable);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.chunks, 0u);
    EXPECT_EQ(paragraphs(s.session_id), 0);
    EXPECT_FALSE(running());
    EXPECT_EQ(recall_offers(), 0u);
    // The slot is used again by the next case, so this capture is ended first.
    media::pipeline::stop_capture(*slot_, false);
  }
}

TEST_F(MediaFiles, AFileThatIsNotMediaIsUnavailableAndAFolderIsListenedTo) {
  auto text = dir_.path() / "song.mp3";
  std::ofstream(text) << "not audio";
  // An unreadable file ends the capture in the file tier with a reason, whereas the folder below
  // moves on to listening.
  start(local(text));
  run_for(1ms);
  EXPECT_EQ(state().tier, CaptureTier::File);
  EXPECT_EQ(state().phase, MediaPhase::Unavailable);
  EXPECT_EQ(state().reason, "This file's audio could not be read.");
  media::pipeline::stop_capture(*slot_, false);

  media::pipeline::start_capture(*slot_, local(dir_.path()));
  run_for(1ms);
  EXPECT_EQ(state().tier, CaptureTier::Listen);
}

TEST_F(MediaFiles, AStopDuringTheWalkEndsItWithoutAFinalStore) {
  auto audio = make("long.wav", "-f lavfi -i sine=f=440:d=240:r=16000");
  // The hook runs for each window the engine is given, and this one takes over scripting the
  // words. It stops the capture from inside the second window, while the walk is still under way.
  engine_->on_full([this] {
    script_window(++windows_);
    if (windows_ == 2) media::pipeline::stop_capture(*slot_, true);
  });
  start(local(audio));
  run_for(10ms);
  // 240 seconds would make eight windows, so a count of two shows that the walk ended at the stop.
  // The text of those two is not stored either.
  EXPECT_EQ(engine_->full_sample_counts().size(), 2u);
  EXPECT_EQ(state().phase, MediaPhase::Completed);
  EXPECT_EQ(paragraphs(state().session_id), 0);
}

}  // namespace
}  // namespace tess
