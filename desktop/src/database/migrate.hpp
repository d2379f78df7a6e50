#pragma once
// The schema's ordered migrations and the runner that brings a database file up to date.
//
// The history table "schema_migrations" records every applied migration with a checksum of its
// name, version and SQL text. The runner refuses a file whose history holds a migration this
// build does not have or one that differs from the compiled one. Each pending migration runs,
// together with its history row, in one transaction of its own, so a stop in the middle leaves
// the file as it was before that migration.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/sqlite.hpp"
#include "error/app_error.hpp"
#include "hash/siphash.hpp"

namespace tess::database {

struct Migration {
  std::int32_t version;   // 1, 2, ...
  std::string_view name;  // the word after "__": "init", "fsrs", ...
  std::string_view sql;   // run as one batch

  // "V0010__fsrs6_and_policy"
  std::string full_name() const;
  // SipHash-1-3 (zero key) over the name, 0xFF, the version (32-bit little-endian), the SQL, 0xFF.
  std::uint64_t checksum() const;
};

// The schema's migrations in version order.
std::span<const Migration> schema_migrations();

using hash::siphash13;

// Applies the pending migrations of `list` on `conn`. The error text is the runner's
// description, for example "`error applying update`, `table x already exists`" or
// "migration V0014__future is missing from the filesystem"; kind Database.
// `applying`, when given, is called with the number of pending migrations just before the first
// of them is applied (never when none is pending).
Status run_migrations(Connection& conn, std::span<const Migration> list,
                      const std::function<void(std::size_t pending)>& applying = {});

// The history table's rows by ascending version (the table must exist).
struct AppliedMigration {
  std::int32_t version = 0;
  std::string name;
  std::string applied_on;
  std::string checksum;
};
Result<std::vector<AppliedMigration>> applied_migrations(Connection& conn);

}  // namespace tess::database
