// One sync pass against the fake backend: the pages of the pull and their cursors, where an
// interrupted pass resumes, and passes that meet another sign-in or each other.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cloud/api/endpoints.hpp"
#include "support/result_matchers.hpp"
#include "sync/sync_pass_fixture.hpp"

namespace tess::sync {
namespace {

using json::Json;
using test::SyncPass;
using test_support::FakeReply;

TEST_F(SyncPass, PullStoresEachPageCursorAndCountsChangedRows) {
  rig_.sign_in();
  for (int i = 0; i < 450; ++i) {
    remote_.put("sessions", Json{{"id", "s" + std::to_string(i)}, {"started_at", 1}, {"updated_at", 1}});
  }
  remote_.put("materials", Json{{"id", "m1"}, {"kind", "web"}, {"created_at", 1}, {"updated_at", 1}});
  // A row without updated_at is skipped; the cursor still moves past its page.
  remote_.put("note_folders", Json{{"id", "f1"}, {"name", "n"}, {"created_at", 1}});

  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pulled, 451u);
  auto pages = rig_.backend.requests_to("GET", "/v1/sync/pull/sessions");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].target, "/v1/sync/pull/sessions?since=0&limit=200");
  EXPECT_EQ(pages[1].target, "/v1/sync/pull/sessions?since=200&limit=200");
  EXPECT_EQ(pages[2].target, "/v1/sync/pull/sessions?since=400&limit=200");
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'sessions'"), 450);
  EXPECT_EQ(scalar("SELECT last_push_at FROM sync_state WHERE table_name = 'sessions'"), 0);
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'note_folders'"), 452);
  EXPECT_EQ(count("note_folders"), 0);
  EXPECT_EQ(count("sessions", "dirty = 0"), 450);

  // The same rows again change nothing.
  ASSERT_TRUE(run(db(), api_).has_value());
  sql("DELETE FROM sync_state");
  auto again = pass();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pulled, 0u);
}

TEST_F(SyncPass, ATableThatAlwaysHasMoreStopsAtFiftyPages) {
  rig_.sign_in();
  int served = 0;
  rig_.backend.on("GET", "/v1/sync/pull/sessions", [&](const test_support::LoggedRequest&) {
    ++served;
    return FakeReply::json(R"({"table":"other","rows":[],"next_cursor":)" + std::to_string(served) +
                           R"(,"has_more":true})");
  });
  remote_.put("materials", Json{{"id", "m1"}, {"kind", "web"}, {"created_at", 1}, {"updated_at", 1}});
  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(pulls("sessions"), 50u);
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'sessions'"), 50);
  EXPECT_EQ(count("materials"), 1);  // the reply's table name is not trusted
}

TEST_F(SyncPass, AnInterruptedPullResumesFromTheStoredCursors) {
  rig_.sign_in();
  remote_.put("sessions", Json{{"id", "s1"}, {"started_at", 1}, {"updated_at", 1}});
  remote_.put(
      "paragraph_snapshots",
      Json{{"id", "p1"}, {"session_id", "s1"}, {"text", "a"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}});
  ASSERT_TRUE(pass());

  // The network drops on a later run: the tables before it keep their cursors.
  remote_.put("sessions", Json{{"id", "s2"}, {"started_at", 1}, {"updated_at", 1}});
  rig_.backend.clear_log();
  rig_.backend.script("GET", "/v1/sync/pull/paragraph_snapshots", FakeReply::drop());
  auto r = pass();
  ASSERT_FALSE(r);
  EXPECT_THAT(r, ErrorIs(ErrorKind::Network));
  EXPECT_EQ(pulls("flashcards"), 0u);
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'sessions'"), 3);

  rig_.backend.clear_log();
  r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pulled, 0u);
  EXPECT_EQ(rig_.backend.requests_to("GET", "/v1/sync/pull/sessions").at(0).target,
            "/v1/sync/pull/sessions?since=3&limit=200");
  EXPECT_EQ(rig_.backend.requests_to("GET", "/v1/sync/pull/paragraph_snapshots").at(0).target,
            "/v1/sync/pull/paragraph_snapshots?since=2&limit=200");
}

TEST_F(SyncPass, APassEndsWhenAnotherSignInHappensDuringIt) {
  rig_.sign_in("ada@example.com");
  session("s1", 5, 1);
  rig_.backend.on("POST", "/v1/sync/push", [&](const test_support::LoggedRequest&) {
    rig_.sign_in("bob@example.com");  // while Ada's push is on its way
    return FakeReply::json(R"({"accepted":1})");
  });
  auto r = pass();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::unauthorized());
  // Nothing of Ada's pass is asked for or sent under Bob's tokens.
  for (const auto& t : cloud::api::synced_tables()) EXPECT_EQ(pulls(std::string(t.name)), 0u) << t.name;
}

TEST_F(SyncPass, OverlappingPassesAgree) {
  rig_.sign_in();
  for (int i = 0; i < 40; ++i) {
    session("local" + std::to_string(i), 5, 1);
    remote_.put("materials",
                Json{{"id", "m" + std::to_string(i)}, {"kind", "web"}, {"created_at", 1}, {"updated_at", 1}});
  }
  std::vector<Result<SyncSummary>> results(3, fail(AppError::internal("not run")));
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&] {
      auto client = rig_.client();
      r = run(db(), client);
    });
  }
  for (auto& t : threads) t.join();
  std::uint64_t materials = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().debug();
    materials += r->pulled;
  }
  EXPECT_EQ(materials, 40u);  // each new material is counted once, by the pass that inserted it
  EXPECT_EQ(count("materials", "dirty = 0"), 40);
  EXPECT_EQ(count("sessions", "dirty = 1"), 0);
}

}  // namespace
}  // namespace tess::sync
