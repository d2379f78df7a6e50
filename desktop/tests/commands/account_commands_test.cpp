// The account commands through JSON payloads against the fake backend: sign-in and sign-up,
// the user switch, sign-out, the sign-in state, the profile and the password-reset mail.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/account.hpp"
#include "database/user_switch.hpp"
#include "sync/cloud_fixture.hpp"
#include "sync/sync.hpp"

namespace tess::commands {
namespace {

using json::Json;
using platform::credentials::CredentialError;
using platform::credentials::MemoryCredentialStore;
using test_support::FakeReply;

std::string creds(const std::string& email, const std::string& password, const char* name = nullptr) {
  Json c = {{"email", email}, {"password", password}};
  if (name) c["name"] = name;
  return Json{{"creds", c}}.dump();
}

class AccountCommands : public test_support::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    rig_.backend.add_account("ada@example.com", "pw", std::string("Ada"));
    rig_.backend.add_account("bob@example.com", "pw");
  }
  std::size_t auth_events() { return bus_.named("auth:changed").size(); }
  std::optional<std::string> persisted() { return rig_.credentials->peek("test.tessarine", "refresh_token"); }
  std::optional<std::string> last_user() { return database::last_signed_in_user(db()).value(); }
  void content() {
    sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('s-" + std::to_string(++rows_) +
        "', 1, 1, 0)");
    sql("INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, "
        "metrics_json, computed_at, created_at, updated_at, dirty) VALUES ('r-" +
        std::to_string(rows_) + "', 'daily', 0, 1, 's', '{}', '{}', 1, 1, 1, 0)");
  }
  int rows_ = 0;
};

TEST_F(AccountCommands, CredentialsAreCheckedBeforeAnythingIsSent) {
  for (const char* command : {"auth_login", "auth_register"}) {
    for (const auto& payload : {creds(" \t\u00a0", "pw"), creds("ada@example.com", "")}) {
      SCOPED_TRACE(std::string(command) + " " + payload);
      EXPECT_EQ(err(command, payload),
                Json::parse(R"({"kind":"InvalidInput","message":"email and password required"})"));
    }
  }
  EXPECT_EQ(err("auth_request_password_reset", R"({"email":"  "})"),
            Json::parse(R"({"kind":"InvalidInput","message":"email required"})"));
  EXPECT_TRUE(rig_.backend.requests().empty());
  // A missing field is refused by the decoder.
  EXPECT_TRUE(err("auth_login", R"({"creds":{"email":"a"}})").is_string());
}

TEST_F(AccountCommands, SignInStoresTheSessionRecordsTheUserAndSyncs) {
  // The address goes out as typed (the fake knows it only with its spaces); a password of spaces passes.
  rig_.backend.add_account(" ada2@example.com ", "   ", std::string("Ada Two"));
  auto status = ok("auth_login", creds(" ada2@example.com ", "   "));
  EXPECT_EQ(status, Json::parse(R"({"signed_in":true,"email":" ada2@example.com ","name":"Ada Two"})"));
  EXPECT_TRUE(rig_.tokens->has_session());
  EXPECT_TRUE(persisted().has_value());
  EXPECT_EQ(last_user(), " ada2@example.com ");
  ASSERT_EQ(auth_events(), 1u);
  EXPECT_EQ(bus_.named("auth:changed")[0].payload, R"({"signed_in":true})");
  EXPECT_EQ(bus_.named("sync:progress").size(), 1u);  // the background sync ran in place

  EXPECT_EQ(ok("auth_status"), status);
}

TEST_F(AccountCommands, RegistrationSendsTheTrimmedNameOnlyWhenThereIsOne) {
  auto status = ok("auth_register", creds("new@example.com", "pw", "  Grace Hopper \n"));
  EXPECT_EQ(status["name"], "Grace Hopper");
  auto blank = ok("auth_register", creds("other@example.com", "pw", "   "));
  EXPECT_TRUE(blank["name"].is_null());
  auto sent = rig_.backend.requests_to("POST", "/v1/auth/register");
  ASSERT_EQ(sent.size(), 2u);
  // The fake lists the member names sorted.
  EXPECT_EQ(sent[0].body_keys, (std::vector<std::string>{"email", "name", "password"}));
  EXPECT_EQ(sent[1].body_keys, (std::vector<std::string>{"email", "password"}));
  EXPECT_EQ(err("auth_register", creds("new@example.com", "pw"))["kind"], "Backend");  // 409 from the backend
}

