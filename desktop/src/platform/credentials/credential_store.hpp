#pragma once
// The operating system's credential store: secrets kept by (service, account). On a Linux desktop
// it is the Secret Service (libsecret); tests use the in-memory store with failures on demand.
// There is deliberately no plain-text fallback: without a store every operation fails.

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tess::platform::credentials {

struct CredentialError {
  enum class Stage {
    Entry,      // the store could not even provide the entry (no service, no session bus)
    Operation,  // the read, write or delete itself failed
  };
  Stage stage = Stage::Operation;
  std::string description;
};

template <class T>
using CredResult = std::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret, or nothing when the entry does not exist.
  virtual CredResult<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual CredResult<void> write(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // A missing entry counts as removed.
  virtual CredResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// The platform's store: the Secret Service when the program was built with libsecret, otherwise a
// store whose every operation fails at the entry stage.
std::shared_ptr<CredentialStore> system_credential_store();

// Fails every operation at the entry stage with the given description.
class UnavailableCredentialStore final : public CredentialStore {
 public:
  explicit UnavailableCredentialStore(std::string description) : description_(std::move(description)) {}
  CredResult<std::optional<std::string>> read(std::string_view, std::string_view) override;
  CredResult<void> write(std::string_view, std::string_view, std::string_view) override;
  CredResult<void> remove(std::string_view, std::string_view) override;

 private:
  std::string description_;
};

// The test stand-in: entries in memory, call counts, and scripted failures per operation.
class MemoryCredentialStore final : public CredentialStore {
 public:
  enum class Op { Read, Write, Remove };

  CredResult<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  CredResult<void> write(std::string_view service, std::string_view account, std::string_view secret) override;
  CredResult<void> remove(std::string_view service, std::string_view account) override;

  // The next `times` calls of `op` fail (times < 0: every call until cleared).
  void fail(Op op, CredentialError error, int times = -1);
  void clear_failures();

  void put(std::string service, std::string account, std::string secret);
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  std::size_t calls(Op op) const;

 private:
  struct Failure {
    CredentialError error;
    int remaining = 0;
  };
  std::optional<CredentialError> take_failure(Op op);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::map<Op, Failure> failures_;
  std::map<Op, std::size_t> calls_;
};

}  // namespace tess::platform::credentials
