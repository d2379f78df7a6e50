// Loading a speech model (missing, damaged and intact-but-refused files) and transcribing windows
// through the scripted engine: the one-second floor, segment filtering, media-time offsets and
// one transcription at a time per model.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/temp_data_home.hpp"
#include "media/stt/model.hpp"
#include "media/stt/sha256.hpp"
#include "media/stt/whisper.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
namespace stt = media::stt;
using media::Cue;
using Segment = stt::ScriptedEngine::Segment;

// The catalogue row is built from kContent, so installing kContent gives an intact model and
// installing other text gives a damaged one. The scripted engine is shared with the loaded model,
// which lets a test change its behaviour and read its records after loading.
class SpeechToText : public ::testing::Test {
 protected:
  void SetUp() override {
    stt::Sha256 d;
    d.update(kContent);
    // The row copies this digest into its description, so it has to be computed first.
    digest_ = d.hex_digest();
    row_ = stt::SpeechModel{"base.en", "Balanced (57 MB)", "ggml-test.bin", digest_, kContent.size()};
  }
  void install(std::string_view content) {
    // An ofstream does not create missing directories, so this must come before the write.
    fs::create_directories(stt::models_dir());
    // Binary mode keeps the bytes as given, so size and digest match the row. The temporary stream
    // closes at the end of the statement, and the file is complete on return.
    std::ofstream(stt::model_path(row_), std::ios::binary) << content;
  }
  // Eight processors make four threads, a number that a later test expects in the engine's
  // parameters.
  stt::LoadOptions options(std::uint32_t processors = 8) { return stt::LoadOptions{engine_, processors}; }
  std::shared_ptr<stt::Transcriber> loaded() {
    install(kContent);
    auto m = stt::load_model(row_, options());
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded here
    // and answered with a null pointer.
    EXPECT_TRUE(m.has_value());
    return m ? *m : nullptr;
  }

  static constexpr std::string_view kContent = "a model file as the catalogue knows it";
  test_support::TempDataHome home_;
  std::shared_ptr<stt::ScriptedEngine> engine_ = std::make_shared<stt::ScriptedEngine>();
  std::string digest_;
  stt::SpeechModel row_;
};

TEST_F(SpeechToText, ErrorTextsCarryTheirFixedPrefixes) {
  EXPECT_EQ(stt::SttError::unavailable().display(), "speech-to-text is not available in this build");
  EXPECT_EQ(stt::SttError::not_downloaded().display(), "the speech model has not been downloaded yet");
  EXPECT_EQ(stt::SttError::load_failed("bad magic").display(), "the speech model could not be loaded: bad magic");
  EXPECT_EQ(stt::SttError::transcribe_failed("oom").display(), "transcription failed: oom");
}

TEST_F(SpeechToText, AMissingFileIsNotDownloadedAndWithoutAnEngineNothingIsTouched) {
  auto missing = stt::load_model(row_, options());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), stt::SttError::not_downloaded());
  // The missing file is noticed before the engine is asked to load anything.
  EXPECT_EQ(engine_->loads(), 0);

  install("damaged");
  auto no_engine = stt::load_model(row_, stt::LoadOptions{nullptr, 8});
  ASSERT_FALSE(no_engine.has_value());
  EXPECT_EQ(no_engine.error(), stt::SttError::unavailable());
  EXPECT_TRUE(fs::exists(stt::model_path(row_))) << "a build without an engine must not judge the file";
}

