#pragma once
// One sync pass against the fake backend: the store and the backend of the account and sync
// commands (cloud_fixture.hpp), with the pass itself and a few ways to look at what it did.

#include <cstdint>
#include <string>

#include "database/database.hpp"
#include "sync/cloud_fixture.hpp"
#include "sync/sync.hpp"

namespace tess::sync::test {

class SyncPass : public test_support::CloudTest {
 protected:
  Result<SyncSummary> pass() { return run(db(), api_); }
  void session(const std::string& id, std::int64_t updated_at, int dirty, const std::string& title = "t") {
    sql("INSERT INTO sessions (id, started_at, app, title, updated_at, dirty) VALUES ('" + id + "', 1, 'app', '" +
        title + "', " + std::to_string(updated_at) + ", " + std::to_string(dirty) + ")");
  }
  std::string text(const std::string& query) { return db().query_row(query, database::column<std::string>).value(); }
  std::size_t pulls(const std::string& table) { return rig_.backend.count("GET", "/v1/sync/pull/" + table); }
};

}  // namespace tess::sync::test
