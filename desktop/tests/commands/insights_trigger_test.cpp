// The insights trigger: counting and debouncing learning signals in virtual time, the recompute
// request, the sync pass that brings the recommendations down, and the refresh outcomes.

#include "commands/insights_trigger.hpp"

#include <atomic>
#include <thread>

#include "commands/ai_fixture.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

constexpr std::int64_t kMinute = 60'000;

TEST(InsightsTriggerState, CountsAndDebouncesSignals) {
  config::ManualClock clock(100 * kMinute);
  InsightsTrigger trigger(clock);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(trigger.signal(false)) << i;
  EXPECT_TRUE(trigger.signal(false));  // the eighth, long after the (never) last trigger
  EXPECT_EQ(trigger.state().signal_count, 0u);
  EXPECT_EQ(trigger.state().last_triggered_at, 100 * kMinute);

  // Eight more five minutes later: inside the window, the count keeps growing.
  clock.advance(5 * kMinute);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(trigger.signal(false));
  EXPECT_EQ(trigger.state().signal_count, 8u);
  clock.advance(5 * kMinute);  // exactly ten minutes after the trigger
  EXPECT_TRUE(trigger.signal(false));

  // An assessment meets the threshold on its own and is not counted.
  clock.advance(11 * kMinute);
  EXPECT_TRUE(trigger.signal(true));
  EXPECT_EQ(trigger.state().signal_count, 0u);
  clock.advance(9 * kMinute);
  EXPECT_FALSE(trigger.signal(true));
  EXPECT_EQ(trigger.state().signal_count, 0u);
}

TEST(InsightsTriggerState, OfSignalsCrossingTogetherOnlyOneTriggers) {
  config::ManualClock clock(100 * kMinute);
  InsightsTrigger trigger(clock);
  std::atomic<int> triggered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      if (trigger.signal(true)) ++triggered;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(triggered.load(), 1);
}

class Insights : public test_support::AiCommandTest {
 protected:
  void SetUp() override {
    AiCommandTest::SetUp();
    rig_.backend.on("POST", "/v1/ai/insights", FakeReply::json(R"({"recommendations":[{},{},{}]})"));
  }
  commands::SyncPass counting_pass(bool succeed = true) {
    return [this, succeed](database::Database&, cloud::api::ApiClient&) -> Result<sync::SyncSummary> {
      ++passes_;
      if (!succeed) return fail(AppError::network("down"));
      return sync::SyncSummary{4, 2, std::nullopt};
    };
  }
  bool signal(const std::string& kind, bool sync_ok = true) {
    auto out = note_learning_signal(api_, db(), bus_, trigger_, kind, counting_pass(sync_ok));
    EXPECT_TRUE(out) << out.error().debug();
    return out && out->triggered;
  }
  Result<RefreshRecommendationsOutcome> refresh() {
    return refresh_recommendations(api_, db(), bus_, trigger_, counting_pass());
  }
  std::size_t requests() const { return rig_.backend.count("POST", "/v1/ai/insights"); }
  int passes_ = 0;
};

