// The audio tap's thread over a scripted audio system: chunking after the resampler, the bounded
// channel, the start report, the rebuild rule and the fault slot.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/audio/tap.hpp"
#include "support/eventually.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using platform::audio::AudioCaptureError;
using platform::audio::AudioRead;
using platform::audio::ScriptedProcessAudio;
using namespace std::chrono_literals;

// Two samples per frame. The rate comes from the format of the scripted build, not from the
// packet, so the 44.1 kHz test uses this helper too.
AudioRead stereo48k(std::size_t frames) { return AudioRead::audio(std::vector<float>(frames * 2, 0.25F)); }

// Receives until the channel closes (a deadline only for a channel that never does).
std::vector<media::audio::Chunk> drain(media::audio::AudioTap& tap) {
  std::vector<media::audio::Chunk> out;
  // At the deadline the chunks received so far are returned, so a channel that never closes leads
  // to a failed check instead of a hung run.
  const auto until = std::chrono::steady_clock::now() + test_support::kPatience;
  while (std::chrono::steady_clock::now() < until) {
    auto r = tap.chunks().try_receive();
    if (r.chunk) {
      out.push_back(std::move(*r.chunk));
    } else if (r.closed) {
      break;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return out;
}

media::audio::TapOptions fast() { return {std::chrono::milliseconds(5), std::chrono::milliseconds(1)}; }

// The packets hold 4,800 + 33,600 + 38,400 = 76,800 frames, and no packet ends on a chunk border,
// so chunks must be assembled across packets. The last 1,600 of the 25,600 resampled samples fill
// no chunk and are not delivered.
TEST(AudioTap, CutsResampledAudioIntoHalfSecondChunksAndEndsWhenThePlayerIsGone) {
  auto system = std::make_shared<ScriptedProcessAudio>();
  // 1.6 s of 48 kHz stereo in uneven packets.
  system->add_build({std::nullopt, platform::audio::CAPTURE_FORMATS[0],
                     {stereo48k(4'800), AudioRead::nothing(), stereo48k(33'600), stereo48k(38'400), AudioRead::ended()}});
  auto tap = media::audio::start_tap(system, 42, fast());
  ASSERT_TRUE(tap.has_value());
  auto chunks = drain(**tap);
  ASSERT_EQ(chunks.size(), 3u);  // 76,800 frames -> 25,600 samples -> three whole chunks
  for (const auto& c : chunks) EXPECT_EQ(c.size(), media::audio::kChunkSamples);
  // Both channels carry 0.25, so mixing down and resampling must keep that level. The sample is
  // taken from the middle of the chunk.
  EXPECT_NEAR(chunks[2][4000], 0.25F, 1e-3);
  EXPECT_EQ((*tap)->fault(), std::nullopt);
  (*tap)->stop();
  EXPECT_EQ(system->released(), 1);
}

TEST(AudioTap, StartFailuresComeBackAsTheyAre) {
  auto system = std::make_shared<ScriptedProcessAudio>();
  EXPECT_EQ(media::audio::start_tap(system, 0).error(), AudioCaptureError::not_playing());
  // As an unsigned value -5 becomes 4,294,967,291, which must be refused just like 0.
  EXPECT_EQ(media::audio::start_tap(system, static_cast<std::uint32_t>(-5)).error(), AudioCaptureError::not_playing());
  // Read before id 42 is tried, so it covers just the two ids above: they are turned away without
  // opening the audio system.
  EXPECT_EQ(system->opens(), 0);
  EXPECT_EQ(media::audio::start_tap(system, 42).error(), AudioCaptureError::not_playing());  // nothing scripted
  // An error in the first field fails the setup of the build, and start_tap returns it directly
  // instead of through fault().
  system->add_build({AudioCaptureError::failed("connection refused"), {}, {}});
  EXPECT_EQ(media::audio::start_tap(system, 42).error().display(), "audio capture failed: connection refused");
}

TEST(AudioTap, RebuildsThreeTimesThenGivesUpWithTheFaultText) {
  telemetry::ScopedCapture logs;
  auto system = std::make_shared<ScriptedProcessAudio>();
  for (int i = 0; i < 4; ++i)
    system->add_build({std::nullopt, platform::audio::CAPTURE_FORMATS[2], {stereo48k(52'920), AudioRead::failed("device lost", -7)}});
  auto tap = media::audio::start_tap(system, 42, fast());
  ASSERT_TRUE(tap.has_value());
  auto chunks = drain(**tap);
  // Samples left over at a failure do not carry into the next build: 4 x 19,200 in one run would
  // give nine chunks, not eight.
  EXPECT_EQ(chunks.size(), 4u * 2u);  // each build: 1.2 s at 44.1 kHz -> 19,200 samples -> 2 chunks
  EXPECT_EQ((*tap)->fault(), "audio capture failed: device lost");
  EXPECT_EQ(logs.find("audio capture failed; rebuilding the stream").size(), 3u);
  EXPECT_EQ(logs.find("audio capture failed and could not be rebuilt").size(), 1u);
  EXPECT_EQ(system->opens(), 4);
  // No stop() comes first, so the last stream has to be released by the time the channel closes.
  EXPECT_EQ(system->released(), 4);
}

TEST(AudioTap, ARebuildThatCannotBeSetUpEndsTheTap) {
  auto system = std::make_shared<ScriptedProcessAudio>();
  system->add_build({std::nullopt, platform::audio::CAPTURE_FORMATS[0], {AudioRead::failed("stream killed")}});
  system->add_build({AudioCaptureError::failed("server gone"), {}, {}});
  auto tap = media::audio::start_tap(system, 42, fast());
  ASSERT_TRUE(tap.has_value());
  drain(**tap);
  // The fault is the error of the failed rebuild, not the "stream killed" that led to it.
  EXPECT_EQ((*tap)->fault(), "audio capture failed: server gone");
}

TEST(AudioTap, AReaderThatFallsBehindLosesWholeChunksWithoutStallingTheThread) {
  telemetry::ScopedCapture logs;
  auto system = std::make_shared<ScriptedProcessAudio>();
  std::vector<AudioRead> reads(200, AudioRead::audio(std::vector<float>(8'000, 0.1F)));  // 16 kHz mono: one chunk each
  reads.push_back(AudioRead::ended());
  system->add_build({std::nullopt, platform::audio::CaptureFormat{16'000, 1, platform::audio::SampleKind::I16}, std::move(reads)});
  auto tap = media::audio::start_tap(system, 42, fast());
  ASSERT_TRUE(tap.has_value());
  // Nobody receives until the thread has ended.
  test_support::eventually([&] { return system->released() != 0; });
  // A closed channel still hands out what it had queued.
  EXPECT_EQ(drain(**tap).size(), media::audio::kChannelCapacity);
  auto ended = logs.find("process loopback tap ended: the player is gone");
  ASSERT_EQ(ended.size(), 1u);
  // 200 chunks less 20 dropped leaves 180 in the channel, so this number must change along with
  // kChannelCapacity.
  EXPECT_EQ(ended[0].fields["blocks_dropped"], 20);
}

TEST(AudioTap, StoppingJoinsTheThreadWithoutAFault) {
  auto system = std::make_shared<ScriptedProcessAudio>(true);
  system->add_build({std::nullopt, platform::audio::CAPTURE_FORMATS[0], {}});
  auto tap = media::audio::start_tap(system, 42, fast());
  ASSERT_TRUE(tap.has_value());
  (*tap)->stop();
  // One call without waiting is enough, since stop() has already joined the thread and no chunk
  // was queued.
  EXPECT_TRUE((*tap)->chunks().try_receive().closed);
  EXPECT_EQ((*tap)->fault(), std::nullopt);
  EXPECT_EQ(system->released(), 1);
}

}  // namespace
}  // namespace tess