TEST_F(SpeechToText, ARefusedFileIsCheckedAgainstItsDigest) {
  // The engine refuses every load from here on, so the different results below come from the state
  // of the file alone.
  engine_->fail_loads("invalid model data");
  {
    install(kContent);
    auto intact = stt::load_model(row_, options());
    ASSERT_FALSE(intact.has_value());
    EXPECT_EQ(intact.error(), stt::SttError::load_failed("invalid model data"));
    EXPECT_TRUE(fs::exists(stt::model_path(row_))) << "an intact file stays";
  }
  {
    telemetry::ScopedCapture logs;
    install("a model file as the catalogue knowz it");  // same size, different content
    // The readiness check still passes because the size is right; only the digest can tell this
    // file from the real one.
    ASSERT_TRUE(stt::model_ready(row_));
    auto damaged = stt::load_model(row_, options());
    ASSERT_FALSE(damaged.has_value());
    // The damaged file is deleted and the result is the same as for a file that was never there,
    // not the engine's own message.
    EXPECT_EQ(damaged.error(), stt::SttError::not_downloaded());
    EXPECT_FALSE(fs::exists(stt::model_path(row_)));
    EXPECT_FALSE(stt::model_ready(row_));
    auto warned = logs.find("corrupt speech model removed");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
    EXPECT_EQ(warned[0].fields["model"], "base.en");
  }
  // Removed between two loads: the next load reports the missing file, not a load failure.
  auto again = stt::load_model(row_, options());
  // The engine would still refuse, but the absent file is found first.
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), stt::SttError::not_downloaded());
}

TEST_F(SpeechToText, LoadsOnTheCpuWithThreadsFromTheProcessorCount) {
  install(kContent);
  auto m = stt::load_model(row_, options(12));
  ASSERT_TRUE(m.has_value());
  auto params = engine_->last_context_params();
  ASSERT_TRUE(params.has_value());
  EXPECT_FALSE(params->use_gpu);
  EXPECT_EQ(params->gpu_device, 0);
  EXPECT_FALSE(params->flash_attn);
  EXPECT_FALSE(params->dtw_token_timestamps);
  EXPECT_GE(engine_->log_routes(), 1);
  // The cast is to a reference, so a transcriber of another type would throw std::bad_cast here
  // instead of giving a null pointer.
  EXPECT_EQ(dynamic_cast<stt::SttModel&>(**m).threads(), 6u);

  // Half the processors, rounded down and held between 2 and 8: 3 gives 1 and is raised to 2, 12
  // gives 6, and 32 gives 16 and is cut to 8.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {{1, 2}, {2, 2},  {3, 2},  {4, 2},
                                                                      {6, 3}, {12, 6}, {16, 8}, {32, 8}};
  for (auto [processors, threads] : table) EXPECT_EQ(stt::thread_count(processors), threads) << processors;
}

