// One sync pass against the fake backend: what is pushed and marked clean, how pulled rows merge,
// and where an interrupted pass resumes.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cloud/api/endpoints.hpp"
#include "support/result_matchers.hpp"
#include "sync/cloud_fixture.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {
namespace {

using json::Json;
using test_support::FakeReply;

class SyncPass : public test_support::CloudTest {
 protected:
  Result<SyncSummary> pass() { return run(db(), api_); }
  void session(const std::string& id, std::int64_t updated_at, int dirty, const std::string& title = "t") {
    sql("INSERT INTO sessions (id, started_at, app, title, updated_at, dirty) VALUES ('" + id + "', 1, 'app', '" +
        title + "', " + std::to_string(updated_at) + ", " + std::to_string(dirty) + ")");
  }
  std::string text(const std::string& query) { return db().query_row(query, database::column<std::string>).value(); }
  std::size_t pulls(const std::string& table) { return rig_.backend.count("GET", "/v1/sync/pull/" + table); }
};

TEST_F(SyncPass, SignedOutTouchesNeitherStoreNorBackend) {
  session("s1", 5, 1);
  auto r = pass();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::unauthorized());
  EXPECT_TRUE(rig_.backend.requests().empty());
  EXPECT_EQ(count("sessions", "dirty = 1"), 1);
}

TEST_F(SyncPass, PushesDirtyRowsWithTheirColumnsAndMarksThemClean) {
  rig_.sign_in();
  session("s1", 5, 1);
  session("s2", 6, 0);
  sql("INSERT INTO flashcards (id, prompt, answer, ease, due_at, created_at, updated_at) "
      "VALUES ('c1', 'p', 'a', 9e999, 10, 1, 7)");

  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pushed, 2u);
  EXPECT_EQ(r->pulled, 0u);  // its own rows come back with the same updated_at

  EXPECT_EQ(remote_.received("sessions").size(), 1u);
  // One key per column, in the table's order; the tables in sync's order.
  const std::string body = rig_.backend.requests_to("POST", "/v1/sync/push").at(0).body;
  EXPECT_EQ(body.rfind(R"({"tables":{"sessions":[{"id":"s1","started_at":1,"ended_at":null,"app":"app",)"
                       R"("title":"t","updated_at":5,"deleted":0}],"flashcards":[)",
                       0),
            0u)
      << body;
  auto cards = remote_.received("flashcards");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_TRUE(cards[0]["ease"].is_null());  // infinity has no JSON form
  EXPECT_EQ(cards[0]["stability"], 1.0);
  EXPECT_TRUE(cards[0]["last_reviewed_at"].is_null());
  EXPECT_FALSE(cards[0].contains("dirty"));

  EXPECT_EQ(count("sessions", "dirty = 1") + count("flashcards", "dirty = 1"), 0);
  EXPECT_EQ(count("sync_state", "table_name IN ('sessions', 'flashcards') AND last_push_at > 0"), 2);

  // Nothing dirty any more: no push request, the pull still walks every table.
  rig_.backend.clear_log();
  auto again = pass();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pushed, 0u);
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 0u);
  for (const auto& t : cloud::api::synced_tables()) EXPECT_EQ(pulls(std::string(t.name)), 1u) << t.name;
}

TEST_F(SyncPass, AtMostFiveHundredRowsOfATablePerPass) {
  rig_.sign_in();
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
      "INSERT INTO sessions (id, started_at, updated_at) SELECT 's' || i, i, i FROM n");
  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pushed, 500u);
  EXPECT_EQ(remote_.received("sessions").size(), 500u);
  EXPECT_EQ(count("sessions", "dirty = 1"), 1);
  ASSERT_TRUE(pass());
  EXPECT_EQ(count("sessions", "dirty = 1"), 0);
}

