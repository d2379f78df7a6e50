#pragma once
// The backend's copy of the synced tables, served through a FakeBackend: pushes are stored by
// last writer wins (a pushed row replaces the one held under its id only when its `updated_at` is
// later), pulls page through the rows in the order they arrived (the cursor is a per-table
// sequence). One copy for every account, or one per account (the account of the request's bearer
// token).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_backend.hpp"

namespace tess::test_support {

class FakeSyncStore {
 public:
  enum class Accounts { Shared, Apart };
  // Installs "POST /v1/sync/push" and "GET /v1/sync/pull/<table>" for every synced table.
  explicit FakeSyncStore(FakeBackend& backend, Accounts accounts = Accounts::Shared);

  // A row the backend holds (as if another device pushed it); it is served after the rows so far.
  // `account` names whose copy it joins when the accounts are apart.
  void put(const std::string& table, nlohmann::json row, const std::string& account = {});
  // Every row received by pushes, per table, in the order received.
  std::vector<nlohmann::json> received(const std::string& table, const std::string& account = {}) const;
  // The row the backend holds under `id`, if any.
  std::optional<nlohmann::json> held(const std::string& table, const std::string& id, const std::string& account = {}) const;
  std::size_t pushes() const;

 private:
  struct Held {
    std::int64_t seq;
    nlohmann::json row;
  };
  struct Copy {
    std::int64_t next_seq = 1;
    std::map<std::string, std::vector<Held>> held;
    std::map<std::string, std::vector<nlohmann::json>> received;
  };
  FakeReply push(const LoggedRequest& req);
  FakeReply pull(const std::string& table, const LoggedRequest& req);
  // The key of `account`'s copy: the account itself when the accounts are apart, else the one copy.
  std::string copy_key(const std::string& account) const { return accounts_ == Accounts::Apart ? account : ""; }
  void put_locked(Copy& copy, const std::string& table, nlohmann::json row);

  const Accounts accounts_;
  mutable std::mutex mutex_;
  std::map<std::string, Copy> copies_;
  std::size_t pushes_ = 0;
};

}  // namespace tess::test_support
