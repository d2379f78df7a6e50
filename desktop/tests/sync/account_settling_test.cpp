// Two settlings of one sign-in at once: the sign-in itself and the account upkeep's check. The
// first to ask reads the account and makes the switch, its wipe included, once; the other waits
// for it and reports what truly happened. The sign-in is held at its account read (a request the
// fake backend keeps unanswered) until the upkeep's check is seen waiting for it.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "commands/account.hpp"
#include "database/user_switch.hpp"
#include "support/eventually.hpp"
#include "sync/account_settling.hpp"
#include "sync/account_upkeep.hpp"
#include "sync/cloud_fixture.hpp"

namespace tess::sync {
namespace {

using json::Json;
using test_support::FakeReply;

class AccountSettlingTest : public test_support::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    rig_.backend.add_account("ada@example.com", "pw");
    rig_.backend.add_account("bob@example.com", "pw");
  }
  static std::string creds(const char* email) {
    return Json{{"creds", {{"email", email}, {"password", "pw"}}}}.dump();
  }
  // Ada's content on the device, her session ended without a sign-out.
  void ada_was_here() {
    ok("auth_login", creds("ada@example.com"));
    sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('ada-row', 1, 1, 1)");
    ASSERT_TRUE(rig_.tokens->clear());
  }
};

TEST_F(AccountSettlingTest, TheChangeOfAccountRunsOnceAndEveryCallerReportsIt) {
  struct Case {
    const char* what;
    bool wipe_fails;
  };
  for (const Case c : {Case{"the wipe succeeds", false}, Case{"the wipe fails", true}}) {
    SCOPED_TRACE(c.what);
    ada_was_here();
    if (c.wipe_fails) sql("CREATE TRIGGER keep_sessions BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'locked'); END");
    rig_.backend.clear_log();
    const std::uint64_t wipes_before = db().content_state().wipes;
    // The sign-in's background sync, which would try the switch again, waits until the end.
    std::vector<runtime::Task> parked;
    tasks_.run_on = [&](runtime::Task task) { parked.push_back(std::move(task)); };

    auto me = rig_.backend.hold_next("GET", "/v1/me");
    auto signing_in = std::async(std::launch::async, [&] { return call("auth_login", creds("bob@example.com")); });
    ASSERT_TRUE(me->wait_arrived(test_support::kPatience));
    auto upkeep = std::async(std::launch::async, [&] { return account_upkeep_check(bus_, db(), api_); });
    ASSERT_TRUE(test_support::eventually([] { return settlings_waiting() == 1; }));
    me->answer(FakeReply::json(R"({"id":"acct-2","email":"bob@example.com","created_at":"2026-01-01"})"));
    const auto signed_in = signing_in.get();
    const bool upkeep_finished = upkeep.get();

    EXPECT_EQ(rig_.backend.count("GET", "/v1/me"), 1u);  // read once, for both
    EXPECT_EQ(db().content_state().wipes - wipes_before, 1u);  // one wipe, made or not
    ASSERT_TRUE(signed_in.ok) << signed_in.error.dump();
    const Json status = Json::parse(signed_in.ok_json);
    EXPECT_EQ(status["email"], "bob@example.com");
    if (c.wipe_fails) {
      EXPECT_EQ(status["notice"], commands::kSwitchPendingNotice);
      EXPECT_FALSE(upkeep_finished);
      EXPECT_EQ(count("sessions", "id = 'ada-row'"), 1);
      EXPECT_TRUE(database::account_unsettled(db()).value());
      sql("DROP TRIGGER keep_sessions");
      EXPECT_TRUE(account_upkeep_check(bus_, db(), api_));  // tried again, and made
    } else {
      EXPECT_FALSE(status.contains("notice"));
      EXPECT_TRUE(upkeep_finished);
    }
    EXPECT_EQ(count("sessions", "id = 'ada-row'"), 0);
    EXPECT_EQ(database::last_signed_in_user(db()).value(), "bob@example.com");
    EXPECT_FALSE(database::account_unsettled(db()).value());
    EXPECT_TRUE(remote_.received("sessions").empty());  // Ada's row never went to Bob
    tasks_.run_on = nullptr;
    for (auto& task : parked) task();
    ok("auth_logout");
  }
}

}  // namespace
}  // namespace tess::sync
