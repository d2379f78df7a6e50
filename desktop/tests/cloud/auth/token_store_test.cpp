// The token store over the in-memory credential store (failures on demand), and the Secret
// Service store when no Secret Service can be reached.

#include <gtest/gtest.h>


#include "cloud/auth/token_store.hpp"
#include "platform/credentials/credential_store.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

#if defined(TESSARINE_TEST_HAVE_LIBSECRET)
#include "platform/credentials/secret_service_store.hpp"
#endif

namespace tess::cloud::auth {
namespace {

using platform::credentials::CredentialError;
using platform::credentials::MemoryCredentialStore;
using Op = MemoryCredentialStore::Op;
using Stage = CredentialError::Stage;

// Rig::entry() peeks under this same name, so a token store built with another one would make the
// entry checks look in the wrong place.
constexpr const char* kService = "test.tessarine";

// The credential store is shared with the TokenStore under test, so a test can plant entries, arm
// failures and count calls behind its back.
struct Rig {
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  // Looks straight into the credential store, which lets a test tell what was persisted apart from
  // what the token store holds in memory.
  std::optional<std::string> entry() const { return store->peek(kService, "refresh_token"); }
};

TEST(TokenStore, FirstStartIsSignedOut) {
  Rig rig;
  auto tokens = TokenStore::open(rig.store, kService);
  EXPECT_FALSE(tokens->has_session());
  EXPECT_FALSE(tokens->access_token());
  // The answer has two layers: the outer result says the lookup worked, the inner optional that
  // nothing is stored. A missing entry is therefore no error.
  auto r = tokens->refresh_token();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST(TokenStore, StartWithAnEntryIsSignedInWithoutAccessToken) {
  Rig rig;
  rig.store->put(kService, "refresh_token", "r-1");
  auto tokens = TokenStore::open(rig.store, kService);
  EXPECT_TRUE(tokens->has_session());
  // Only the refresh token is found in the credential store, so after a restart the access token
  // has to be obtained again.
  EXPECT_FALSE(tokens->access_token());
  EXPECT_EQ(*tokens->refresh_token(), std::optional<std::string>("r-1"));
}

TEST(TokenStore, LoadFailureAtStartIsDroppedAndSignedOut) {
  Rig rig;
  rig.store->put(kService, "refresh_token", "r-1");
  // The entry is present, so the signed-out state below can only come from the failed read. open()
  // still hands back a usable store instead of an error.
  rig.store->fail(Op::Read, {Stage::Operation, "locked"}, 1);
  auto tokens = TokenStore::open(rig.store, kService);
  EXPECT_FALSE(tokens->has_session());
}

TEST(TokenStore, SetAndClear) {
  Rig rig;
  TokenStore tokens(rig.store, kService);
  ASSERT_TRUE(tokens.set("a-1", "r-1"));
  EXPECT_EQ(tokens.access_token(), "a-1");
  EXPECT_TRUE(tokens.has_session());
  EXPECT_EQ(rig.entry(), "r-1");
  // Kept to show below that a clear moves the generation on, so a holder of the old number can
  // notice the change.
  const auto gen = tokens.generation();

  ASSERT_TRUE(tokens.clear());
  EXPECT_FALSE(tokens.has_session());
  EXPECT_FALSE(tokens.access_token());
  EXPECT_FALSE(rig.entry());
  EXPECT_NE(tokens.generation(), gen);
  // Clearing again, with no entry left, still succeeds.
  EXPECT_TRUE(tokens.clear());

  // After a clear the credential store is asked once more.
  const auto reads = rig.store->calls(Op::Read);
  auto r = tokens.refresh_token();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(rig.store->calls(Op::Read), reads + 1);
}

// A refresh stays in its session; a sign-in or sign-out starts another, and what the old one
// still does (renew, end) then changes nothing.
TEST(TokenStore, SessionsMoveOnSignInAndOutButNotOnRefresh) {
  Rig rig;
  TokenStore tokens(rig.store, kService);
  ASSERT_TRUE(tokens.set("a-1", "r-1"));
  const auto first = tokens.session();
  // The boolean inside the result says whether the renewal was applied. True here, because the
  // session is still the current one.
  EXPECT_EQ(tokens.renew(first, "a-2", "r-2"), Result<bool>(true));
  EXPECT_EQ(tokens.session(), first);
  EXPECT_EQ(tokens.access_token(), "a-2");
  EXPECT_EQ(tokens.refresh_token_of(first).value(), "r-2");

  ASSERT_TRUE(tokens.set("b-1", "rb-1"));  // someone else signs in
  EXPECT_NE(tokens.session(), first);
  // A late renewal is not an error: the result succeeds but holds false, and a-3 and r-3 are
  // dropped.
  EXPECT_EQ(tokens.renew(first, "a-3", "r-3"), Result<bool>(false));
  // Ending a session that is already over counts as success, yet it must leave the newer sign-in
  // alone, both in memory and in the credential store.
  EXPECT_TRUE(tokens.end_session(first));
  EXPECT_EQ(tokens.access_token(), "b-1");
  EXPECT_EQ(rig.entry(), "rb-1");
  // Asking for the old session's token gives nothing rather than rb-1, so work begun for one
  // account cannot go on with another's token.
  EXPECT_EQ(tokens.refresh_token_of(first).value(), std::nullopt);

  const auto second = tokens.session();
  ASSERT_TRUE(tokens.end_session(second));
  EXPECT_FALSE(tokens.has_session());
  EXPECT_FALSE(rig.entry());
}

TEST(TokenStore, EmptySlotWithAnEntryFillsTheSlot) {
  Rig rig;
  // Built directly and before the entry exists, so the memory slot starts empty. has_session()
  // looks at memory alone and stays false until refresh_token() has fetched the entry.
  TokenStore tokens(rig.store, kService);
  rig.store->put(kService, "refresh_token", "left-over");
  EXPECT_FALSE(tokens.has_session());
  EXPECT_EQ(*tokens.refresh_token(), std::optional<std::string>("left-over"));
  EXPECT_TRUE(tokens.has_session());
  // Now memory answers without asking the store.
  const auto reads = rig.store->calls(Op::Read);
  EXPECT_TRUE(tokens.refresh_token());
  EXPECT_EQ(rig.store->calls(Op::Read), reads);
}

TEST(TokenStore, CredentialStoreFailuresCarryTheirPrefix) {
  // The stage picks the prefix first: Entry gives "keyring entry" for a read and a write alike,
  // while Operation names the step that failed.
  struct Case {
    Op op;
    Stage stage;
    std::string expected;
  };
  std::vector<Case> cases = {
      {Op::Read, Stage::Operation, "keyring read: boom"},
      {Op::Read, Stage::Entry, "keyring entry: boom"},
      {Op::Write, Stage::Operation, "keyring write: boom"},
      {Op::Write, Stage::Entry, "keyring entry: boom"},
      {Op::Remove, Stage::Operation, "keyring delete: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // A fresh rig for each case keeps an armed failure or a stored token from reaching the next
    // one.
    Rig rig;
    TokenStore tokens(rig.store, kService);
    rig.store->fail(c.op, {c.stage, "boom"});
    Status st;
    if (c.op == Op::Read) {
      auto r = tokens.refresh_token();
      // Drops the token and keeps just the error, so all three operations share the checks after
      // the branches.
      st = r ? Status{} : fail(r.error());
    } else if (c.op == Op::Write) {
      st = tokens.set("a", "r");
      // Memory first: the new tokens are in use for this run.
      EXPECT_EQ(tokens.access_token(), "a");
      EXPECT_TRUE(tokens.has_session());
    } else {
      // Nothing was set in this case, yet the error surfaces: clear() asks the credential store to
      // remove the entry even when memory is empty.
      st = tokens.clear();
      EXPECT_FALSE(tokens.has_session());
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), AppError::internal(c.expected));
  }
}

TEST(TokenStore, WithoutAnyCredentialStoreEveryPersistentStepFails) {
  // The text given here comes back after the "keyring entry: " prefix, the same one an Entry stage
  // failure carries.
  TokenStore tokens(std::make_shared<platform::credentials::UnavailableCredentialStore>("none here"), kService);
  auto st = tokens.set("a", "r");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), AppError::internal("keyring entry: none here"));
}

#if defined(TESSARINE_TEST_HAVE_LIBSECRET)
// No session bus, so no Secret Service: every step reports the store's failure, never a file.
TEST(SecretServiceStore, WithoutASecretServiceSignInFailsCleanly) {
  // Must be set before the store is used, or the test would reach the real session bus of the
  // machine it runs on.
  test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessarine-test-bus");

  auto store = std::make_shared<platform::credentials::SecretServiceStore>();
  auto tokens = TokenStore::open(store, kService);
  EXPECT_FALSE(tokens->has_session());
  // open() swallowed the load failure, so load() is called again to see the error itself.
  auto loaded = tokens->load();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded, ErrorIs(ErrorKind::Internal));
  // rfind with position 0 is a starts-with test. Just the prefix is compared, because the rest of
  // the text depends on the system.
  EXPECT_EQ(loaded.error().text().rfind("keyring ", 0), 0u) << loaded.error().text();
  auto st = tokens->set("a", "r");
  ASSERT_FALSE(st);
  EXPECT_THAT(st, ErrorIs(ErrorKind::Internal));
  EXPECT_EQ(st.error().text().rfind("keyring ", 0), 0u) << st.error().text();
}
#endif

}  // namespace
}  // namespace tess::cloud::auth
