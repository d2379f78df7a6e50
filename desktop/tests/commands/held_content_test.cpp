// No account sees another's rows: when the wipe at a change of account or at a sign-out cannot be
// made, the learner is told so in a sentence, the content is held back (reads answer why, nothing
// new is captured into it, sync waits), and the wipe is made once the obstacle is gone, at the
// latest from the next start on. Each test runs once per obstacle that fails a wipe.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "commands/account.hpp"
#include "database/sessions.hpp"
#include "database/user_switch.hpp"
#include "support/eventually.hpp"
#include "support/full_disk.hpp"
#include "sync/account_upkeep.hpp"
#include "sync/cloud_fixture.hpp"
#include "sync/sync.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

constexpr const char* kAda = "ada@example.com";
constexpr const char* kBob = "bob@example.com";

std::string creds(const std::string& email) { return Json{{"creds", {{"email", email}, {"password", "pw"}}}}.dump(); }

enum class Obstacle {
  WriteLock,  // another program holds the store's write lock
  FullDisk,   // the disk has no room for one more page
};
const char* name_of(Obstacle o) { return o == Obstacle::WriteLock ? "write lock held" : "disk full"; }
constexpr Obstacle kObstacles[] = {Obstacle::WriteLock, Obstacle::FullDisk};

class HeldContent : public test_support::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    reopen();
    rig_.backend.add_account(kAda, "pw");
    rig_.backend.add_account(kBob, "pw");
  }
  void TearDown() override {
    lock_.reset();
    db_.reset();  // its files were opened through the full disk
  }

  // The store opened again, as the next start does; a short wait for another program's lock.
  void reopen() {
    db_.reset();
    database::DatabaseOptions o;
    o.pool_size = 3;
    o.busy_timeout = std::chrono::milliseconds(200);
    auto opened = database::Database::open(tmp_.path(), o);
    ASSERT_TRUE(opened) << opened.error().debug();
    db_.emplace(std::move(*opened));
  }

  void put(Obstacle o) {
    if (o == Obstacle::FullDisk) {
      disk_.fill();
      return;
    }
    auto other = database::Connection::open(db().path());
    ASSERT_TRUE(other);
    lock_.emplace(std::move(*other));
    ASSERT_TRUE(lock_->execute_batch("BEGIN IMMEDIATE"));
  }
  void clear(Obstacle o) {
    if (o == Obstacle::FullDisk) {
      disk_.free_space();
      return;
    }
    ASSERT_TRUE(lock_->execute_batch("ROLLBACK"));
    lock_.reset();
  }

  // Ada's content, with a change not yet sent.
  void ada_content() {
    sql("INSERT INTO notes (id, source_text, title, created_at, updated_at, dirty) VALUES "
        "('ada-1', 'Ada''s highlight', 'Ada''s note', 1, 1, 0), ('ada-2', 'more', 'unsent', 1, 2, 1)");
    sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('ada-s', 1, 1, 0)");
  }

  // The page's read of the notes, and the sentence it gets instead while they are held.
  Json notes_read() {
    auto r = call("db_get_notes", "{}");
    return r.ok ? Json::parse(r.ok_json) : r.error;
  }
  static Json held(std::string_view why) { return Json{{"kind", "Database"}, {"message", why}}; }

  test_support::FullDisk disk_;
  std::optional<database::Connection> lock_;
};