TEST_F(SyncPass, FailedPushLeavesEveryRowDirtyAndPullsNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"401 after a refresh", FakeReply::with_status(401), ErrorKind::Unauthorized},
      {"2xx without accepted", FakeReply::json(R"({"rejected":0})"), ErrorKind::Network},
      {"server error", FakeReply::with_status(500, "boom"), ErrorKind::Backend},
      {"dropped", FakeReply::drop(), ErrorKind::Network},
  };
  session("s1", 5, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig_.sign_in();
    rig_.backend.clear_scripts();
    rig_.backend.clear_log();
    rig_.backend.script("POST", "/v1/sync/push", c.reply, -1);
    auto r = pass();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().debug();
    EXPECT_EQ(count("sessions", "dirty = 1"), 1);
    EXPECT_EQ(count("sync_state"), 0);
    EXPECT_EQ(pulls("sessions"), 0u);
  }
  // The 401 case sent the same body twice, around one refresh.
  rig_.backend.clear_scripts();
  rig_.backend.clear_log();
  rig_.sign_in();
  rig_.backend.script("POST", "/v1/sync/push", FakeReply::with_status(401), 2);
  ASSERT_FALSE(pass());
  auto pushes = rig_.backend.requests_to("POST", "/v1/sync/push");
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].body, pushes[1].body);
  EXPECT_EQ(rig_.backend.count("POST", "/v1/auth/refresh"), 1u);
}

TEST_F(SyncPass, ExpiredAccessTokenIsRefreshedAndThePushResentOnce) {
  rig_.sign_in();
  session("s1", 5, 1);
  rig_.backend.expire_access_tokens();
  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pushed, 1u);
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 2u);
  EXPECT_EQ(remote_.pushes(), 1u);
  EXPECT_EQ(count("sessions", "dirty = 1"), 0);
}

TEST_F(SyncPass, PulledRowsMergeByLastWriterWins) {
  const auto& sessions = *cloud::api::find_synced_table("sessions");
  session("same", 100, 1, "local");
  session("older", 100, 1, "local");
  session("newer", 100, 1, "local");
  struct Case {
    Json row;
    bool changed;
    const char* id;
    const char* title;  // nullptr: no such row
    int dirty;
  };
  const std::vector<Case> cases = {
      {{{"id", "same"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 100}}, false, "same", "local", 1},
      {{{"id", "older"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 99}}, false, "older", "local", 1},
      {{{"id", "newer"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 101}}, true, "newer", "remote", 0},
      {{{"id", "fresh"}, {"started_at", 1}, {"title", "remote"}, {"updated_at", 1}, {"dirty", 1}, {"Title", "x"}},
       true,
       "fresh",
       "remote",
       0},
      {{{"id", "no-time"}, {"started_at", 1}, {"title", "remote"}}, false, "no-time", nullptr, 0},
      {{{"started_at", 1}, {"updated_at", 1}}, false, "", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump());
    auto applied = apply_pulled_row(db(), sessions, c.row);
    ASSERT_TRUE(applied) << applied.error().debug();
    EXPECT_EQ(*applied, c.changed ? PullOutcome::Changed : PullOutcome::Unchanged);
    if (c.title == nullptr) {
      EXPECT_EQ(count("sessions", "id = '" + std::string(c.id) + "'"), 0);
    } else {
      EXPECT_EQ(text("SELECT title FROM sessions WHERE id = '" + std::string(c.id) + "'"), c.title);
      EXPECT_EQ(scalar("SELECT dirty FROM sessions WHERE id = '" + std::string(c.id) + "'"), c.dirty);
    }
  }
  // A partial update keeps the columns the row does not carry.
  ASSERT_TRUE(apply_pulled_row(db(), sessions, Json{{"id", "newer"}, {"updated_at", 102}, {"app", "other"}}));
  EXPECT_EQ(text("SELECT title || '/' || app FROM sessions WHERE id = 'newer'"), "remote/other");
}

