// The media commands through their JSON payloads: the capture in flight, stopping it with its
// consent withdrawn, turning listening along on (download first, then a restart of the tiers),
// and the speech-model listing, status, download and removal.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture/accessibility/policy.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "contract/command.hpp"
#include "fakes/model_host.hpp"
#include "media/pipeline/control.hpp"
#include "media/stt/model.hpp"
#include "support/commands.hpp"
#include "support/store_fixture.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
namespace pipeline = media::pipeline;
namespace stt = media::stt;
using contract::Reply;
using json::Json;

const contract::CommandDef& find(std::string_view name) { return test_support::command_named(name); }

struct NoTask final : media::pipeline::CaptureTask {
  void abort() override {}
};

const text::MediaSource kVideo{"Firefox", "Lecture", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", 7,
                                text::MediaKind::Video};
constexpr const char* kConsentKey = "media:youtube:dQw4w9WgXcQ";

class MediaCommands : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    media::pipeline::MediaCaptureSlot::Options o;
    o.launch = [this](media::pipeline::SlotHandle, media::MediaCaptureState state, text::MediaSource source,
                      media::pipeline::CaptureFlags) -> std::shared_ptr<media::pipeline::CaptureTask> {
      launched_.push_back({std::move(state), std::move(source)});
      return std::make_shared<NoTask>();
    };
    o.can_transcribe = can_transcribe_;
    slot_ = media::pipeline::MediaCaptureSlot::create(bus_, db(), std::move(o));
    host_ = stt::ModelHost{models_.base_url(), std::chrono::milliseconds(2000)};
    state_.manage(*slot_);
    state_.manage(policy_);
    state_.manage<events::EventBus>(bus_);
    state_.manage(host_);
    policy_.refresh(config::Prefs::load());
  }

  Reply call(std::string_view name, const std::string& args = "{}") {
    const auto& def = find(name);
    return def.invoke(def, state_, Json::parse(args));
  }
  Json ok(std::string_view name, const std::string& args = "{}") {
    Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " -> " << r.error.dump();
    return r.ok ? Json::parse(r.ok_json) : Json();
  }
  void allow_media() {
    ASSERT_TRUE(config::Prefs::update([](config::Prefs& p) -> Status {
                  p.allowed_sources.push_back(kConsentKey);
                  p.source_labels[kConsentKey] = "Lecture";
                  return {};
                }).has_value());
    policy_.refresh(config::Prefs::load());
  }
  // A file of the catalogue size at the model's path: ready as far as the size test goes.
  void place_model(std::string_view id) {
    const auto& m = stt::find_model(id);
    fs::create_directories(stt::models_dir());
    { std::ofstream(stt::model_path(m), std::ios::binary); }
    fs::resize_file(stt::model_path(m), m.bytes);
  }
  bool closed(const std::string& session) {
    return scalar("SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL AND id = '" + session + "'") == 1;
  }

  test_support::TempDataHome home_;
  test_support::FakeModelHost models_;
  events::RecordingEventBus bus_;
  capture::accessibility::ConsentPolicy policy_;
  stt::ModelHost host_;
  media::pipeline::SlotHandle slot_;
  contract::ManagedState state_;
  std::vector<std::pair<media::MediaCaptureState, text::MediaSource>> launched_;
  bool can_transcribe_ = true;  // as in a build with the speech engine
};

// A build without the speech engine: the same commands, nothing to transcribe with.
class MediaCommandsWithoutEngine : public MediaCommands {
 protected:
  void SetUp() override {
    can_transcribe_ = false;
    MediaCommands::SetUp();
  }
};

TEST_F(MediaCommands, CaptureStateIsNullForAnEmptySlotAndTheFinalStateOnceFinished) {
  EXPECT_EQ(ok("media_capture_state"), Json(nullptr));
  media::pipeline::start_capture(*slot_, kVideo);
  EXPECT_EQ(ok("media_capture_state")["phase"], "detected");

  // The presence watcher's end: the capture stays in the slot, completed, without a task.
  slot_->with_lock([](std::optional<media::pipeline::ActiveCapture>& active) {
    active->state.phase = media::MediaPhase::Completed;
    active->task.reset();
  });
  const Json final_state = ok("media_capture_state");
  EXPECT_EQ(final_state["phase"], "completed");
  EXPECT_EQ(final_state["session_id"], launched_[0].first.session_id);
}

