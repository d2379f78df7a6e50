// A reply belongs to the session that asked for it. Each case holds one reply of learner A's
// session at the fake backend while A signs out (and, in some, B signs in on the same device),
// then lets it arrive: it must store nothing, move no cursor, mark no row clean and park nothing,
// and B's own content must still come through.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "cloud/api/queue_worker.hpp"
#include "commands/account.hpp"
#include "commands/ai.hpp"
#include "config/clock.hpp"
#include "database/user_switch.hpp"
#include "database/wipe.hpp"
#include "support/eventually.hpp"
#include "sync/cloud_fixture.hpp"
#include "sync/sync.hpp"

namespace tess::sync {
namespace {

using json::Json;
using test_support::FakeReply;
using test_support::FakeSyncStore;

constexpr const char* kAda = "ada@example.com";
constexpr const char* kBob = "bob@example.com";
constexpr std::int64_t kStaleCursor = 1000;

std::string creds(const std::string& email) { return Json{{"creds", {{"email", email}, {"password", "pw"}}}}.dump(); }

Json note(const std::string& id) {
  const std::int64_t t = config::now_ms();
  return {{"id", id}, {"source_text", "text of " + id}, {"created_at", t}, {"updated_at", t}};
}

// What happens on the device while the reply is held.
enum class Meanwhile {
  SignOut,          // A signs out: everything was sent, the content is wiped
  SignOutKeeping,   // A signs out while the backend refuses pushes: A's changes stay on the device
  SignOutThenBob,   // A signs out, then B signs in
};

class EndedSessionReplies : public test_support::CloudTest {
 public:
  // For the cases of the table, written as plain functions.
  using CloudTest::api_;
  using CloudTest::bus_;
  using CloudTest::call;
  using CloudTest::count;
  using StoreTest::db;

 protected:
  void SetUp() override {
    CloudTest::SetUp();
    rig_.backend.add_account(kAda, "pw");
    rig_.backend.add_account(kBob, "pw");
    ok("auth_login", creds(kAda));
    ASSERT_EQ(database::last_signed_in_user(db()).value(), kAda);
  }

  void happen(Meanwhile m) {
    if (m == Meanwhile::SignOutKeeping) {
      rig_.backend.script("POST", "/v1/sync/push", FakeReply::with_status(503, "busy"), -1);
      EXPECT_EQ(ok("auth_logout")["notice"], commands::kKeptUnsentNotice);
      rig_.backend.clear_scripts();
      return;
    }
    EXPECT_FALSE(ok("auth_logout").contains("notice"));
    if (m == Meanwhile::SignOutThenBob) {
      apart_.put("notes", note("bob-1"), kBob);
      ok("auth_login", creds(kBob));  // the user switch, then Bob's first sync (run in place)
      ASSERT_EQ(count("notes", "id = 'bob-1'"), 1);
    }
  }

 public:
  // Bob's content keeps coming through after the stale reply: his cursor was not moved past it.
  void bob_still_syncs() {
    apart_.put("notes", note("bob-2"), kBob);
    auto pass = run(db(), api_);
    ASSERT_TRUE(pass) << pass.error().debug();
    EXPECT_EQ(count("notes", "id = 'bob-2'"), 1);
    EXPECT_EQ(count("notes", "id LIKE 'ada%'"), 0);
  }

