// The wire forms of the deferrable AI outcome, the sync summary and the cloud commands' inputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/api/types.hpp"
#include "commands/cloud.hpp"
#include "contract/command.hpp"
#include "support/commands.hpp"
#include "sync/summary.hpp"

namespace tess {
namespace {

using json::Json;

const contract::CommandDef& find(std::string_view name) { return test_support::command_named(name); }

TEST(CloudContract, AiOutcomeIsTaggedByStatus) {
  using Outcome = commands::AiOutcome<cloud::api::KwlItem>;
  EXPECT_EQ(json::to_json(Outcome::queued("r-1")), Json::parse(R"({"status":"queued","request_id":"r-1"})"));
  const Json ok = json::to_json(Outcome::ok(cloud::api::KwlItem{"a", std::nullopt}));
  EXPECT_EQ(ok["status"], Json("ok"));
  EXPECT_EQ(ok["data"]["text"], Json("a"));
  EXPECT_FALSE(ok.contains("request_id"));

  auto back = json::from_json<Outcome>(Json::parse(R"({"status":"queued","request_id":"r-2"})"));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->is_queued());
  for (const char* bad : {R"({"status":"done"})", R"({"status":"ok"})", R"({"request_id":"x"})", "[]"})
    EXPECT_FALSE(json::from_json<Outcome>(Json::parse(bad)).has_value()) << bad;
}

TEST(CloudContract, SyncSummaryLeavesOutAnAbsentError) {
  EXPECT_EQ(json::write(sync::SyncSummary{3, 4, std::nullopt}), R"({"pushed":3,"pulled":4})");
  EXPECT_EQ(json::write(sync::SyncSummary{0, 0, "Network error: offline"}),
            R"({"pushed":0,"pulled":0,"error":"Network error: offline"})");
  auto read = json::read<sync::SyncSummary>(R"({"pushed":1,"pulled":2,"error":null})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->error, std::nullopt);
}

TEST(CloudContract, ArgumentsOfTheCloudCommands) {
  struct Case {
    const char* command;
    const char* payload;
    const char* refused_key;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"feedback_submit", R"({"feedback":{"category":"bug","message":"m"}})", nullptr},
      {"feedback_submit", R"({"feedback":{"category":"bug","rating":null,"message":"m"}})", nullptr},
      {"feedback_submit", R"({"feedback":{"category":"bug","rating":256,"message":"m"}})", "feedback"},
      {"feedback_submit", R"({"feedback":{"category":"bug","rating":-1,"message":"m"}})", "feedback"},
      {"cloud_get_usage", R"({"days":-5,"start":null,"end":null})", nullptr},
      {"cloud_get_usage", R"({"days":0,"start":"2026-01-01","end":"2026-01-31"})", nullptr},
      {"cloud_get_usage", R"({"start":null,"end":null})", "days"},
      {"auth_update_profile", R"({"update":{}})", nullptr},
      {"ai_generate_flashcards", R"({"req":{"chunk":"text"}})", nullptr},
      {"ai_generate_flashcards", R"({"req":{"count":3}})", "req"},
      {"ai_generate_note", R"({"noteId":"n1","req":{"text":"t"}})", nullptr},
      {"ai_generate_note", R"({"note_id":"n1","req":{"text":"t"}})", "noteId"},
  };
  for (const auto& c : cases) {
    const auto& def = find(c.command);
    auto refused = def.check_arguments(def, Json::parse(c.payload));
    if (c.refused_key == nullptr) {
      EXPECT_EQ(refused, std::nullopt) << c.command << " " << c.payload;
    } else {
      ASSERT_TRUE(refused.has_value()) << c.command << " " << c.payload;
      EXPECT_EQ(refused->rfind(std::string("invalid args `") + c.refused_key + "` for command `" + c.command + "`", 0),
                0u)
          << *refused;
    }
  }
}

}  // namespace
}  // namespace tess
