// The wire forms of the capture, scan and media records, and how the contract refuses a scan
// frame's arguments before any body runs.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/capture_mode.hpp"
#include "commands/scan.hpp"
#include "contract/command.hpp"
#include "media/capture_state.hpp"
#include "media/stt/model.hpp"
#include "platform/opener/opener.hpp"
#include "support/commands.hpp"

namespace tess {
namespace {

using json::Json;

const contract::CommandDef& find(std::string_view name) { return test_support::command_named(name); }

TEST(CaptureContract, ScanFrameOutcomeAlwaysCarriesItsSnapshotKey) {
  commands::ScanFrameOutcome rejected{commands::ScanFrameStatus::TooLittleText, std::nullopt, 0.25F, 3, 7};
  EXPECT_EQ(json::write(rejected),
            R"({"status":"too-little-text","snapshot":null,"quality":0.25,"words":3,"dropped_lines":7})");
  rejected.quality = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(json::write(rejected).find(R"("quality":null)"), std::string::npos)
      << "a non-finite legibility is written as null";

  const std::vector<std::pair<commands::ScanFrameStatus, const char*>> statuses = {
      {commands::ScanFrameStatus::Captured, "captured"},
      {commands::ScanFrameStatus::Corroborating, "corroborating"},
      {commands::ScanFrameStatus::Duplicate, "duplicate"},
      {commands::ScanFrameStatus::TooLittleText, "too-little-text"},
      {commands::ScanFrameStatus::Illegible, "illegible"},
      {commands::ScanFrameStatus::NoText, "no-text"}};
  for (auto [status, text] : statuses) EXPECT_EQ(json::to_json(status), Json(text));
}

TEST(CaptureContract, CaptureModeSettingWritesEveryKeyInOrder) {
  commands::CaptureModeSetting s{"https://example.org", "auto", std::nullopt};
  EXPECT_EQ(json::write(s), R"({"source":"https://example.org","mode":"auto","region":null})");
  s.region = std::vector<float>{0.5F, 0.25F, 0.5F, 0.5F};
  EXPECT_EQ(json::write(s), R"({"source":"https://example.org","mode":"auto","region":[0.5,0.25,0.5,0.5]})");
  // Stored as 32-bit floats, written as the learner's fractions, not as their widened digits.
  s.region = std::vector<float>{0.1F, 0.2375F, 0.35F, 0.6F};
  EXPECT_EQ(json::write(s), R"({"source":"https://example.org","mode":"auto","region":[0.1,0.2375,0.35,0.6]})");
}

TEST(CaptureContract, ScanFrameArgumentsAreCheckedBeforeTheBody) {
  const auto& def = find("scan_frame");
  const auto payload = [](const char* mode, Json width) {
    Json p = {{"sessionId", "s"}, {"materialId", "m"}, {"rgbaBase64", ""}, {"width", width}, {"height", 1}};
    if (mode != nullptr) p["mode"] = mode;
    return p;
  };
  EXPECT_EQ(def.check_arguments(def, payload("auto", 1)), std::nullopt);
  EXPECT_EQ(def.check_arguments(def, payload("snap", 4294967295LL)), std::nullopt);
  const std::string prefix = "invalid args `";
  struct Case {
    Json payload;
    std::string key;
  };
  const std::vector<Case> refused = {{payload("Auto", 1), "mode"},
                                     {payload("burst", 1), "mode"},
                                     {payload(nullptr, 1), "mode"},
                                     {payload("auto", -1), "width"},
                                     {payload("auto", 4294967296LL), "width"},
                                     {payload("auto", 1.5), "width"}};
  for (const auto& c : refused) {
    auto error = def.check_arguments(def, c.payload);
    ASSERT_TRUE(error.has_value()) << c.payload.dump();
    EXPECT_EQ(error->rfind("invalid args `" + c.key + "` for command `scan_frame`: ", 0), 0u) << *error;
  }
  // Valid arguments pass; without the scan state and the store the dispatcher answers for those.
  contract::ManagedState state;
  auto reply = def.invoke(def, state, payload("snap", 2));
  ASSERT_FALSE(reply.ok);
  ASSERT_TRUE(reply.error.is_string()) << reply.error.dump();
  EXPECT_EQ(reply.error.get<std::string>().rfind("state not managed for field", 0), 0u) << reply.error.dump();
}

TEST(MediaContract, CaptureStateWritesNullsForAbsentValues) {
  media::MediaCaptureState s;
  s.session_id = "s1";
  s.material_id = "m1";
  s.app = "vlc";
  s.kind = text::MediaKind::Audio;
  EXPECT_EQ(json::write(s),
            R"({"session_id":"s1","material_id":"m1","app":"vlc","title":null,"source_uri":null,"kind":"audio",)"
            R"("tier":null,"phase":"detected","seconds_captured":0,"chunks":0,"advert":false,"adverts_skipped":0,)"
            R"("reason":null,"action":null})");
  s.tier = media::CaptureTier::Listen;
  s.phase = media::MediaPhase::Unavailable;
  s.action = media::MediaAction::GrantScreenRecording;
  const Json j = json::to_json(s);
  EXPECT_EQ(j["tier"], Json("listen"));
  EXPECT_EQ(j["phase"], Json("unavailable"));
  EXPECT_EQ(j["action"], Json("grant-screen-recording"));
  auto back = json::from_json<media::MediaCaptureState>(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

TEST(MediaContract, AudioPermissionOpensTheSoundSettings) {
  platform::opener::RecordingOpener opener;
  contract::ManagedState state;
  state.manage<platform::opener::Opener>(opener);
  const auto& def = find("media_open_audio_permission");
  auto reply = def.invoke(def, state, Json(nullptr));
  ASSERT_TRUE(reply.ok) << reply.error.dump();
  EXPECT_EQ(reply.ok_json, "null");
  ASSERT_EQ(opener.calls().size(), 1u);
  EXPECT_EQ(opener.calls()[0].target, "sound");

  opener.fail_with("no opener");
  reply = def.invoke(def, state, Json(nullptr));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error["kind"], Json("Internal"));
}

}  // namespace
}  // namespace tess
