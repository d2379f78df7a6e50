// The capture task in virtual time: the caption tier, the speech-model gate, listening along
// (quiet thresholds, adverts, the duration cap, tap faults) and the presence watcher that closes
// the session when the learner leaves.

#include <gtest/gtest.h>

#include "media/captions/parse.hpp"
#include "capture_harness.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

namespace pipeline = media::pipeline;

using media::CaptureTier;
using media::MediaAction;
using media::MediaPhase;
using namespace std::chrono_literals;

class CaptureTask : public test_support::CaptureHarness {};

// One cue every 30 s, each 29 s long. `first` shifts the prose numbers, so two calls with ranges
// that do not overlap give different text at the same times.
std::vector<media::Cue> lecture_cues(std::size_t lines, std::size_t first = 0) {
  std::vector<media::Cue> cues;
  for (std::size_t i = 0; i < lines; ++i)
    cues.push_back({test_support::window_prose(first + i), static_cast<std::int64_t>(i) * 30'000,
                    static_cast<std::int64_t>(i) * 30'000 + 29'000});
  return cues;
}

TEST_F(CaptureTask, PublishedCaptionsAreStoredAtOnceAndTheSessionStaysOpenUntilTheLearnerLeaves) {
  captions_ = lecture_cues(12);
  start(youtube());
  // One virtual millisecond is enough for the started task to run its first steps.
  run_for(1ms);

  auto s = state();
  EXPECT_EQ(s.tier, CaptureTier::Captions);
  EXPECT_EQ(s.phase, MediaPhase::Watching);
  EXPECT_GT(s.chunks, 0u);
  EXPECT_EQ(paragraphs(s.session_id), static_cast<std::int64_t>(s.chunks));
  // The end of the last of the 12 cues: 11 * 30 + 29 = 359 s.
  EXPECT_EQ(s.seconds_captured, 359u);
  EXPECT_TRUE(tap_pids_.empty());  // never listened

  // Away for 60 s and back: still open.
  run_for(60s);
  // Without this look the next 30 s would bring the absence to 90 s and end the session.
  look_at_media();
  run_for(30s);
  EXPECT_EQ(state().phase, MediaPhase::Watching);
  EXPECT_EQ(recall_offers(), 0u);

  // Away for good: over within 90 s plus one check period.
  run_for(95s);
  EXPECT_EQ(state().phase, MediaPhase::Completed);
  EXPECT_FALSE(running());
  EXPECT_EQ(recall_offers(), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL"), 1);
}

TEST_F(CaptureTask, WatchingTheSameVideoAgainStoresNothingNewAndOffersNoRecall) {
  captions_ = lecture_cues(6);
  start(youtube());
  run_for(1ms);
  const auto first = state();
  ASSERT_GT(first.chunks, 0u);
  // Stopped without keeping, because a kept capture would block the second start of the same
  // video.
  media::pipeline::stop_capture(*slot_, false);
  const auto offers = recall_offers();

  media::pipeline::start_capture(*slot_, youtube());
  run_for(1ms);
  const auto second = state();
  ASSERT_NE(second.session_id, first.session_id);
  EXPECT_EQ(second.chunks, 0u);  // the chunks matched rows of the first session
  EXPECT_EQ(paragraphs(second.session_id), 0);
  // With nothing new stored there is no session worth holding open, so it completes at once and
  // does not wait for the learner to leave.
  EXPECT_EQ(second.phase, MediaPhase::Completed);
  EXPECT_FALSE(running());
  EXPECT_EQ(recall_offers(), offers);
}

TEST_F(CaptureTask, ACaptionTrackWithoutSpeechIsUnavailable) {
  // Sound labels in square brackets are not speech, with or without markup around them. The tier
  // is still captions, since a track was found; only the phase says it was of no use.
  captions_ = std::vector<media::Cue>{{"[Music]", 0, 4'000}, {"<i>[Applause]</i>", 4'000, 8'000}};
  start(youtube());
  run_for(1ms);
  auto s = state();
  EXPECT_EQ(s.tier, CaptureTier::Captions);
  EXPECT_EQ(s.phase, MediaPhase::Unavailable);
  EXPECT_EQ(s.reason, "The caption track carried no speech.");
  EXPECT_FALSE(running());  // the presence watcher ran and ended at once
  EXPECT_EQ(recall_offers(), 0u);
}

TEST_F(CaptureTask, TheSpeechModelGateNamesTheWayOut) {
  struct Case {
    bool transcribe;
    std::optional<media::stt::SttError> error;
    std::string reason;
    std::optional<MediaAction> action;
  };
  // No captions are scripted, so each row gets as far as the speech model. The first two can be
  // solved by switching listening on and carry that action; a model that fails to load carries
  // none.
  const std::vector<Case> cases = {
      {false, std::nullopt, "No captions published for this video. Tessarine can listen along and keep notes.",
       MediaAction::EnableListening},
      {true, media::stt::SttError::not_downloaded(),
       "Turn on watch-along transcription in Settings to download the speech model.", MediaAction::EnableListening},
      {true, media::stt::SttError::load_failed("bad magic"),
       "The speech model could not be loaded. Re-downloading it in Settings should fix this.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    transcribe_ = c.transcribe;
    model_error_ = c.error;
    start(youtube());
    run_for(1ms);
    auto s = state();
    // The capture failed before either tier began, so no tier is set.
    EXPECT_EQ(s.tier, std::nullopt);
    EXPECT_EQ(s.phase, MediaPhase::Unavailable);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.action, c.action);
    // Ends this round's capture before the next start() builds a new slot over the same store.
    media::pipeline::stop_capture(*slot_, false);
  }
}

TEST_F(CaptureTask, ABuildWithoutTheSpeechEngineNeverOffersListeningAlong) {
  can_transcribe_ = false;
  // The preference must make no difference: without an engine, an offer to switch listening on
  // would lead nowhere.
  for (bool transcribe : {false, true}) {
    SCOPED_TRACE(transcribe ? "transcription on" : "transcription off");
    transcribe_ = transcribe;
    start(youtube());
    run_for(1ms);
    auto s = state();
    EXPECT_EQ(s.tier, std::nullopt);
    EXPECT_EQ(s.phase, MediaPhase::Unavailable);
    EXPECT_EQ(s.reason, "This build of Tessarine cannot transcribe audio.");
    EXPECT_EQ(s.action, std::nullopt);
    // Looks at each state sent so far and not only the last one, so an offer that was shown
    // briefly and withdrawn would fail too. A missing action and a null one both pass.
    for (const auto& e : emitted()) EXPECT_FALSE(e.contains("action") && !e["action"].is_null()) << e.dump();
    media::pipeline::stop_capture(*slot_, false);
  }
  EXPECT_EQ(engine_->loads(), 0) << "no model is loaded";
  EXPECT_TRUE(tap_pids_.empty()) << "nothing is listened to";
}

TEST_F(CaptureTask, TapStartFaultsBecomeReasons) {
  struct Case {
    media::audio::AudioCaptureError error;
    std::string reason;
    std::optional<MediaAction> action;
  };
  // The text inside an error, such as "connection refused", does not reach the learner; each kind
  // of error has its own fixed reason. Only the refused permission comes with an action.
  const std::vector<Case> cases = {
      {media::audio::AudioCaptureError::not_playing(), "This app isn't playing any audio.", std::nullopt},
      {media::audio::AudioCaptureError::permission_denied(),
       "The sound server would not let Tessarine hear other apps. Allow it in your sound settings, then play the "
       "video again.",
       MediaAction::GrantScreenRecording},
      {media::audio::AudioCaptureError::failed("connection refused"), "The audio from this app could not be captured.",
       std::nullopt},
      {media::audio::AudioCaptureError::not_available(),
       "Listening along needs a PulseAudio or PipeWire sound server, and this desktop has none running.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    tap_error_ = c.error;
    start(web_audio());
    run_for(1ms);
    auto s = state();
    // Unlike a failure at the speech model, a tap fault comes after listening was chosen, so the
    // tier is already set.
    EXPECT_EQ(s.tier, CaptureTier::Listen);
    EXPECT_EQ(s.phase, MediaPhase::Unavailable);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.action, c.action);
    media::pipeline::stop_capture(*slot_, false);
  }
}

TEST_F(CaptureTask, ListeningAlongTranscribesSpeechAndEndsAfterNinetySecondsOfSilence) {
  // 3 minutes of speech, then silence.
  feed(600, [](std::size_t i) { return i < 360 ? test_support::tone_chunk() : test_support::silent_chunk(); });
  start(web_audio());
  run_for(1ms);
  EXPECT_EQ(state().phase, MediaPhase::Listening);
  EXPECT_EQ(bare_switches_.front(), false);  // a web address that is not the video site

  // Stops one second before the third silent window is complete: speech to 180 s, then windows
  // ending at 210, 240 and 270 s.
  run_for(180s + 89s);
  EXPECT_EQ(state().phase, MediaPhase::Listening);
  run_for(2s);  // the third silent window
  auto s = state();
  EXPECT_EQ(s.phase, MediaPhase::Watching);
  // Counts silent windows too: nine windows of 30 s, six with speech and three without.
  EXPECT_EQ(s.seconds_captured, 270u);
  EXPECT_GT(s.chunks, 0u);
  EXPECT_EQ(paragraphs(s.session_id), static_cast<std::int64_t>(s.chunks));
  // Six runs, all on full windows, for the six windows of speech. The silent ones never reach the
  // engine.
  EXPECT_EQ(engine_->full_sample_counts(), std::vector<std::size_t>(6, media::pipeline::kWindowSamples));
  EXPECT_GE(tap_->stops(), 1);
}

TEST_F(CaptureTask, ListeningEndsForLackOfAudioWithTheMatchingReason) {
  struct Case {
    const char* name;
    std::size_t chunks;  // silent chunks fed
    std::chrono::milliseconds ends_after;
    std::string reason;
  };
  // Before any speech was heard the limit is 180 s, twice the 90 s that apply after speech. The
  // 400 silent chunks last 200 s, so that row ends by the limit and not because the feed ran out.
  const std::vector<Case> cases = {
      {"no chunk at all", 0, 180s, "No audio reached Tessarine from this app. Check it is playing and is not muted."},
      {"only silence", 400, 180s, "No speech was playing, so there was nothing to capture."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tap for each row, set before start() because the capture takes the tap the fixture
    // holds at that time.
    tap_ = std::make_shared<media::audio::ManualTap>();
    feed(c.chunks, [](std::size_t) { return test_support::silent_chunk(); });
    start(web_audio());
    // This check and the next one bracket the limit, from one second before it to one second
    // after.
    run_for(c.ends_after - 1s);
    EXPECT_EQ(state().phase, MediaPhase::Listening);
    run_for(2s);
    auto s = state();
    EXPECT_EQ(s.phase, MediaPhase::Unavailable);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.chunks, 0u);
    media::pipeline::stop_capture(*slot_, false);
  }
}

TEST_F(CaptureTask, ANoisyWindowRestartsTheSilenceCount) {
  auto noise = [] {
    media::audio::Chunk c(media::audio::kChunkSamples);
    // Loud, but with the sign flipping at each sample, which the classifier takes for noise and
    // not for speech.
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = (i % 2) ? 0.5F : -0.5F;
    return c;
  };
  // speech 30 s, silence 60 s, noise 30 s, silence 90 s
  feed(420, [&](std::size_t i) {
    if (i < 60) return test_support::tone_chunk();
    if (i < 180) return test_support::silent_chunk();
    if (i < 240) return noise();
    return test_support::silent_chunk();
  });
  start(web_audio());
  // The end is due at 30 + 60 + 30 + 90 = 210 s. If noise were merely skipped and did not reset
  // the count, the third silent window would already be complete at 150 s.
  run_for(210s - 1s);
  EXPECT_EQ(state().phase, MediaPhase::Listening);
  run_for(2s);
  EXPECT_NE(state().phase, MediaPhase::Listening);
}

TEST_F(CaptureTask, AnAdvertCutsTheBufferedAudioAndHoldsCaptureHoweverLongItLasts) {
  telemetry::ScopedCapture logs;
  // 100,000 samples buffered (12.5 chunks -> 13 chunks = 104,000), then the advert: nothing is fed
  // for 5 minutes, far past the quiet threshold.
  feed(13, [](std::size_t) { return test_support::tone_chunk(); });
  start(youtube());
  captions_.reset();
  // The 13 chunks take 6.5 s to arrive, so all of them are buffered when the advert begins.
  run_for(7s);
  advert_ = true;
  run_for(300s);
  auto s = state();
  EXPECT_EQ(s.phase, MediaPhase::Listening);
  EXPECT_TRUE(s.advert);
  // The player is scanned again and again during the five minutes, but one unbroken advert counts
  // once.
  EXPECT_EQ(s.adverts_skipped, 1u);
  EXPECT_TRUE(bare_switches_.front());  // the video site
  EXPECT_EQ(logs.find("watch-along: advert on the playhead, holding capture").size(), 1u);

  advert_ = false;
  // Leaves time for the next scan of the player to notice that the advert is gone.
  run_for(3s);
  EXPECT_FALSE(state().advert);
  EXPECT_EQ(logs.find("watch-along: advert over, capture resumed").size(), 1u);
  // The buffer was emptied by the cut: 30 s of new speech make the first window.
  feed(60, [](std::size_t) { return test_support::tone_chunk(); });
  run_for(31s);
  // One run in all: the 6.5 s from before the advert were not transcribed on their own.
  EXPECT_EQ(engine_->full_sample_counts().size(), 1u);
  EXPECT_EQ(state().seconds_captured, 30u);
}

TEST_F(CaptureTask, AThreeHourListenStopsAtTheCapAndStoresNoOverlappingParagraphs) {
  // 22,000 chunks are 11,000 s of sound, 200 s more than the cap, so the listening ends by the cap
  // and not for want of audio.
  feed(3 * 3600 * 2 + 400, [](std::size_t) { return test_support::tone_chunk(); });
  start(web_audio());
  run_for(3h - 1s);
  EXPECT_EQ(state().phase, MediaPhase::Listening);
  run_for(3s);
  auto s = state();
  EXPECT_EQ(s.phase, MediaPhase::Watching);
  // Three hours exactly, or 360 windows of 30 s; nothing beyond the cap is counted.
  EXPECT_EQ(s.seconds_captured, 10'800u);

  auto rows = db().query_all("SELECT text FROM paragraph_snapshots WHERE session_id = ?1",
                              database::column<std::string>, s.session_id);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), s.chunks);
  // Enough rows to make the comparison of pairs below mean something.
  ASSERT_GT(rows->size(), 20u);
  // A paragraph stored while the transcript was still growing and stored again grown would show
  // as one paragraph beginning with another.
  for (std::size_t i = 0; i < rows->size(); ++i)
    for (std::size_t j = 0; j < rows->size(); ++j)
      if (i != j) {
        // Only the first 200 characters are compared, so a paragraph stored again with a longer or
        // changed ending is still caught. The loops visit each pair in both orders, so it does not
        // matter which row was stored first.
        EXPECT_FALSE((*rows)[j].starts_with((*rows)[i].substr(0, 200))) << (*rows)[i].substr(0, 80);
      }
}

TEST_F(CaptureTask, ATapThatDiesBeforeAnythingWasStoredSaysSo) {
  feed(9, [](std::size_t) { return test_support::tone_chunk(); });  // too short for a tail window
  // The last chunk arrives at 4.5 s, so the tap ends well after it with 72,000 samples waiting,
  // and these are dropped.
  timer_.after(8s, [this] { tap_->end("audio capture failed: the monitor stream failed"); });
  start(web_audio());
  run_for(10s);
  auto s = state();
  EXPECT_EQ(s.phase, MediaPhase::Unavailable);
  EXPECT_EQ(s.reason,
            "Tessarine lost the audio from this app before it could capture anything. Playing the video again should "
            "restart it.");
}

TEST_F(CaptureTask, TheListenTailIsTranscribedOnlyWhenLongEnough) {
  for (const std::size_t tail_chunks : {13u, 9u}) {  // 104,000 and 72,000 samples after one window
    SCOPED_TRACE(tail_chunks);
    tap_ = std::make_shared<media::audio::ManualTap>();
    // The engine's list grows through both rounds, so each round counts from where it began.
    const std::size_t before = engine_->full_sample_counts().size();
    feed(60 + tail_chunks, [](std::size_t) { return test_support::tone_chunk(); });
    // Ends the tap 100 ms after the last chunk, so the whole tail is buffered by then. With 13
    // tail chunks that is at 36.6 s.
    timer_.after(std::chrono::milliseconds(500 * (60 + tail_chunks) + 100), [this] { tap_->end(); });
    start(web_audio());
    run_for(60s);
    auto counts = engine_->full_sample_counts();
    const bool tail = tail_chunks * media::audio::kChunkSamples >= media::pipeline::kTailMinSamples;
    ASSERT_EQ(counts.size() - before, tail ? 2u : 1u);
    if (tail) {
      EXPECT_EQ(counts.back(), tail_chunks * media::audio::kChunkSamples);
      // Whole seconds: 13 * 8,000 / 16,000 gives 6, so 36 s are reported although 6.5 s were
      // transcribed.
      EXPECT_EQ(state().seconds_captured, 30u + tail_chunks * 8'000 / 16'000);
    }
    media::pipeline::stop_capture(*slot_, false);
  }
}

TEST_F(CaptureTask, ThePresenceWatcherEndsOnQuitAwayOrTheCap) {
  struct Case {
    const char* name;
    std::uint32_t pid;
    bool quits;
    bool keep_looking;
    std::chrono::milliseconds ends_by;
    const char* log;
  };
  // In the first row the learner keeps looking, so only the quit can end the session. In the
  // second the player has quit as well, but with pid 0 this goes unnoticed and absence ends it. In
  // the third neither applies and the cap alone is left, which logs the same message as leaving.
  const std::vector<Case> cases = {
      {"player quits", 42, true, true, 5s, "watch-along: the player quit"},
      {"pid 0 is never probed", 0, true, false, 90s, "watch-along: learner left the media"},
      {"four hours", 42, false, true, 4h, "watch-along: learner left the media"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    telemetry::ScopedCapture logs;
    // The row's index is found from its place in the vector, so the loop variable has to stay a
    // reference. The rows use prose from 0, 100 and 200 on.
    captions_ = lecture_cues(4, 100 * (&c - cases.data()));  // new text: the same video again stores nothing
    // The first row leaves the player stopped, so it is set running again.
    processes_->set_running(42, true);
    start(youtube(c.pid));
    run_for(1ms);
    ASSERT_EQ(state().phase, MediaPhase::Watching);
    if (c.quits) processes_->set_running(42, false);
    const int queries = processes_->queries();
    // Walks in steps of 5 s to one step before the end and checks that the session is still open.
    // For the 5 s row the loop does not run at all; for 90 s it makes 17 steps and the last one
    // follows below.
    for (auto t = 0ms; t < c.ends_by - 5s; t += 5s) {
      if (c.keep_looking) look_at_media();
      run_for(5s);
      ASSERT_EQ(state().phase, MediaPhase::Watching) << t.count();
    }
    if (c.keep_looking) look_at_media();
    run_for(5s);
    EXPECT_EQ(state().phase, MediaPhase::Completed);
    EXPECT_EQ(logs.find(c.log).size(), 1u);
    if (c.pid == 0) {
      // The process table was not asked again after the count was taken, through all 90 s.
      EXPECT_EQ(processes_->queries(), queries);
    }
    media::pipeline::stop_capture(*slot_, false);
  }
}

TEST_F(CaptureTask, AStopFromOutsideWhileWatchingFinishesTheSessionOnce) {
  captions_ = lecture_cues(4);
  start(youtube());
  run_for(1ms);
  ASSERT_EQ(state().phase, MediaPhase::Watching);
  media::pipeline::stop_capture(*slot_, true);
  // Far beyond the 90 s of absence, so a watcher that was still alive would have finished the
  // session again and made a second offer.
  run_for(200s);
  EXPECT_EQ(recall_offers(), 1u);
  EXPECT_EQ(state().phase, MediaPhase::Completed);
}

TEST(AudioClassifier, TellsSilenceNoiseAndSpeech) {
  // 480,000 samples are one full window: 30 s at 16,000 per second.
  std::vector<float> zeros(480'000, 0.0F), alternating(480'000);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = (i % 2) ? -0.5F : 0.5F;
  auto tone = test_support::tone_chunk(0.3F, 480'000);
  EXPECT_EQ(media::pipeline::classify_audio(zeros), media::pipeline::AudioClass::Silence);
  EXPECT_EQ(media::pipeline::classify_audio(alternating), media::pipeline::AudioClass::Noise);
  EXPECT_EQ(media::pipeline::classify_audio(tone), media::pipeline::AudioClass::Speech);
  // No samples at all count as silence, so an empty buffer is a valid input.
  EXPECT_EQ(media::pipeline::classify_audio({}), media::pipeline::AudioClass::Silence);
}

TEST(AdvertWatchSwitch, FollowsTheAddress) {
  // There are three answers: true for the video site, with its subdomains and its short address,
  // false for other web addresses, and no value for a local file or a missing address. The host is
  // compared without case.
  EXPECT_EQ(media::pipeline::advert_watch_switch(std::string("https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ")), true);
  EXPECT_EQ(media::pipeline::advert_watch_switch(std::string("https://youtu.be/dQw4w9WgXcQ")), true);
  EXPECT_EQ(media::pipeline::advert_watch_switch(std::string("https://music.youtube.com/watch?v=x")), true);
  EXPECT_EQ(media::pipeline::advert_watch_switch(std::string("https://vimeo.com/1234")), false);
  EXPECT_EQ(media::pipeline::advert_watch_switch(std::string("file:///home/a/lecture.mp4")), std::nullopt);
  EXPECT_EQ(media::pipeline::advert_watch_switch(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tess