TEST_F(AccountCommands, RefusedSignInChangesNothing) {
  EXPECT_EQ(err("auth_login", creds("ada@example.com", "wrong")), Json::parse(R"({"kind":"Unauthorized"})"));
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_FALSE(persisted());
  EXPECT_EQ(auth_events(), 0u);
  EXPECT_EQ(rig_.backend.count("GET", "/v1/me"), 0u);
}

TEST_F(AccountCommands, ASessionTheCredentialStoreCannotKeepIsNotKept) {
  rig_.credentials->fail(MemoryCredentialStore::Op::Write,
                         CredentialError{CredentialError::Stage::Operation, "locked"});
  EXPECT_EQ(err("auth_login", creds("ada@example.com", "pw")),
            Json::parse(R"({"kind":"Internal","message":"keyring write: locked"})"));
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_FALSE(rig_.tokens->access_token());
  EXPECT_FALSE(persisted());
  EXPECT_EQ(rig_.backend.count("GET", "/v1/me"), 0u);
  EXPECT_EQ(auth_events(), 0u);
  EXPECT_EQ(last_user(), std::nullopt);
  EXPECT_EQ(ok("auth_status"), Json::parse(R"({"signed_in":false,"email":null,"name":null})"));
}

// Sign-in is all or nothing: when the account cannot be read after the tokens were stored, the
// session is not kept (its tokens go from the credential store too) and the learner, told the
// sign-in failed, is signed out, with no word of a removal that was never tried.
TEST_F(AccountCommands, AnAccountReadFailingAfterSignInLeavesTheLearnerSignedOut) {
  rig_.backend.script("GET", "/v1/me", FakeReply::with_status(500, "oops"));
  EXPECT_EQ(err("auth_login", creds("ada@example.com", "pw")),
            Json::parse(R"({"kind":"Backend","message":"500: oops"})"));
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_FALSE(persisted());
  EXPECT_EQ(auth_events(), 0u);
  EXPECT_EQ(last_user(), std::nullopt);
  EXPECT_FALSE(database::account_unsettled(db()).value());
  EXPECT_EQ(ok("auth_status"), Json::parse(R"({"signed_in":false,"email":null,"name":null})"));

  // Someone signed in before: they are signed out now, and the pages are told.
  ok("auth_login", creds("ada@example.com", "pw"));
  bus_.clear();
  rig_.backend.script("GET", "/v1/me", FakeReply::with_status(500, "oops"));
  err("auth_login", creds("bob@example.com", "pw"));
  EXPECT_FALSE(rig_.tokens->has_session());
  ASSERT_EQ(auth_events(), 1u);
  EXPECT_EQ(bus_.named("auth:changed")[0].payload, R"({"signed_in":false})");
  EXPECT_EQ(last_user(), "ada@example.com");

  // A credential store that cannot forget the session keeps it unsettled for the next start,
  // which settles it before anything is synced.
  rig_.credentials->fail(MemoryCredentialStore::Op::Remove, CredentialError{CredentialError::Stage::Operation, "busy"});
  rig_.backend.script("GET", "/v1/me", FakeReply::with_status(500, "oops"));
  err("auth_login", creds("bob@example.com", "pw"));
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_TRUE(persisted());
  EXPECT_TRUE(database::account_unsettled(db()).value());
}

