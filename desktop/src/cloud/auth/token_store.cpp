/*
 * Holds the access token in memory only, and the refresh token in memory and in the credential
 * store. Changes of the pair take write_gate_ and then update the access slot, the refresh slot
 * and the credential store in that order. The two slot locks are never held together, nor during a
 * credential store call, so reading a slot does not wait for the keyring. The session number lets
 * late work detect that another sign-in or a sign-out came first.
 */
#include "cloud/auth/token_store.hpp"

#include "config/build_info.hpp"

namespace tess::cloud::auth {

namespace {

using platform::credentials::CredentialError;

AppError keyring_error(std::string_view operation_prefix, const CredentialError& e) {
  if (e.stage == CredentialError::Stage::Entry) return AppError::internal("keyring entry: " + e.description);
  return AppError::internal(std::string(operation_prefix) + e.description);
}

}  // namespace

TokenStore::TokenStore(std::shared_ptr<platform::credentials::CredentialStore> store, std::string service)
    : store_(std::move(store)), service_(service.empty() ? std::string(config::app_identifier()) : std::move(service)) {
  // Keeps store_ non-null, since the methods below dereference it unchecked.
  if (!store_) {
    store_ = std::make_shared<platform::credentials::UnavailableCredentialStore>("no credential store");
  }
}

std::shared_ptr<TokenStore> TokenStore::open(std::shared_ptr<platform::credentials::CredentialStore> store,
                                             std::string service) {
  auto tokens = std::make_shared<TokenStore>(std::move(store), std::move(service));
  // A failed read is not reported here: the slot stays empty, and a later refresh_token() reads
  // again and returns the error.
  if (auto found = tokens->load(); found && *found) {
    std::unique_lock lock(tokens->refresh_mutex_);
    tokens->refresh_ = std::move(**found);
  }
  return tokens;
}

Result<std::optional<std::string>> TokenStore::load() const {
  auto r = store_->read(service_, kRefreshAccount);
  if (!r) return fail(keyring_error("keyring read: ", r.error()));
  return std::move(*r);
}

Result<std::optional<std::string>> TokenStore::refresh_token() {
  {
    std::shared_lock lock(refresh_mutex_);
    if (refresh_) return refresh_;
  }
  auto loaded = load();
  if (!loaded) return loaded;
  if (*loaded) {
    std::unique_lock lock(refresh_mutex_);
    refresh_ = **loaded;
  }
  return loaded;
}

Status TokenStore::store_pair(std::string access, std::string refresh, bool new_session) {
  {
    // The session moves together with the access token, and before the refresh slot.
    std::unique_lock lock(access_mutex_);
    if (new_session) ++session_;
    access_ = std::move(access);
    // Counts renewals too, unlike the session: set() followed by renew() moves the generation by 2
    // and the session by 1.
    ++generation_;
  }
  {
    std::unique_lock lock(refresh_mutex_);
    refresh_ = refresh;
    if (new_session) account_.reset();  // a new sign-in may be another account
  }
  // Memory already holds the new pair at this point, so a failed write returns an error while the
  // pair stays in use.
  auto w = store_->write(service_, kRefreshAccount, refresh);
  if (!w) return fail(keyring_error("keyring write: ", w.error()));
  return {};
}

Status TokenStore::forget() {
  {
    std::unique_lock lock(access_mutex_);
    ++session_;
    access_.reset();
    ++generation_;
  }
  {
    std::unique_lock lock(refresh_mutex_);
    refresh_.reset();
    account_.reset();
  }
  auto d = store_->remove(service_, kRefreshAccount);
  if (!d) return fail(keyring_error("keyring delete: ", d.error()));
  return {};
}

Status TokenStore::set(std::string access, std::string refresh) {
  std::lock_guard gate(write_gate_);
  return store_pair(std::move(access), std::move(refresh), true);
}

Result<bool> TokenStore::renew(std::uint64_t session, std::string access, std::string refresh) {
  std::lock_guard gate(write_gate_);
  // Tested under the gate, so the session cannot move before the pair is stored. A renewal begun
  // in session 4 that arrives in session 5 gets false, not an error, and its tokens are dropped.
  if (session_.load() != session) return false;
  if (auto s = store_pair(std::move(access), std::move(refresh), false); !s) return fail(std::move(s.error()));
  return true;
}

Status TokenStore::clear() {
  std::lock_guard gate(write_gate_);
  return forget();
}

Status TokenStore::end_session(std::uint64_t session) {
  std::lock_guard gate(write_gate_);
  // A late call for an older session succeeds without touching the newer sign-in.
  if (session_.load() != session) return {};
  return forget();
}

std::uint64_t TokenStore::session() const { return session_.load(); }

Result<std::optional<std::string>> TokenStore::refresh_token_of(std::uint64_t session) {
  {
    std::shared_lock lock(refresh_mutex_);
    // The session moves before the slots change, so a token read here with the session still
    // current is that session's token.
    if (session_.load() != session) return std::optional<std::string>{};
    if (refresh_) return refresh_;
  }
  auto loaded = load();
  if (!loaded) return loaded;
  std::unique_lock lock(refresh_mutex_);
  // The keyring was read without a lock, so the session is tested again.
  if (session_.load() != session) return std::optional<std::string>{};
  // A token that reached the slot meanwhile wins over the one just read.
  if (*loaded && !refresh_) refresh_ = **loaded;
  return refresh_;
}

void TokenStore::remember_account(Account account) {
  std::unique_lock lock(refresh_mutex_);
  // An account that arrives after a sign-out emptied the slot is dropped.
  if (refresh_) account_ = std::move(account);
}

std::optional<TokenStore::Account> TokenStore::account() const {
  std::shared_lock lock(refresh_mutex_);
  return refresh_ ? account_ : std::nullopt;
}

bool TokenStore::has_session() const {
  std::shared_lock lock(refresh_mutex_);
  return refresh_.has_value();
}

std::optional<std::string> TokenStore::access_token() const {
  std::shared_lock lock(access_mutex_);
  return access_;
}

TokenStore::AccessSnapshot TokenStore::access_snapshot() const {
  std::shared_lock lock(access_mutex_);
  // The session only changes under the exclusive access lock, so the three values belong together.
  return {access_, generation_, session_.load()};
}

std::uint64_t TokenStore::generation() const {
  std::shared_lock lock(access_mutex_);
  return generation_;
}

}  // namespace tess::cloud::auth
