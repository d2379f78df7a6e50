#pragma once
// A real database file in a temporary folder, with the managed state the content commands use
// and a way to call them by name with a JSON payload, as a page does.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "database/database.hpp"
#include "platform/opener/opener.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tess::database {

class ContentStore : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseOptions o;
    o.pool_size = 4;
    o.connection_timeout = std::chrono::milliseconds(5000);
    auto opened = Database::open(tmp_.path(), o);
    ASSERT_THAT(opened, IsOk());
    db_.emplace(std::move(*opened));
    state_.manage(*db_);
    state_.manage<platform::opener::Opener>(opener_);
  }

  Database& db() { return *db_; }

  contract::Reply call(const std::string& name, const json::Json& payload = json::Json::object()) {
    const auto& table = contract::command_table();
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.name == name; });
    EXPECT_NE(it, table.end()) << name;
    if (it == table.end()) return {};
    return it->invoke(*it, state_, payload);
  }
  // The successful reply's JSON, or a failed expectation.
  json::Json ok(const std::string& name, const json::Json& payload = json::Json::object()) {
    auto r = call(name, payload);
    EXPECT_TRUE(r.ok) << name << ": " << r.error.dump();
    return r.ok ? json::Json::parse(r.ok_json) : json::Json();
  }
  // The failed reply's AppError as {"kind", "message"}.
  json::Json err(const std::string& name, const json::Json& payload = json::Json::object()) {
    auto r = call(name, payload);
    EXPECT_FALSE(r.ok) << name << " answered " << r.ok_json;
    return r.error;
  }

  std::int64_t scalar(const std::string& sql) { return db_->query_row(sql, column<std::int64_t>).value(); }
  void exec(const std::string& sql) {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    auto s = (*c)->execute_batch(sql);
    ASSERT_THAT(s, IsOk());
  }

  test_support::TempDir tmp_;
  std::optional<Database> db_;
  platform::opener::RecordingOpener opener_;
  contract::ManagedState state_;
};

inline json::Json invalid(const std::string& message) { return {{"kind", "InvalidInput"}, {"message", message}}; }

}  // namespace tess::database
