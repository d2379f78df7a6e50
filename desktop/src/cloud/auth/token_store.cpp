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
  if (!store_) {
    store_ = std::make_shared<platform::credentials::UnavailableCredentialStore>("no credential store");
  }
}

std::shared_ptr<TokenStore> TokenStore::open(std::shared_ptr<platform::credentials::CredentialStore> store,
                                             std::string service) {
  auto tokens = std::make_shared<TokenStore>(std::move(store), std::move(service));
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

Status TokenStore::set(std::string access, std::string refresh) {
  {
    std::unique_lock lock(access_mutex_);
    access_ = std::move(access);
    ++generation_;
  }
  {
    std::unique_lock lock(refresh_mutex_);
    refresh_ = refresh;
  }
  auto w = store_->write(service_, kRefreshAccount, refresh);
  if (!w) return fail(keyring_error("keyring write: ", w.error()));
  return {};
}

Status TokenStore::clear() {
  {
    std::unique_lock lock(access_mutex_);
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

void TokenStore::remember_account(Account account) {
  std::unique_lock lock(refresh_mutex_);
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
  return {access_, generation_};
}

std::uint64_t TokenStore::generation() const {
  std::shared_lock lock(access_mutex_);
  return generation_;
}

}  // namespace tess::cloud::auth
