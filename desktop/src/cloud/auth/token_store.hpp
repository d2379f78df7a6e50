#pragma once
// The signed-in learner's two backend tokens. The access token lives only in memory; the refresh
// token lives in memory and in the credential store, so the learner stays signed in across runs.
// Signed in means exactly: a refresh token is held in memory.
//
// Each slot has its own reader-writer lock; no reader lock is held across a credential-store
// call. A generation counter moves on every change of the tokens, so a backend call that met 401
// can tell whether the tokens changed since it read them (see ApiClient's refresh). A session
// number moves on every sign-in and sign-out, but not on a refresh: a request belongs to the
// session it was sent in and is never sent again under another one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "platform/credentials/credential_store.hpp"

namespace tess::cloud::auth {

inline constexpr std::string_view kRefreshAccount = "refresh_token";

class TokenStore {
 public:
  // Both slots empty. `service` is the credential-store service name (the application identifier).
  explicit TokenStore(std::shared_ptr<platform::credentials::CredentialStore> store,
                      std::string service = {});

  // The start-up sequence: a store with both slots empty, then `load`; a token found goes into
  // the refresh slot, a failure is dropped and the learner starts signed out.
  static std::shared_ptr<TokenStore> open(std::shared_ptr<platform::credentials::CredentialStore> store,
                                          std::string service = {});

  // Reads the credential-store entry; does not touch memory. Nothing when there is no entry.
  Result<std::optional<std::string>> load() const;
  // Memory first, then the credential store (a token found there is kept in memory too).
  Result<std::optional<std::string>> refresh_token();
  // A new session (a sign-in): access slot, refresh slot, then the credential store. Memory is
  // changed even when the credential-store write fails.
  Status set(std::string access, std::string refresh);
  // The refreshed pair of `session`, stored like `set` but in the same session. False, and
  // nothing changed, when that session has ended meanwhile (a sign-out or another sign-in).
  Result<bool> renew(std::uint64_t session, std::string access, std::string refresh);
  // Access slot, refresh slot, then deletes the entry (a missing entry counts as deleted).
  Status clear();
  // `clear`, but only while `session` is still the current one (a refresh refused for a session
  // that has ended must not sign out the one that followed it).
  Status end_session(std::uint64_t session);
  bool has_session() const;

  std::optional<std::string> access_token() const;
  struct AccessSnapshot {
    std::optional<std::string> token;
    std::uint64_t generation = 0;
    std::uint64_t session = 0;
  };
  // The access token together with the generation and the session it belongs to.
  AccessSnapshot access_snapshot() const;
  std::uint64_t generation() const;
  std::uint64_t session() const;
  // The refresh token of `session` (memory first, then the credential store); nothing when
  // `session` is no longer the current one.
  Result<std::optional<std::string>> refresh_token_of(std::uint64_t session);

  // The account the held session belongs to, as the backend described it at sign-in or at the
  // first read of the sign-in state after start: the pages ask for the state often, the backend
  // is asked once per session. Forgotten with the tokens (`clear`).
  struct Account {
    std::optional<std::string> email;
    std::optional<std::string> name;
    friend bool operator==(const Account&, const Account&) = default;
  };
  void remember_account(Account account);
  std::optional<Account> account() const;

  // Serialises token refreshes of every client that shares this store.
  std::mutex& refresh_gate() const { return refresh_gate_; }

 private:
  std::shared_ptr<platform::credentials::CredentialStore> store_;
  std::string service_;
  // With write_gate_ held: the pair into memory and the credential store; forget: both out
  // (always a new session).
  Status store_pair(std::string access, std::string refresh, bool new_session);
  Status forget();

  // Serialises the writers (sign-in, refresh, sign-out), credential-store calls included.
  mutable std::mutex write_gate_;
  // Moves with the access slot (under its lock, write_gate_ held), before the refresh slot.
  std::atomic<std::uint64_t> session_{0};
  mutable std::shared_mutex access_mutex_;
  std::optional<std::string> access_;
  std::uint64_t generation_ = 0;  // guarded by access_mutex_
  mutable std::shared_mutex refresh_mutex_;
  std::optional<std::string> refresh_;
  std::optional<Account> account_;  // guarded by refresh_mutex_
  mutable std::mutex refresh_gate_;
};

}  // namespace tess::cloud::auth