TEST_F(SpeechToText, UnderOneSecondGivesNoCuesWithoutTouchingTheEngine) {
  auto model = loaded();
  // The engine has a segment ready, so an empty result below cannot come from an engine with
  // nothing to say.
  engine_->set_segments({{"hello", 0, 100, 0.0F}});
  // One sample short of a second at 16 kHz.
  auto short_window = stt::transcribe(*model, std::vector<float>(15'999, 0.0F), 0);
  ASSERT_TRUE(short_window.has_value());
  EXPECT_TRUE(short_window->empty());
  EXPECT_TRUE(engine_->full_sample_counts().empty());

  auto one_second = stt::transcribe(*model, std::vector<float>(16'000, 0.0F), 0);
  ASSERT_TRUE(one_second.has_value());
  EXPECT_EQ(one_second->size(), 1u);
  // The braces make a vector with the single element 16,000, not one of that length: the engine
  // ran once, on the full window.
  EXPECT_EQ(engine_->full_sample_counts(), std::vector<std::size_t>{16'000});
}

TEST_F(SpeechToText, SegmentsBecomeTrimmedCuesOnTheMediaTimeline) {
  auto model = loaded();
  // Segment times are in hundredths of a second from the start of the window, while cues are in
  // milliseconds on the media timeline.
  engine_->set_segments({
      {"  first words \n", 150, 420, 0.1F},
      {"   ", 420, 500, 0.0F},                  // blank: dropped
      {std::nullopt, 500, 510, 0.0F},           // no text: dropped
      {"at the threshold", 510, 600, 0.6F},     // exactly 0.6 stays
      {"probably silence", 600, 700, 0.61F},    // above: dropped
      {"caf\xc3\xa9 \xff end", 700, 800, 0.0F}  // invalid byte becomes U+FFFD
  });
  // 480,000 samples are 30 s, and the offset of 30,000 ms makes this the second such window.
  auto cues = stt::transcribe(*model, std::vector<float>(480'000, 0.0F), 30'000);
  ASSERT_TRUE(cues.has_value());
  // For the first segment 150 * 10 + 30,000 = 31,500 and 420 * 10 + 30,000 = 34,200.
  EXPECT_EQ(*cues, (std::vector<Cue>{{"first words", 31'500, 34'200},
                                     {"at the threshold", 35'100, 36'000},
                                     {"caf\xc3\xa9 \xef\xbf\xbd end", 37'000, 38'000}}));

  auto p = engine_->last_full_params();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->best_of, 1);
  EXPECT_EQ(p->threads, 4);
  EXPECT_EQ(p->language, "en");
  EXPECT_FALSE(p->translate || p->print_special || p->print_progress || p->print_realtime || p->print_timestamps);
  EXPECT_TRUE(p->suppress_blank);
  // The same limit decides above which segments are dropped: 0.6 stays and 0.61 goes.
  EXPECT_FLOAT_EQ(p->no_speech_threshold, 0.6F);
  EXPECT_EQ(engine_->states_alive(), 0) << "each window's state is freed";
}

TEST_F(SpeechToText, AFailedWindowLeavesTheModelUsable) {
  auto model = loaded();
  const std::vector<float> window(32'000, 0.0F);
  // This failure comes before the engine has a state to run with; its text is passed on in the
  // error.
  engine_->fail_states("no memory for a state");
  auto no_state = stt::transcribe(*model, window, 0);
  ASSERT_FALSE(no_state.has_value());
  EXPECT_EQ(no_state.error(), stt::SttError::transcribe_failed("no memory for a state"));

  // Creating a state has to work again, or the next call would fail at the same point and never
  // reach the full run.
  engine_->fail_states(std::nullopt);
  engine_->fail_full(-7, "failed to encode");
  auto failed = stt::transcribe(*model, window, 0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), stt::SttError::transcribe_failed("failed to encode"));

  // Code 0 lets the run succeed again. The same model object is used throughout, so nothing from
  // the two failures may stick to it.
  engine_->fail_full(0, "");
  engine_->set_segments({{"back again", 0, 100, 0.0F}});
  auto next = stt::transcribe(*model, window, 0);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->size(), 1u);
  // This also covers the failed run, whose state had been created by the time the error came.
  EXPECT_EQ(engine_->states_alive(), 0);
}

TEST_F(SpeechToText, OneModelTranscribesOneWindowAtATime) {
  auto model = loaded();
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  // The callback runs inside the engine call, so inside counts the windows being transcribed at
  // that moment.
  engine_->on_full([&] {
    const int now = ++inside;
    int seen = most.load();
    // Raises most to now unless it is already as high. A failed exchange reloads seen, so the loop
    // ends once another thread has stored a larger value.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holds each window open long enough for the others to arrive; without the pause they could
    // pass one by one even with no lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inside;
  });
  std::vector<std::thread> threads;
  // 16,000 samples is the least that reaches the engine; a shorter window would return early and
  // never run the callback.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { (void)stt::transcribe(*model, std::vector<float>(16'000, 0.0F), 0); });
  // The threads use the model and the counters by reference, so they must finish before the
  // results are read and the locals go away.
  for (auto& t : threads) t.join();
  // All four windows reached the engine, so a maximum of 1 means they waited for each other and
  // not that some were skipped.
  EXPECT_EQ(engine_->full_sample_counts().size(), 4u);
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace tess