TEST_F(AccountCommands, NoSyncRunsUntilTheSignedInAccountIsKnown) {
  ok("auth_login", creds("ada@example.com", "pw"));
  sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('ada-row', 1, 1, 1)");
  ASSERT_TRUE(rig_.tokens->clear());  // the session ends without a sign-out

  // Bob's sign-in stored his tokens, but the run ended before his account was read: his session
  // comes back at the next start with its account unsettled, and no pass may push Ada's row into
  // his account while it cannot be read.
  ASSERT_TRUE(database::mark_account_unsettled(db()));
  rig_.sign_in("bob@example.com");
  rig_.backend.script("GET", "/v1/me", FakeReply::with_status(500, "oops"));
  rig_.backend.clear_log();
  EXPECT_FALSE(sync::run(db(), api_));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 0u);
  EXPECT_EQ(rig_.backend.count("GET", "/v1/sync/pull/sessions"), 0u);

  // Once it can be read, the pass applies the switch before anything is sent.
  auto r = sync::run(db(), api_);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pushed, 0u);
  EXPECT_TRUE(remote_.received("sessions").empty());
  EXPECT_EQ(count("sessions", "id = 'ada-row'"), 0);
  EXPECT_EQ(last_user(), "bob@example.com");
}

TEST_F(AccountCommands, LocalContentFollowsTheAccount) {
  // Background syncs are parked, so the store shows what the sign-in itself did.
  std::vector<runtime::Task> parked;
  tasks_.run_on = [&](runtime::Task t) { parked.push_back(std::move(t)); };

  ok("auth_login", creds("ada@example.com", "pw"));
  content();
  ok("auth_logout");
  EXPECT_EQ(count("sessions"), 0);             // sign-out wipes the learning content
  EXPECT_EQ(count("learner_reflections"), 1);  // and keeps the learner's own records
  EXPECT_EQ(last_user(), "ada@example.com");

  content();
  ok("auth_login", creds("ada@example.com", "pw"));
  EXPECT_EQ(count("sessions"), 1);  // the same account: nothing more is wiped

  // The session ends without a sign-out (a refused refresh), then someone else signs in.
  ASSERT_TRUE(rig_.tokens->clear());
  const std::size_t before = parked.size();
  ok("auth_login", creds("bob@example.com", "pw"));
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_EQ(count("learner_reflections"), 0);
  EXPECT_EQ(last_user(), "bob@example.com");
  EXPECT_EQ(parked.size(), before + 1);  // the background sync starts after the wipe
}

TEST_F(AccountCommands, SignOutEndsTheSessionEverywhere) {
  auto tokens = rig_.sign_in();
  content();
  EXPECT_EQ(ok("auth_logout"), Json::parse(R"({"signed_in":false,"email":null,"name":null})"));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 0u);  // nothing dirty
  EXPECT_EQ(rig_.backend.requests_to("POST", "/v1/auth/logout").at(0).body_keys, std::vector<std::string>{"refresh"});
  EXPECT_FALSE(rig_.backend.refresh_token_live(tokens.refresh));
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_FALSE(persisted());
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_EQ(bus_.named("auth:changed").at(0).payload, R"({"signed_in":false})");
}

TEST_F(AccountCommands, SignOutWhileOfflineStillSignsOut) {
  std::string url;
  {
    test_support::FakeBackend gone;
    url = gone.base_url();
  }
  api_ = cloud::api::ApiClient(url, *net::HttpClient::create(test_support::ApiRig::fast_settings()), rig_.tokens);
  rig_.sign_in();
  content();
  EXPECT_EQ(ok("auth_logout")["signed_in"], false);
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_EQ(auth_events(), 1u);
}

TEST_F(AccountCommands, SignOutWhileOfflineKeepsChangesNotYetSent) {
  ok("auth_login", creds("ada@example.com", "pw"));
  content();
  sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('unsent', 1, 1, 1)");
  auto online = api_;
  std::string url;
  {
    test_support::FakeBackend gone;
    url = gone.base_url();
  }
  api_ = cloud::api::ApiClient(url, *net::HttpClient::create(test_support::ApiRig::fast_settings()), rig_.tokens);
  const Json out = ok("auth_logout");
  EXPECT_EQ(out["signed_in"], false);
  EXPECT_EQ(out["notice"], kKeptUnsentNotice);  // the learner is told why the content stayed
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_EQ(count("sessions", "id = 'unsent' AND dirty = 1"), 1);

  // The same account signs in again: nothing is wiped and its sync sends the row.
  api_ = online;
  ok("auth_login", creds("ada@example.com", "pw"));
  EXPECT_EQ(count("sessions", "id = 'unsent' AND dirty = 0"), 1);
  const auto sent = remote_.received("sessions");
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const Json& r) { return r["id"] == "unsent"; }));
}