TEST_F(SyncPass, PulledValuesMapToStorageClasses) {
  ASSERT_TRUE(apply_pulled_row(db(), *cloud::api::find_synced_table("sessions"),
                               Json{{"id", "s1"},
                                    {"started_at", 2.5},
                                    {"ended_at", 18446744073709551615u},
                                    {"app", Json::object({{"a", 1}})},
                                    {"title", Json::array()},
                                    {"updated_at", 5},
                                    {"deleted", true}}));
  EXPECT_EQ(text("SELECT typeof(started_at) || typeof(ended_at) || typeof(app) || typeof(title) || deleted "
                 "FROM sessions"),
            "realrealnullnull1");
  ASSERT_TRUE(apply_pulled_row(db(), *cloud::api::find_synced_table("recommendations"),
                               Json{{"id", "r1"},
                                    {"kind", "k"},
                                    {"payload_json", "{}"},
                                    {"created_at", 1},
                                    {"dismissed", true},
                                    {"updated_at", 5},
                                    {"deleted", false}}));
  EXPECT_EQ(text("SELECT typeof(dismissed) || dismissed || deleted FROM recommendations"), "integer10");
  // Pushed back as integers.
  rig_.sign_in();
  sql("UPDATE recommendations SET dirty = 1");
  ASSERT_TRUE(pass());
  auto sent = remote_.received("recommendations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["dismissed"].is_number_integer());
  EXPECT_EQ(sent[0]["dismissed"], 1);
}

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

TEST_F(SyncPass, ARowTheStoreRefusesIsSkippedAndThePassGoesOn) {
  rig_.sign_in();
  telemetry::ScopedCapture log;
  remote_.put("sessions", Json{{"id", "s1"}, {"started_at", 1}, {"updated_at", 1}});
  const Json rows[] = {
      {{"id", "p1"}, {"session_id", "s1"}, {"text", "a"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}},
      // NOT NULL `text` missing
      {{"id", "p2"}, {"session_id", "s1"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}},
      // a session that does not exist
      {{"id", "p3"}, {"session_id", "nobody"}, {"text", "secret words"}, {"hash", "h"}, {"captured_at", 1},
       {"updated_at", 1}},
      {{"id", "p4"}, {"session_id", "s1"}, {"text", "b"}, {"hash", "h"}, {"captured_at", 1}, {"updated_at", 1}},
  };
  for (const auto& row : rows) remote_.put("paragraph_snapshots", row);
  remote_.put("flashcards", Json{{"id", "c1"}, {"prompt", "p"}, {"answer", "a"}, {"due_at", 1}, {"created_at", 1},
                                 {"updated_at", 1}});

  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pulled, 4u);  // s1, p1, p4, c1
  EXPECT_EQ(text("SELECT group_concat(id, ',') FROM (SELECT id FROM paragraph_snapshots ORDER BY id)"), "p1,p4");
  EXPECT_EQ(scalar("SELECT pull_cursor FROM sync_state WHERE table_name = 'paragraph_snapshots'"), 5);
  EXPECT_EQ(count("flashcards"), 1);
  const auto warned = log.find("skipped a pulled row that cannot be stored");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
  EXPECT_EQ(warned[0].fields["table"], "paragraph_snapshots");
  EXPECT_EQ(warned[0].fields["id"], "p2");
  EXPECT_EQ(warned[1].fields["id"], "p3");
  EXPECT_EQ(warned[1].fields.dump().find("secret"), std::string::npos);

  // The next pass starts after the skipped rows.
  rig_.backend.clear_log();
  ASSERT_TRUE(pass());
  EXPECT_EQ(rig_.backend.requests_to("GET", "/v1/sync/pull/paragraph_snapshots").at(0).target,
            "/v1/sync/pull/paragraph_snapshots?since=5&limit=200");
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

TEST_F(SyncPass, PushCountsOnlyTheRowsMarkedClean) {
  rig_.sign_in();
  session("s1", 5, 1);
  session("s2", 5, 1);
  // s2 is edited while the push is on its way: it stays dirty and is not counted.
  rig_.backend.on("POST", "/v1/sync/push", [&](const test_support::LoggedRequest&) {
    sql("UPDATE sessions SET title = 'edited', updated_at = 6 WHERE id = 's2'");
    return FakeReply::json(R"({"accepted":2})");
  });
  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pushed, 1u);
  EXPECT_EQ(count("sessions", "id = 's2' AND dirty = 1"), 1);
}

TEST_F(SyncPass, ARowChangedAfterItWasSentStaysDirty) {
  session("s1", 5, 1);
  session("s2", 5, 1);
  sql("UPDATE sessions SET title = 'edited', updated_at = 6 WHERE id = 's2'");
  auto cleaned = clear_dirty(db(), "sessions", {{"s1", 5}, {"s2", 5}});
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(*cleaned, 1u);
  EXPECT_EQ(count("sessions", "dirty = 1"), 1);
  EXPECT_EQ(count("sessions", "id = 's2' AND dirty = 1"), 1);
  EXPECT_FALSE(clear_dirty(db(), "sync_state; DROP TABLE sessions", {}));
  EXPECT_FALSE(record_push(db(), "app_meta"));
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
