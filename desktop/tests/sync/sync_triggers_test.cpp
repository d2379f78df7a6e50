// The ways a sync pass starts: the sync_run command, the scheduler in virtual time, and the
// background sync handed off after sign-in.

#include <gtest/gtest.h>

#include <chrono>

#include "sync/cloud_fixture.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {
namespace {

using namespace std::chrono_literals;
using json::Json;

class SyncTriggers : public test_support::CloudTest {
 protected:
  std::size_t progress() { return bus_.named(kSyncProgress).size(); }
  std::size_t passes() { return rig_.backend.count("GET", "/v1/sync/pull/sessions"); }

  // A client whose backend is gone: every request fails to connect.
  cloud::api::ApiClient unreachable() {
    std::string url;
    {
      test_support::FakeBackend gone;
      url = gone.base_url();
    }
    return cloud::api::ApiClient(url, *net::HttpClient::create(test_support::ApiRig::fast_settings()), rig_.tokens);
  }
};

TEST_F(SyncTriggers, SyncRunAnswersTheSummaryAndAnnouncesIt) {
  EXPECT_EQ(err("sync_run"), Json::parse(R"({"kind":"Unauthorized"})"));
  EXPECT_EQ(progress(), 0u);
  EXPECT_TRUE(rig_.backend.requests().empty());

  rig_.sign_in();
  sql("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1)");
  EXPECT_EQ(ok("sync_run"), Json::parse(R"({"pushed":1,"pulled":0})"));
  ASSERT_EQ(progress(), 1u);
  EXPECT_EQ(bus_.named(kSyncProgress)[0].payload, R"({"pushed":1,"pulled":0})");

  rig_.backend.script("POST", "/v1/sync/push", test_support::FakeReply::with_status(503, "down"));
  sql("UPDATE sessions SET dirty = 1, updated_at = 2");
  EXPECT_EQ(err("sync_run")["kind"], "Backend");
  EXPECT_EQ(progress(), 1u);
}

TEST_F(SyncTriggers, SchedulerChecksAfterTenSecondsThenEveryThreeHundredAfterEachCheck) {
  runtime::ManualTimer timer;
  auto loop = sync_scheduler_loop(timer, {}, bus_, db(), api_);

  // Signed out: the checks run on time and do nothing.
  timer.advance(10s);
  EXPECT_EQ(loop->passes(), 1u);
  EXPECT_EQ(passes(), 0u);
  EXPECT_EQ(progress(), 0u);

  // Signing in during a wait: the next pass comes at the end of that wait, not before.
  timer.advance(100s);
  rig_.sign_in();
  timer.advance(199s);
  EXPECT_EQ(passes(), 0u);
  timer.advance(1s);
  EXPECT_EQ(passes(), 1u);
  ASSERT_EQ(progress(), 1u);
  EXPECT_EQ(bus_.named(kSyncProgress)[0].payload, R"({"pushed":0,"pulled":0})");

  timer.advance(300s);
  EXPECT_EQ(passes(), 2u);
  loop->stop();
  timer.advance(3000s);
  EXPECT_EQ(passes(), 2u);
}

TEST_F(SyncTriggers, ScheduledPassThatFailsAnnouncesTheFailure) {
  telemetry::ScopedCapture logs;
  runtime::ManualTimer timer;
  rig_.sign_in();
  auto loop = sync_scheduler_loop(timer, {}, bus_, db(), unreachable());
  timer.advance(10s);
  auto events = bus_.named(kSyncProgress);
  ASSERT_EQ(events.size(), 1u);
  const Json payload = events[0].json();
  EXPECT_EQ(payload["pushed"], 0);
  EXPECT_EQ(payload["pulled"], 0);
  EXPECT_TRUE(payload["error"].get<std::string>().starts_with("network error: ")) << payload.dump();
  auto lines = logs.find("scheduled sync failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, telemetry::Level::Debug);
  EXPECT_TRUE(lines[0].fields["error"].get<std::string>().starts_with("Network(")) << lines[0].fields.dump();
  loop->stop();
}

TEST_F(SyncTriggers, BackgroundSyncAnnouncesSuccessAndOnlyLogsFailure) {
  telemetry::ScopedCapture logs;
  rig_.sign_in();
  sync::spawn_background_sync(tasks_, bus_, db(), api_);
  EXPECT_EQ(progress(), 1u);

  // A task that runs later works on handles of its own.
  std::vector<runtime::Task> parked;
  runtime::TaskSpawner later{[&](runtime::Task t) { parked.push_back(std::move(t)); }};
  {
    cloud::api::ApiClient gone = unreachable();
    database::Database copy = db();
    sync::spawn_background_sync(later, bus_, copy, gone);
  }
  ASSERT_EQ(parked.size(), 1u);
  parked[0]();
  EXPECT_EQ(progress(), 1u);
  EXPECT_EQ(logs.find("post-login sync failed").size(), 1u);
}

}  // namespace
}  // namespace tess::sync