// One pass sends at most 500 rows of a table: sign-out runs passes until everything is sent, and
// only then wipes.
TEST_F(AccountCommands, SignOutSendsEverythingBeforeItWipes) {
  // Big pushes: room for a loaded machine, since a pass that times out keeps the content.
  api_ = rig_.client(test_support::ApiRig::fast_settings(std::chrono::milliseconds(60'000)));
  rig_.sign_in();
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO sessions (id, started_at, updated_at) SELECT 's' || i, i, i FROM n");
  const Json out = ok("auth_logout");
  EXPECT_FALSE(out.contains("notice"));
  EXPECT_EQ(remote_.received("sessions").size(), 1200u);
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 3u);
  EXPECT_EQ(count("sessions"), 0);
}

TEST_F(AccountCommands, SignOutKeepsWhatTheBackendWouldNotTake) {
  rig_.sign_in();
  sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('unsent', 1, 1, 1)");
  rig_.backend.script("POST", "/v1/sync/push", FakeReply::with_status(500, "down"), -1);
  const Json out = ok("auth_logout");
  EXPECT_EQ(out["signed_in"], false);
  EXPECT_EQ(out["notice"], kKeptUnsentNotice);
  EXPECT_EQ(count("sessions", "id = 'unsent' AND dirty = 1"), 1);
  EXPECT_FALSE(rig_.tokens->has_session());
}

// A pass that fails after everything was sent (one table's pull refused) does not keep the
// content: only changes that truly remain unsent do.
TEST_F(AccountCommands, SignOutWipesWhenOnlyAPullFailed) {
  rig_.sign_in();
  content();
  sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('sent-now', 1, 1, 1)");
  rig_.backend.script("GET", "/v1/sync/pull/notes", FakeReply::with_status(503, "busy"), -1);
  const Json out = ok("auth_logout");
  EXPECT_FALSE(out.contains("notice"));
  EXPECT_EQ(remote_.received("sessions").size(), 1u);
  EXPECT_EQ(count("sessions"), 0);
}

// The previous account's content cannot be wiped at a change of account: the new account is
// signed in but stays unsettled, and nothing is synced until the wipe has been made.
TEST_F(AccountCommands, AFailedWipeAtAChangeOfAccountHoldsSyncBackUntilItSucceeds) {
  ok("auth_login", creds("ada@example.com", "pw"));
  sql("INSERT INTO sessions (id, started_at, updated_at, dirty) VALUES ('ada-row', 1, 1, 1)");
  ASSERT_TRUE(rig_.tokens->clear());  // the session ends without a sign-out
  sql("CREATE TRIGGER keep_sessions BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'locked'); END");

  EXPECT_EQ(ok("auth_login", creds("bob@example.com", "pw"))["email"], "bob@example.com");
  EXPECT_TRUE(database::account_unsettled(db()).value());
  EXPECT_EQ(last_user(), "ada@example.com");
  rig_.backend.clear_log();
  EXPECT_FALSE(sync::run(db(), api_));
  EXPECT_EQ(rig_.backend.count("POST", "/v1/sync/push"), 0u);
  EXPECT_EQ(rig_.backend.count("GET", "/v1/sync/pull/sessions"), 0u);

  sql("DROP TRIGGER keep_sessions");
  auto r = sync::run(db(), api_);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(count("sessions", "id = 'ada-row'"), 0);
  EXPECT_TRUE(remote_.received("sessions").empty());
  EXPECT_EQ(last_user(), "bob@example.com");
  EXPECT_FALSE(database::account_unsettled(db()).value());
}

TEST_F(AccountCommands, SignOutFailsWhenTheCredentialStoreCannotForget) {
  rig_.sign_in();
  content();
  rig_.credentials->fail(MemoryCredentialStore::Op::Remove, CredentialError{CredentialError::Stage::Operation, "busy"});
  EXPECT_EQ(err("auth_logout"), Json::parse(R"({"kind":"Internal","message":"keyring delete: busy"})"));
  EXPECT_FALSE(rig_.tokens->has_session());
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(auth_events(), 0u);
}

TEST_F(AccountCommands, StatusAsksTheBackendOnlyWhileSignedIn) {
  EXPECT_EQ(ok("auth_status"), Json::parse(R"({"signed_in":false,"email":null,"name":null})"));
  EXPECT_TRUE(rig_.backend.requests().empty());

  // Both tokens refused: Unauthorized, and the refresh failure signed the learner out.
  rig_.sign_in();
  rig_.backend.expire_access_tokens();
  rig_.backend.revoke_refresh_tokens();
  EXPECT_EQ(err("auth_status"), Json::parse(R"({"kind":"Unauthorized"})"));
  rig_.backend.clear_log();
  EXPECT_EQ(ok("auth_status")["signed_in"], false);
  EXPECT_TRUE(rig_.backend.requests().empty());
  EXPECT_EQ(auth_events(), 0u);
}

TEST_F(AccountCommands, TheAccountIsReadOncePerSession) {
  // A session kept from an earlier run: the first read of the state asks, the later ones do not.
  rig_.sign_in("ada@example.com");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ok("auth_status")["email"], "ada@example.com");
  EXPECT_EQ(rig_.backend.count("GET", "/v1/me"), 1u);

  // The session ends (a refused refresh forgets the tokens): signed out, without asking.
  ASSERT_TRUE(rig_.tokens->clear());
  rig_.backend.clear_log();
  EXPECT_EQ(ok("auth_status")["signed_in"], false);
  EXPECT_TRUE(rig_.backend.requests().empty());

  // A sign-in reads its account once, and the state is that account's from then on.
  ok("auth_login", creds("bob@example.com", "pw"));
  EXPECT_EQ(ok("auth_status")["email"], "bob@example.com");
  EXPECT_EQ(ok("auth_update_profile", R"({"update":{"name":"Bob"}})")["name"], "Bob");
  EXPECT_EQ(ok("auth_status")["name"], "Bob");
  EXPECT_EQ(rig_.backend.count("GET", "/v1/me"), 1u);
}

TEST_F(AccountCommands, ProfileChangeSendsTheTrimmedNameOrNull) {
  EXPECT_EQ(err("auth_update_profile", R"({"update":{"name":"x"}})"), Json::parse(R"({"kind":"Unauthorized"})"));
  rig_.sign_in("ada@example.com");
  EXPECT_EQ(ok("auth_update_profile", R"({"update":{"name":"  Lovelace "}})")["name"], "Lovelace");
  EXPECT_TRUE(ok("auth_update_profile", R"({"update":{}})")["name"].is_null());
  auto sent = rig_.backend.requests_to("PATCH", "/v1/me");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"name":"Lovelace"})");
  EXPECT_EQ(sent[1].body, R"({"name":null})");
  EXPECT_EQ(auth_events(), 2u);

  rig_.backend.script("PATCH", "/v1/me", FakeReply::with_status(429).header("retry-after", "60"));
  EXPECT_EQ(err("auth_update_profile", R"({"update":{}})"), Json::parse(R"({"kind":"RateLimited","message":"60"})"));
  EXPECT_EQ(auth_events(), 2u);
}

TEST_F(AccountCommands, PasswordResetAnswersTheBackendsText) {
  EXPECT_EQ(ok("auth_request_password_reset", R"({"email":"  ada@example.com "})"),
            "If the address is known, a reset link is on its way.");
  rig_.backend.script("POST", "/v1/auth/forgot-password", FakeReply::json(R"({"other":1})"));
  EXPECT_EQ(err("auth_request_password_reset", R"({"email":"a@b.c"})")["kind"], "Network");
  rig_.backend.script("POST", "/v1/auth/forgot-password", FakeReply::json(R"({"detail":"Account suspended"})", 403));
  EXPECT_EQ(err("auth_request_password_reset", R"({"email":"a@b.c"})"),
            Json::parse(R"({"kind":"Backend","message":"This account has been suspended. Please contact support."})"));
}

}  // namespace
}  // namespace tess::commands