TEST_F(Insights, EighthRecallRequestsARecomputeAndPullsItDown) {
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(signal("recall"));
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(signal("anything else counts as a recall"));
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(bodies("/v1/ai/insights")[0], R"({"max_recommendations":5})");
  EXPECT_EQ(passes_, 1);
  const auto progress = bus_.named("sync:progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].json(), Json::parse(R"({"pushed":4,"pulled":2})"));
}

TEST_F(Insights, FailedSyncAfterATriggerStillAnswersTriggered) {
  EXPECT_TRUE(signal("assessment", false));
  EXPECT_EQ(passes_, 1);
  EXPECT_TRUE(bus_.named("sync:progress").empty());
}

TEST_F(Insights, SignedOutSignalIsIgnoredAndNotCounted) {
  sign_out();
  EXPECT_FALSE(signal("assessment"));
  EXPECT_FALSE(signal("recall"));
  EXPECT_EQ(trigger_.state().signal_count, 0u);
  EXPECT_EQ(trigger_.state().last_triggered_at, 0);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(Insights, QuietFailuresKeepTheWindowResetOthersAreReturned) {
  const std::pair<const char*, FakeReply> quiet[] = {
      {"offline", FakeReply::drop()},
      {"rate limited", FakeReply::with_status(429)},
  };
  for (const auto& [label, reply] : quiet) {
    SCOPED_TRACE(label);
    clock_.advance(10 * kMinute);
    rig_.backend.script("POST", "/v1/ai/insights", reply);
    EXPECT_FALSE(signal("assessment"));
    EXPECT_EQ(trigger_.state().last_triggered_at, clock_.now_ms());
    // The next request is possible only ten minutes later.
    clock_.advance(9 * kMinute);
    const auto before = requests();
    EXPECT_FALSE(signal("assessment"));
    EXPECT_EQ(requests(), before);
  }
  EXPECT_EQ(passes_, 0);

  clock_.advance(10 * kMinute);
  rig_.backend.script("POST", "/v1/ai/insights", FakeReply::with_status(500, "oops"));
  auto out = note_learning_signal(api_, db(), bus_, trigger_, "assessment", counting_pass());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().fmt(), "backend error: 500: oops");
}

TEST_F(Insights, RefreshBypassesTheGateAndResetsIt) {
  for (int i = 0; i < 5; ++i) signal("recall");
  auto out = refresh();
  ASSERT_TRUE(out);
  EXPECT_EQ(json::to_json(*out), Json::parse(R"({"status":"refreshed","count":3})"));
  EXPECT_EQ(passes_, 1);
  EXPECT_EQ(bus_.named("sync:progress").size(), 1u);
  EXPECT_EQ(trigger_.state().signal_count, 0u);
  EXPECT_EQ(trigger_.state().last_triggered_at, clock_.now_ms());

  // Eight signals right after: no recompute until ten minutes have passed.
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(signal("recall"));
  EXPECT_EQ(requests(), 1u);
  clock_.advance(10 * kMinute);
  EXPECT_TRUE(signal("recall"));
}

TEST_F(Insights, RefreshOutcomes) {
  struct Case {
    const char* label;
    FakeReply reply;
    const char* outcome;
    int passes;
  };
  const Case cases[] = {
      {"object without the member", FakeReply::json(R"({"ok":true})"), R"({"status":"refreshed","count":0})", 1},
      {"member not a list", FakeReply::json(R"({"recommendations":7})"), R"({"status":"refreshed","count":0})", 1},
      {"not an object", FakeReply::json(R"([1,2])"), R"({"status":"refreshed","count":0})", 1},
      {"no content", FakeReply::with_status(204), R"({"status":"refreshed","count":0})", 1},
      {"not JSON", FakeReply::with_status(200, "<html>portal</html>"), R"({"status":"offline","count":0})", 0},
      {"offline", FakeReply::drop(), R"({"status":"offline","count":0})", 0},
      {"rate limited", FakeReply::with_status(429).header("retry-after", "60"),
       R"({"status":"rate_limited","count":0})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    passes_ = 0;
    rig_.backend.script("POST", "/v1/ai/insights", c.reply);
    auto out = refresh();
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_EQ(json::to_json(*out), Json::parse(c.outcome));
    EXPECT_EQ(passes_, c.passes);
  }
  rig_.backend.script("POST", "/v1/ai/insights", FakeReply::with_status(500));
  EXPECT_EQ(refresh().error().kind(), ErrorKind::Backend);
}

TEST_F(Insights, RefreshSignedOutOrRejectedTellsThePage) {
  rig_.backend.expire_access_tokens();
  rig_.backend.revoke_refresh_tokens();
  EXPECT_EQ(json::to_json(refresh().value()), Json::parse(R"({"status":"signed_out","count":0})"));
  EXPECT_EQ(requests(), 1u);

  // Signed out: nothing is sent and the gate is untouched.
  clock_.advance(kMinute);
  const auto before = trigger_.state().last_triggered_at;
  EXPECT_EQ(json::to_json(refresh().value()), Json::parse(R"({"status":"signed_out","count":0})"));
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(trigger_.state().last_triggered_at, before);
}

TEST_F(Insights, CommandsThroughJson) {
  EXPECT_EQ(ok("ai_note_signal", R"({"kind":"assessment"})"), Json::parse(R"({"triggered":true})"));
  EXPECT_EQ(ok("ai_note_signal", R"({"kind":"assessment"})"), Json::parse(R"({"triggered":false})"));
  EXPECT_TRUE(call("ai_note_signal", R"({})").error.is_string());
  EXPECT_EQ(ok("ai_refresh_recommendations", "null"), Json::parse(R"({"status":"refreshed","count":3})"));
}

}  // namespace
}  // namespace tess::commands