// Bob signs in while Ada's content is on the device; the obstacle comes while the backend tells
// who he is, so the switch's wipe is what fails.
TEST_F(HeldContent, AFailedSwitchHoldsThePreviousAccountsContentBackUntilItsWipeIsMade) {
  for (Obstacle o : kObstacles) {
    SCOPED_TRACE(name_of(o));
    ok("auth_login", creds(kAda));
    ada_content();
    ASSERT_TRUE(rig_.tokens->clear());  // Ada's session ends without a sign-out (a refused refresh)

    auto me = rig_.backend.hold_next("GET", "/v1/me");
    auto signing_in = std::async(std::launch::async, [&] { return call("auth_login", creds(kBob)); });
    ASSERT_TRUE(me->wait_arrived(test_support::kPatience));
    put(o);
    me->answer(FakeReply::json(R"({"id":"acct-2","email":"bob@example.com","created_at":"2026-01-01"})"));
    const auto signed_in = signing_in.get();

    // Bob is signed in and told what is happening; the pages read why instead of Ada's rows.
    ASSERT_TRUE(signed_in.ok) << signed_in.error.dump();
    const Json status = Json::parse(signed_in.ok_json);
    EXPECT_EQ(status["signed_in"], true);
    EXPECT_EQ(status["notice"], kSwitchPendingNotice);
    EXPECT_EQ(ok("auth_status")["notice"], kSwitchPendingNotice);
    EXPECT_EQ(notes_read(), held(database::kHeldForAccountChange));
    EXPECT_EQ(err("sync_run"), held(database::kHeldForAccountChange));
    // The store still holds Ada's rows, takes in nothing new, and sends nothing.
    EXPECT_EQ(count("notes", "id LIKE 'ada-%'"), 2);
    auto capture = database::insert_session(db(), std::string("Chromium"), std::string("Bob's article"));
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().text(), database::kHeldForAccountChange);
    rig_.backend.clear_log();
    EXPECT_FALSE(sync::run(db(), api_));
    EXPECT_FALSE(sync::account_upkeep_check(bus_, db(), api_));
    EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 0u);
    EXPECT_EQ(rig_.backend.count("GET", "/v1/sync/pull/notes"), 0u);

    // The obstacle goes: the next check makes the switch, tells the pages, and syncs Bob.
    clear(o);
    bus_.clear();
    EXPECT_TRUE(sync::account_upkeep_check(bus_, db(), api_));
    EXPECT_EQ(bus_.named("auth:changed").size(), 1u);
    EXPECT_EQ(count("notes") + count("sessions"), 0);
    EXPECT_EQ(database::last_signed_in_user(db()).value(), kBob);
    EXPECT_EQ(notes_read(), Json::array());
    EXPECT_FALSE(ok("auth_status").contains("notice"));
    EXPECT_GT(rig_.backend.count("GET", "/v1/sync/pull/notes"), 0u);
    EXPECT_TRUE(remote_.received("notes").empty());  // Ada's unsent change never went to Bob

    ok("auth_logout");
  }
}

TEST_F(HeldContent, AFailedSignOutWipeSaysSoAndIsMadeAtTheNextStart) {
  for (Obstacle o : kObstacles) {
    SCOPED_TRACE(name_of(o));
    ok("auth_login", creds(kAda));
    ada_content();
    sql("UPDATE notes SET dirty = 0");  // everything sent: the sign-out wipes

    put(o);
    const Json out = ok("auth_logout");
    EXPECT_EQ(out["signed_in"], false);
    EXPECT_EQ(out["notice"], kSignOutWipePendingNotice);
    EXPECT_FALSE(rig_.tokens->has_session());
    EXPECT_EQ(count("notes"), 2);  // still in the file, but not shown
    EXPECT_EQ(notes_read(), held(database::kHeldForSignOut));
    EXPECT_EQ(ok("auth_status")["notice"], kSignOutWipePendingNotice);
    clear(o);

    // The next start knows, holds the content back from the first read, and makes the wipe.
    reopen();
    EXPECT_EQ(database::content_hold(db()), database::ContentHold::SignOut);
    EXPECT_EQ(notes_read(), held(database::kHeldForSignOut));
    bus_.clear();
    EXPECT_TRUE(sync::account_upkeep_check(bus_, db(), api_));
    EXPECT_EQ(count("notes") + count("sessions"), 0);
    EXPECT_EQ(notes_read(), Json::array());
    EXPECT_EQ(bus_.named("auth:changed").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() / database::kSignOutWipeFile));
    reopen();
    EXPECT_EQ(database::content_hold(db()), database::ContentHold::None);
  }
}

// The obstacle is there before the sign-in: it cannot even record that the account is to be
// settled, so it is refused in a sentence and nothing changes.
TEST_F(HeldContent, ASignInTheStoreCannotRecordIsRefusedInASentence) {
  for (Obstacle o : kObstacles) {
    SCOPED_TRACE(name_of(o));
    put(o);
    EXPECT_EQ(err("auth_login", creds(kBob)), held(kSignInNotRecorded));
    clear(o);
    EXPECT_FALSE(rig_.tokens->has_session());
    EXPECT_EQ(database::content_hold(db()), database::ContentHold::None);
  }
}

}  // namespace
}  // namespace tess::commands
