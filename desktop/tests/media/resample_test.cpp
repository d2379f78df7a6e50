/*
 * Checks the conversion of interleaved audio to 16 kHz mono in its two forms: resample_to_16k
 * takes a whole buffer, while Resampler takes packets and keeps its state between calls. Small
 * inputs are compared with samples worked out by hand, and sine waves with the level that should
 * remain after filtering. The two forms are then compared with each other: the stream must give
 * the same samples however its input is cut, and may end at most two samples short of the whole
 * buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "media/audio/resample.hpp"

namespace tess {
namespace {

using media::audio::Resampler;
using media::audio::resample_to_16k;

// n counts frames, so the result holds n * channels samples. Each channel carries the same value,
// so a downmix gives back the plain sine.
std::vector<float> sine(double hz, std::uint32_t rate, std::size_t n, std::uint32_t channels = 1) {
  std::vector<float> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    for (std::uint32_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// The first skip samples, where the filter is still settling, are left out. x must be longer than
// skip, or the divisor is zero or wraps round.
double rms(const std::vector<float>& x, std::size_t skip) {
  double sum = 0;
  for (std::size_t i = skip; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - skip));
}

TEST(AudioResample, DownmixAveragesWholeFrames) {
  const std::vector<float> five = {0.2f, 0.4f, -1.0f, 0.0f, 0.9f};
  // (0.2 + 0.4) / 2 = 0.3 and (-1.0 + 0.0) / 2 = -0.5; the fifth sample is half a frame and is
  // dropped.
  EXPECT_EQ(media::audio::downmix(five, 2), (std::vector<float>{0.3f, -0.5f}));
  EXPECT_EQ(media::audio::downmix(five, 1), five);
  EXPECT_EQ(media::audio::downmix(five, 0), five);
}

TEST(AudioResample, SectionsHaveUnitDcGainAndClampTheCutoff) {
  for (float q : {media::audio::kQ1, media::audio::kQ2}) {
    const auto c = media::audio::lowpass_coefficients(48'000.0f, media::audio::kCutoffHz, q);
    // This quotient is the filter's gain at 0 Hz, so a value of 1 means that a constant level
    // passes unchanged.
    EXPECT_NEAR((c.b0 + c.b1 + c.b2) / (1.0f + c.a1 + c.a2), 1.0f, 1e-4f);
  }
  // 15 kHz lies above half of the 20 kHz rate, where a low-pass cannot be designed. It gives the
  // same section as 9,900 Hz, which is 0.495 of the rate.
  const auto high = media::audio::lowpass_coefficients(20'000.0f, 15'000.0f, media::audio::kQ1);
  const auto clamped = media::audio::lowpass_coefficients(20'000.0f, 9'900.0f, media::audio::kQ1);
  EXPECT_EQ(high.b0, clamped.b0);
  EXPECT_EQ(high.a1, clamped.a1);
}

TEST(AudioResample, WholeBufferFromStereo48k) {
  // One second of a constant stereo level: 16000 outputs, each the channel average, and no
  // start-up transient from the filters.
  std::vector<float> in;
  for (int i = 0; i < 48'000; ++i) {
    in.push_back(0.2f);
    in.push_back(0.6f);
  }
  const auto out = resample_to_16k(in, 2, 48'000);
  ASSERT_EQ(out.size(), 16'000u);
  // The first outputs are checked too, so filters that started from zero would fail here.
  for (float v : out) ASSERT_NEAR(v, 0.4f, 1e-5f);

  // The filter passes speech frequencies and removes what would alias.
  EXPECT_NEAR(rms(resample_to_16k(sine(1'000, 48'000, 48'000, 2), 2, 48'000), 1'000), 0.8 / std::sqrt(2.0), 0.02);
  // 12 kHz would alias to 4 kHz at full level (0.57) without the filter.
  EXPECT_LT(rms(resample_to_16k(sine(12'000, 48'000, 48'000), 1, 48'000), 1'000), 0.05);
}

TEST(AudioResample, WholeBufferInterpolatesBelowAndPassesThrough16k) {
  const std::vector<float> x = {0.0f, 1.0f, -1.0f, 0.5f};
  // Each output advances half an input sample: between -1.0 and 0.5 lies -0.25. The last position,
  // 3.5, has no right neighbour, so the final 0.5 is repeated.
  EXPECT_EQ(resample_to_16k(x, 1, 8'000), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f, -1.0f, -0.25f, 0.5f, 0.5f}));
  EXPECT_EQ(resample_to_16k(std::vector<float>{0.1f, 0.3f, 0.5f, 0.7f}, 2, 16'000), (std::vector<float>{0.2f, 0.6f}));
  EXPECT_TRUE(resample_to_16k(x, 1, 0).empty());
  EXPECT_TRUE(resample_to_16k({}, 1, 44'100).empty());
}

TEST(AudioResample, StreamingCarriesStateAcrossPacketsAtAnySize) {
  // A fixed seed gives the same packet sizes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 48,000 and 96,000 divide evenly by 16,000; the others leave a fractional read position to
  // carry from packet to packet.
  for (const std::uint32_t rate : {44'100u, 48'000u, 96'000u, 22'050u, 11'025u}) {
    const auto signal = sine(440, rate, rate * 2, 2);
    Resampler one(rate, 2);
    const auto whole = one.process(signal);
    for (int round = 0; round < 3; ++round) {
      // A new resampler for each round, because one that has been used still holds filter state
      // and a read position.
      Resampler r(rate, 2);
      std::vector<float> pieced;
      std::size_t at = 0;
      while (at < signal.size()) {
        const std::size_t frames = rng() % 1'500;  // empty packets too
        // Whole frames only: both operands of min are even, so no packet splits a stereo pair.
        const std::size_t len = std::min(signal.size() - at, frames * 2);
        auto out = r.process(std::span<const float>(signal).subspan(at, len));
        pieced.insert(pieced.end(), out.begin(), out.end());
        at += len;
      }
      ASSERT_EQ(pieced.size(), whole.size()) << rate;
      for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(pieced[i], whole[i], 1e-5f) << rate << " " << i;
    }
    // The stream agrees with the whole-buffer conversion sample for sample; only the last
    // positions, which the stream holds back for the next packet, are missing.
    const auto buffer = resample_to_16k(signal, 2, rate);
    ASSERT_GE(buffer.size(), whole.size()) << rate;
    EXPECT_LE(buffer.size() - whole.size(), 2u) << rate;
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], buffer[i], 1e-4f) << rate << " " << i;
  }
}

TEST(AudioResample, StreamingEdgeRates) {
  Resampler same(16'000, 2);
  EXPECT_EQ(same.process(std::vector<float>{0.1f, 0.3f, 0.5f, 0.7f, 0.9f}), (std::vector<float>{0.2f, 0.6f}));
  Resampler zero(0, 1);
  EXPECT_TRUE(zero.process(std::vector<float>(100, 0.5f)).empty());
  // 8 kHz: the output lags one blend behind the input, which the next packet completes.
  Resampler low(8'000, 1);
  // Positions 0 and 0.5 can be computed now. Position 1 waits for its right neighbour and comes
  // out first in the next call.
  EXPECT_EQ(low.process(std::vector<float>{0.0f, 1.0f}), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(low.process(std::vector<float>{-1.0f}), (std::vector<float>{1.0f, 0.0f}));
}

}  // namespace
}  // namespace tess
