// The push of a sync pass against the fake backend: what is sent, what is marked clean, and what
// stays dirty for the next pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/api/endpoints.hpp"
#include "sync/sync_pass_fixture.hpp"

namespace tess::sync {
namespace {

using test::SyncPass;
using test_support::FakeReply;

// With no sign-in the pass fails before its first request, and the row it would have pushed keeps
// its dirty mark for a later pass.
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
  // The insert leaves out dirty and stability, so both come from the column defaults: the card
  // starts dirty and its stability reads 1.0 below. 9e999 is beyond the range of a double and
  // SQLite stores it as infinity.
  sql("INSERT INTO flashcards (id, prompt, answer, ease, due_at, created_at, updated_at) "
      "VALUES ('c1', 'p', 'a', 9e999, 10, 1, 7)");

  auto r = pass();
  ASSERT_TRUE(r) << r.error().debug();
  // s1 and c1 are sent; s2 was stored with dirty = 0 and stays home.
  EXPECT_EQ(r->pushed, 2u);
  EXPECT_EQ(r->pulled, 0u);  // its own rows come back with the same updated_at

  EXPECT_EQ(remote_.received("sessions").size(), 1u);
  // One key per column, in the table's order; the tables in sync's order.
  const std::string body = rig_.backend.requests_to("POST", "/v1/sync/push").at(0).body;
  // rfind with position 0 can only match at the start, so this is a prefix test. It pins the key
  // order, a null for the unset ended_at, and that no dirty key follows deleted.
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
  // 501 rows, one above the limit, dirty by the column's default. The first pass sends 500 and
  // leaves 1, which the second pass sends.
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

// The push comes before the pull, so a push that fails ends the pass with no cursor or push time
// written to sync_state.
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
  // Stored once for all cases: the row must still be dirty after each failure, or the next case
  // would have nothing to push.
  session("s1", 5, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with a fresh sign-in, whatever the failure before it did to the session.
    rig_.sign_in();
    rig_.backend.clear_scripts();
    rig_.backend.clear_log();
    // The -1 keeps the reply in force for repeated pushes, so the resend that follows a refresh
    // meets the 401 again.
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
  // Two 401s cover the first push and its resend; a third push would show up in the count below.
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
  // The backend sees two requests, the one refused for its expired token and the resend, but the
  // remote store takes in rows only once.
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 2u);
  EXPECT_EQ(remote_.pushes(), 1u);
  EXPECT_EQ(count("sessions", "dirty = 1"), 0);
}

TEST_F(SyncPass, PushCountsOnlyTheRowsMarkedClean) {
  rig_.sign_in();
  session("s1", 5, 1);
  session("s2", 5, 1);
  // s2 is edited while the push is on its way: it stays dirty and is not counted.
  rig_.backend.on("POST", "/v1/sync/push", [&](const test_support::LoggedRequest&) {
    // The row was read for the push at updated_at 5 and is at 6 when the reply arrives. The reply
    // accepts 2, yet pushed is 1, because the count comes from the rows cleaned locally.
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
  // Each pair is an id and the updated_at that was sent. s1 still matches at 5 and is cleaned; s2
  // has moved on to 6 and is passed over without an error.
  auto cleaned = clear_dirty(db(), "sessions", {{"s1", 5}, {"s2", 5}});
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(*cleaned, 1u);
  EXPECT_EQ(count("sessions", "dirty = 1"), 1);
  EXPECT_EQ(count("sessions", "id = 's2' AND dirty = 1"), 1);
  // A table name that sync doesn't know is an error even when the list of rows is empty, not a
  // success with 0 cleaned.
  EXPECT_FALSE(clear_dirty(db(), "sync_state; DROP TABLE sessions", {}));
  EXPECT_FALSE(record_push(db(), "app_meta"));
}

}  // namespace
}  // namespace tess::sync