TEST_F(MediaCommands, StopKeepsTheCaptureAndWithdrawsItsConsentEachTime) {
  EXPECT_EQ(ok("media_capture_stop"), Json(nullptr)) << "an empty slot is a no-op";

  allow_media();
  media::pipeline::start_capture(*slot_, kVideo);
  const std::string session = launched_[0].first.session_id;
  EXPECT_EQ(ok("media_capture_stop"), Json(nullptr));
  EXPECT_TRUE(closed(session));
  EXPECT_EQ(ok("media_capture_state")["phase"], "completed");
  auto prefs = config::Prefs::load();
  EXPECT_TRUE(std::ranges::find(prefs.allowed_sources, kConsentKey) == prefs.allowed_sources.end());
  EXPECT_FALSE(prefs.source_labels.contains(kConsentKey));
  EXPECT_TRUE(policy_.listing().allowed_sources.empty());

  // Allowed again meanwhile: the second stop finds the kept capture and withdraws it again.
  allow_media();
  const auto events_before = bus_.events().size();
  EXPECT_EQ(ok("media_capture_stop"), Json(nullptr));
  prefs = config::Prefs::load();
  EXPECT_TRUE(prefs.allowed_sources.empty());
  EXPECT_EQ(bus_.events().size(), events_before) << "nothing new is stopped or finished";
  EXPECT_EQ(launched_.size(), 1u);
}

TEST_F(MediaCommands, ListenAlongTurnsTranscriptionOnAndRestartsTheTiers) {
  place_model("base.en");
  media::pipeline::start_capture(*slot_, kVideo);
  const std::string first = launched_[0].first.session_id;

  EXPECT_EQ(ok("media_enable_listen_along"), Json(nullptr));
  EXPECT_TRUE(config::Prefs::load().media_transcribe);
  EXPECT_EQ(models_.requests("ggml-base.en-q5_1.bin"), 0) << "a ready model is not fetched";
  ASSERT_EQ(launched_.size(), 2u);
  EXPECT_EQ(launched_[1].second, kVideo);
  EXPECT_NE(launched_[1].first.session_id, first);
  EXPECT_TRUE(closed(first));
  EXPECT_EQ(ok("media_capture_state")["session_id"], launched_[1].first.session_id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 2);
}

TEST_F(MediaCommands, ListenAlongDownloadsAMissingModelAndAFailedDownloadRestartsNothing) {
  // Without a capture, and the download fails: transcription stays on, the model stays missing.
  models_.serve_status("ggml-base.en-q5_1.bin", 503);
  Reply r = call("media_enable_listen_along");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            Json::parse(R"({"kind":"Internal","message":"model download failed: HTTP 503 Service Unavailable"})"));
  EXPECT_TRUE(config::Prefs::load().media_transcribe);
  EXPECT_EQ(models_.requests("ggml-base.en-q5_1.bin"), 1);

  media::pipeline::start_capture(*slot_, kVideo);
  ASSERT_FALSE(call("media_enable_listen_along").ok);
  EXPECT_EQ(launched_.size(), 1u) << "the capture is not restarted after a failed download";
  EXPECT_EQ(ok("media_capture_state")["phase"], "detected");
}

TEST_F(MediaCommandsWithoutEngine, ListenAlongDownloadsNothingAndRestartsNothing) {
  media::pipeline::start_capture(*slot_, kVideo);
  Reply r = call("media_enable_listen_along");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            Json::parse(R"({"kind":"Internal","message":"This build of Tessarine cannot transcribe audio."})"));
  EXPECT_EQ(models_.requests("ggml-base.en-q5_1.bin"), 0) << "the model host saw a request";
  EXPECT_FALSE(config::Prefs::load().media_transcribe);
  EXPECT_EQ(launched_.size(), 1u);
}

TEST_F(MediaCommandsWithoutEngine, DownloadFetchesNothing) {
  for (const char* id : {"tiny.en", "base.en", "small.en", "unknown"}) {
    SCOPED_TRACE(id);
    Reply r = call("media_stt_download", Json{{"modelId", id}}.dump());
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              Json::parse(R"({"kind":"Internal","message":"This build of Tessarine cannot transcribe audio."})"));
  }
  for (const auto& m : stt::catalogue()) EXPECT_EQ(models_.requests(std::string(m.file)), 0) << m.file;
  EXPECT_FALSE(fs::exists(stt::models_dir())) << "nothing is written";
  EXPECT_TRUE(bus_.named(stt::EVENT_MODEL_PROGRESS).empty());
  EXPECT_EQ(ok("media_stt_status")["ready"], false);
}

