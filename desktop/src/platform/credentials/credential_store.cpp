/*
 * Implements two stores behind one interface: one refuses every call with a fixed description, the
 * other keeps secrets in a map. In the map store, read, write and remove lock the mutex, then
 * count the call and use up any scripted failure before they touch the entries, so a failing call
 * leaves the entries unchanged. Seeding and inspecting through put and peek bypass that step and
 * neither count nor fail.
 */
#include "platform/credentials/credential_store.hpp"

namespace tess::platform::credentials {

CredResult<std::optional<std::string>> UnavailableCredentialStore::read(std::string_view, std::string_view) {
  return std::unexpected(CredentialError{CredentialError::Stage::Entry, description_});
}
CredResult<void> UnavailableCredentialStore::write(std::string_view, std::string_view, std::string_view) {
  return std::unexpected(CredentialError{CredentialError::Stage::Entry, description_});
}
CredResult<void> UnavailableCredentialStore::remove(std::string_view, std::string_view) {
  return std::unexpected(CredentialError{CredentialError::Stage::Entry, description_});
}

// The caller must already hold mutex_; it is not recursive, so locking again here would deadlock.
// The call is counted even when it goes on to fail.
std::optional<CredentialError> MemoryCredentialStore::take_failure(Op op) {
  ++calls_[op];
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  CredentialError e = it->second.error;
  // With remaining at 2, the first call leaves 1, the second reaches 0 and erases the script, and
  // the third succeeds. A value of -1 skips the decrement and lasts until cleared.
  if (it->second.remaining > 0 && --it->second.remaining == 0) failures_.erase(it);
  return e;
}

CredResult<std::optional<std::string>> MemoryCredentialStore::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto e = take_failure(Op::Read)) return std::unexpected(*e);
  auto it = entries_.find({std::string(service), std::string(account)});
  // A missing entry is a success holding an empty optional, distinct from an error.
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

CredResult<void> MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                              std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto e = take_failure(Op::Write)) return std::unexpected(*e);
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

CredResult<void> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto e = take_failure(Op::Remove)) return std::unexpected(*e);
  entries_.erase({std::string(service), std::string(account)});
  return {};
}

void MemoryCredentialStore::fail(Op op, CredentialError error, int times) {
  std::lock_guard lock(mutex_);
  if (times == 0) return;
  // A new script replaces the earlier one for the same operation, whereas a count of zero has
  // already returned and left it in place.
  failures_[op] = Failure{std::move(error), times < 0 ? -1 : times};
}

void MemoryCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void MemoryCredentialStore::put(std::string service, std::string account, std::string secret) {
  std::lock_guard lock(mutex_);
  entries_[{std::move(service), std::move(account)}] = std::move(secret);
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryCredentialStore::calls(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace tess::platform::credentials