 protected:
  FakeSyncStore apart_{rig_.backend, FakeSyncStore::Accounts::Apart};
};

// What A has on the device when the work starts, besides being signed in.
enum class Before {
  Clean,       // nothing to send: a sync pass goes straight to its pulls
  UnsentNote,  // one note not yet pushed
  ParkedCards  // one unsent note (so a sign-out keeps the content) and one parked flashcards request
};

struct Case {
  const char* name;
  Before before;
  const char* method;
  const char* route;  // the route whose next request is held
  Meanwhile meanwhile;
  // A's work, run on another thread; its outcome, as "ok" or the error's kind.
  std::string (*work)(EndedSessionReplies&);
  FakeReply late;        // what the backend answers, once the meanwhile is done
  const char* outcome;   // the work of an ended session says so, or ends its pass quietly
  void (*expect)(EndedSessionReplies&);
};

std::string outcome_of(const Status& s) { return s ? "ok" : std::string(kind_name(s.error().kind())); }

std::string run_sync(EndedSessionReplies& t) {
  auto r = run(t.db(), t.api_);
  return r ? "ok" : std::string(kind_name(r.error().kind()));
}
std::string ask_flashcards(EndedSessionReplies& t) {
  auto r = t.call("ai_generate_flashcards", R"({"req":{"chunk":"Ada's reading","count":2}})");
  return r.ok ? "ok" : r.error["kind"].get<std::string>();
}
std::string replay_parked(EndedSessionReplies& t) {
  cloud::api::QueueWorker worker(t.db(), t.api_, t.bus_, commands::queue_replay_handlers());
  return outcome_of(worker.run_pass());
}

class EndedSessionReplyCases : public EndedSessionReplies {
 protected:
  // A signed in (again) on a device that holds only what the case starts with.
  void start_as_ada(Before before) {
    if (rig_.tokens->has_session()) ok("auth_logout");
    ok("auth_login", creds(kAda));
    ASSERT_TRUE(database::clear_user_content(db()));
    if (before != Before::Clean) {
      sql("INSERT INTO notes (id, source_text, created_at, updated_at, dirty) VALUES ('ada-unsent', 's', 1, 1, 1)");
    }
    if (before == Before::ParkedCards) {
      ASSERT_TRUE(cloud::api::enqueue(db(), "flashcards", R"({"chunk":"Ada's reading","count":2})"));
    }
    bus_.clear();
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    start_as_ada(c.before);
    auto held = rig_.backend.hold_next(c.method, c.route);
    auto outcome = std::async(std::launch::async, [&] { return c.work(*this); });
    ASSERT_TRUE(held->wait_arrived(test_support::kPatience));
    happen(c.meanwhile);
    held->answer(c.late);
    EXPECT_EQ(outcome.get(), c.outcome);
    c.expect(*this);
  }
};

Json stale_notes_page() {
  return {{"table", "notes"}, {"rows", Json::array({note("ada-late")})}, {"next_cursor", kStaleCursor},
          {"has_more", false}};
}

TEST_F(EndedSessionReplyCases, ALateReplyOfAnEndedSessionStoresNothing) {
  const FakeReply cards = FakeReply::json(R"({"cards":[{"front":"Q","back":"A","tags":[]}]})");
  const FakeReply page = FakeReply::json(stale_notes_page().dump());
  const FakeReply acknowledged = FakeReply::json(R"({"accepted":1,"rejected":0})");
  const Case cases[] = {
      {"pull page, A signed out", Before::Clean, "GET", "/v1/sync/pull/notes", Meanwhile::SignOut, run_sync, page,
       "Unauthorized",
       [](EndedSessionReplies& t) {
         EXPECT_EQ(t.count("notes"), 0);
         EXPECT_EQ(pull_cursor(t.db(), "notes").value(), 0);
       }},
      {"pull page, A signed out and B signed in", Before::Clean, "GET", "/v1/sync/pull/notes",
       Meanwhile::SignOutThenBob, run_sync, page, "Unauthorized",
       [](EndedSessionReplies& t) {
         EXPECT_EQ(t.count("notes", "id = 'ada-late'"), 0);
         EXPECT_NE(pull_cursor(t.db(), "notes").value(), kStaleCursor);
         t.bob_still_syncs();
       }},
      {"push acknowledgement, A signed out keeping changes", Before::UnsentNote, "POST", "/v1/sync/push",
       Meanwhile::SignOutKeeping, run_sync, acknowledged, "Unauthorized",
       [](EndedSessionReplies& t) {
         // Still dirty, for A's next sign-in; no push is recorded.
         EXPECT_EQ(t.count("notes", "id = 'ada-unsent' AND dirty = 1"), 1);
         EXPECT_EQ(t.count("sync_state", "last_push_at > 0"), 0);
       }},
      {"push acknowledgement, A signed out and B signed in", Before::UnsentNote, "POST", "/v1/sync/push",
       Meanwhile::SignOutThenBob, run_sync, acknowledged, "Unauthorized",
       [](EndedSessionReplies& t) {
         EXPECT_EQ(t.count("sync_state", "last_push_at > 0"), 0);
         t.bob_still_syncs();
       }},
      {"flashcards reply, A signed out and B signed in", Before::Clean, "POST", "/v1/ai/flashcards",
       Meanwhile::SignOutThenBob, ask_flashcards, cards, "Unauthorized",
       [](EndedSessionReplies& t) { EXPECT_EQ(t.count("ai_request_queue"), 0); }},
      {"flashcards connection lost, A signed out and B signed in", Before::Clean, "POST", "/v1/ai/flashcards",
       Meanwhile::SignOutThenBob, ask_flashcards, FakeReply::drop(), "Unauthorized",
       [](EndedSessionReplies& t) {
         // Nothing parked for Bob's queue to send under his account.
         EXPECT_EQ(t.count("ai_request_queue"), 0);
         EXPECT_TRUE(t.bus_.named("ai:queued").empty());
       }},
      {"parked request's reply, A signed out keeping changes", Before::ParkedCards, "POST", "/v1/ai/flashcards",
       Meanwhile::SignOutKeeping, replay_parked, cards, "ok",
       [](EndedSessionReplies& t) {
         EXPECT_EQ(t.count("flashcards"), 0);
         EXPECT_EQ(t.count("ai_request_queue", "status = 'pending' AND retries = 0"), 1);
         EXPECT_TRUE(t.bus_.named("ai:completed").empty());
       }},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace tess::sync
