#pragma once
// The backend's copy of the synced tables, served through a FakeBackend: pushes are stored,
// pulls page through the rows in the order they arrived (the cursor is a per-table sequence).

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_backend.hpp"

namespace tess::test_support {

class FakeSyncStore {
 public:
  // Installs "POST /v1/sync/push" and "GET /v1/sync/pull/<table>" for every synced table.
  explicit FakeSyncStore(FakeBackend& backend);

  // A row the backend holds (as if another device pushed it); it is served after the rows so far.
  void put(const std::string& table, nlohmann::json row);
  // Every row received by pushes, per table, in the order received.
  std::vector<nlohmann::json> received(const std::string& table) const;
  std::size_t pushes() const;

 private:
  struct Held {
    std::int64_t seq;
    nlohmann::json row;
  };
  FakeReply push(const LoggedRequest& req);
  FakeReply pull(const std::string& table, const LoggedRequest& req);

  mutable std::mutex mutex_;
  std::int64_t next_seq_ = 1;
  std::map<std::string, std::vector<Held>> held_;
  std::map<std::string, std::vector<nlohmann::json>> received_;
  std::size_t pushes_ = 0;
};

}  // namespace tess::test_support
