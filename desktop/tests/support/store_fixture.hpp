#pragma once
// A fresh store file in a temporary folder with a manual clock, for the store tests.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "config/clock.hpp"
#include "database/database.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tess::test_support {

// A moment well inside a UTC day: 2026-03-10 12:00:00 UTC.
inline constexpr std::int64_t kNoon = 20'522 * config::kMsPerDay + 12 * 3'600'000;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database::DatabaseOptions o;
    o.pool_size = 3;
    o.connection_timeout = std::chrono::milliseconds(2000);
    auto opened = database::Database::open(tmp_.path(), o);
    ASSERT_THAT(opened, IsOk());
    db_.emplace(std::move(*opened));
  }

  database::Database& db() { return *db_; }
  void sql(const std::string& text) {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    auto s = (*c)->execute_batch(text);
    ASSERT_TRUE(s.has_value()) << s.error().debug() << "\n" << text;
  }
  std::int64_t scalar(const std::string& query) {
    return db_->query_row(query, database::column<std::int64_t>).value();
  }

  config::ManualClock clock_{kNoon};
  TempDir tmp_;
  std::optional<database::Database> db_;
};

}  // namespace tess::test_support
