#pragma once
// What a pulled row must be before it is stored. Rows come from the backend, which stores what
// any device (or anyone holding the learner's tokens) pushed, so each one is checked against the
// local table's own columns: the storage class each column declares, null only where the column
// allows it, `deleted` and the other flags 0 or 1, and times within a plausible range. A row that
// fails is never stored.
//
// The checks live here rather than in STRICT tables: SQLite's STRICT checks storage classes only
// (not flags or times), and making the synced tables STRICT would mean rebuilding seventeen tables
// that reference each other, with every index other migrations add to them, on learners' files.
// Rows stored before these checks are handled where they are read: lists leave out a row they
// cannot read, and a pulled row replaces a stored one whose time is not plausible.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/api/endpoints.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "json/codec.hpp"

namespace tess::sync {

// How far ahead of this machine's clock a time of something that happened may lie (clocks of
// devices differ a little; a row from the future would win every later merge).
inline constexpr std::int64_t kClockSlackMs = 24LL * 60 * 60 * 1000;
// The latest time a scheduled date may name: the end of the year 9999.
inline constexpr std::int64_t kLatestScheduledMs = 253'402'300'799'999LL;
// The longest row id accepted (ids are UUIDs or short derived keys).
inline constexpr std::size_t kMaxIdBytes = 128;

// One stored value as sync moves it: NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

enum class ColumnKind { Integer, Real, Text };
// What a column's values mean beyond their storage class.
enum class ValueRule {
  None,
  Flag,       // 0 or 1 (true and false are read as 1 and 0)
  EventTime,  // when something happened: from 0 to a day ahead of this machine's clock
  Scheduled,  // a date planned or a window's bound, which may lie ahead: from 0 to kLatestScheduledMs
};
// The rule of a synced column, by its name.
ValueRule value_rule(std::string_view column);

struct ColumnSpec {
  std::string name;
  ColumnKind kind = ColumnKind::Text;
  bool not_null = false;
  ValueRule rule = ValueRule::None;
};

struct ForeignKey {
  std::string column;        // in this table
  std::string parent_table;  // a synced table
  std::string parent_column;
};

// A synced table as the local schema declares it: the travelling columns in the table's list
// order, the parent rows its rows point at, and the column sets that are unique besides `id`.
struct TableSchema {
  const cloud::api::SyncedTable* table = nullptr;
  std::vector<ColumnSpec> columns;
  std::vector<ForeignKey> parents;
  std::vector<std::vector<std::string>> unique_keys;
};

// Read from the database's own schema (its table, foreign-key and index lists). Internal when a
// travelling column is missing from the table or declares a type sync cannot move.
Result<TableSchema> read_table_schema(const database::Database& db, const cloud::api::SyncedTable& table);
// Every synced table's schema, in sync's order.
Result<std::vector<TableSchema>> read_synced_schemas(const database::Database& db);

// A pulled row that passed the checks: the columns it carries (in list order) and their values.
struct CheckedRow {
  std::vector<std::string_view> columns;
  std::vector<Value> values;
  std::string id;
  std::int64_t updated_at = 0;

  const Value* value(std::string_view column) const;
};

// Why a pulled row is refused: the column at fault and a short phrase for the log.
struct RowFault {
  std::string column;
  std::string reason;
};

// Checks one pulled row against its table. Keys that are not travelling columns are ignored.
std::expected<CheckedRow, RowFault> check_pulled_row(const TableSchema& schema, const json::Json& row,
                                                     std::int64_t now_ms);

}  // namespace tess::sync