TEST_F(MediaCommands, ListenAlongAnswersAFailedPreferenceSaveAndDoesNothingElse) {
  // A folder where the save's temporary file must go.
  fs::create_directories(fs::path(home_.prefs_path()).concat(".tmp"));
  Reply r = call("media_enable_listen_along");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
  EXPECT_FALSE(config::Prefs::load().media_transcribe);
  EXPECT_EQ(models_.requests("ggml-base.en-q5_1.bin"), 0);
}

TEST_F(MediaCommands, ModelStatusAndListingFollowTheCatalogue) {
  ASSERT_TRUE(config::Prefs::update([](config::Prefs& p) -> Status {
                p.media_stt_model = "large-v3";
                return {};
              }).has_value());
  const Json status = ok("media_stt_status");
  EXPECT_EQ(status["id"], "base.en") << "an id outside the catalogue reports base.en";
  EXPECT_EQ(status["ready"], false);
  EXPECT_EQ(status["supported"], stt::speech_supported());

  place_model("small.en");
  const Json list = ok("media_stt_models");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "tiny.en");
  EXPECT_EQ(list[1]["id"], "base.en");
  EXPECT_EQ(list[2]["id"], "small.en");
  EXPECT_EQ(list[2]["label"], "Most accurate (181 MB)");
  EXPECT_EQ(list[2]["bytes"], 190'098'681);
  EXPECT_EQ(list[2]["ready"], true);
  EXPECT_EQ(list[0]["ready"], false);
}

TEST_F(MediaCommands, RemoveDeletesOnlyTheCatalogueFile) {
  EXPECT_EQ(ok("media_stt_remove", R"({"modelId":"tiny.en"})"), Json(nullptr)) << "never downloaded";

  place_model("tiny.en");
  EXPECT_EQ(ok("media_stt_remove", R"({"modelId":"tiny.en"})"), Json(nullptr));
  EXPECT_FALSE(fs::exists(stt::model_path(stt::find_model("tiny.en"))));

  // Only a catalogue id removes anything: every other text is refused and deletes nothing (not
  // the base.en model the status falls back to, nor whatever the text would name as a path).
  ASSERT_TRUE(config::Prefs::save(config::Prefs::load()).has_value());
  place_model("base.en");
  for (const char* id : {"", "../../x", "small.en;rm -rf ~", "../prefs.json", "Base.en", " base.en", "base.en/"}) {
    SCOPED_TRACE(id);
    Reply r = call("media_stt_remove", Json{{"modelId", id}}.dump());
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, Json::parse(R"({"kind":"InvalidInput","message":"model_id must be tiny.en, base.en or small.en"})"));
  }
  EXPECT_TRUE(fs::exists(home_.prefs_path()));
  EXPECT_TRUE(fs::exists(stt::model_path(stt::find_model("base.en"))));
  EXPECT_EQ(ok("media_stt_remove", R"({"modelId":"base.en"})"), Json(nullptr));
  EXPECT_FALSE(fs::exists(stt::model_path(stt::find_model("base.en"))));

  const auto& def = find("media_stt_remove");
  EXPECT_TRUE(def.check_arguments(def, Json::parse("{}")).has_value());
  EXPECT_TRUE(def.check_arguments(def, Json::parse(R"({"modelId":3})")).has_value());
}

TEST_F(MediaCommands, DownloadAnswersTheDownloadsOutcome) {
  models_.serve_status("ggml-tiny.en-q5_1.bin", 404);
  Reply r = call("media_stt_download", R"({"modelId":"tiny.en"})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"Internal","message":"model download failed: HTTP 404 Not Found"})"));
  auto events = bus_.named(stt::EVENT_MODEL_PROGRESS);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].json(), Json::parse(R"({"id":"tiny.en","downloaded":0,"total":0,"done":true,)"
                                          R"("error":"model download failed: HTTP 404 Not Found"})"));

  place_model("tiny.en");
  EXPECT_EQ(ok("media_stt_download", R"({"modelId":"tiny.en"})"),
            Json::parse(R"({"id":"tiny.en","downloaded":0,"total":0,"done":true,"error":null})"));
  EXPECT_EQ(models_.requests("ggml-tiny.en-q5_1.bin"), 1);
}

}  // namespace
}  // namespace tess
