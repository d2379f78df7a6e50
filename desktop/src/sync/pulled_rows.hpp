#pragma once
// What a pulled row must be before it is stored. Rows come from the backend, which stores what
// any device (or anyone holding the learner's tokens) pushed, so each one is checked against the
// local table's own columns: the storage class each column declares, null only where the column
// allows it, `deleted` and the other flags 0 or 1, times that a calendar can show, ids that are
// plain names of rows, and no more text than a row of this application ever holds. A row that
// fails is never stored.
//
// A time is not judged against this machine's clock: another device's clock may run ahead by
// hours or days, and a row it wrote is stored with the time it carries, as that device and the
// backend hold it, so that last writer wins decides the same way everywhere.
//
// The checks live here rather than in STRICT tables: SQLite's STRICT checks storage classes only
// (not flags or times), and making the synced tables STRICT would mean rebuilding seventeen tables
// that reference each other, with every index other migrations add to them, on learners' files.
// Rows stored before these checks are handled where they are read: lists leave out a row they
// cannot read, and a pulled row replaces a stored one whose time is not a plausible one.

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

// The latest time a row may carry: the end of the year 9999 (what a date can be written as).
inline constexpr std::int64_t kLatestTimeMs = 253'402'300'799'999LL;
// The longest row id accepted (ids are UUIDs or short derived keys).
inline constexpr std::size_t kMaxIdBytes = 128;
// The most text one pulled row may hold: every string in it, member names included. The
// application's own rows stay far below it (a captured paragraph holds at most 16 KiB, a
// generated document a few hundred KiB); a row beyond it is refused before any of it is copied.
inline constexpr std::size_t kMaxRowTextBytes = 1024 * 1024;

// Why `id` is not a plain row id (a short phrase for the log), or nothing when it is one. Ids are
// UUIDs or keys derived from them and from words ("local", "weekly-1700000000000"): 1 to
// kMaxIdBytes ASCII letters, digits and "-", "_", ".", ":", neither starting with "." nor holding
// "..". Control characters, blanks, path separators, quotes and anything beyond ASCII are never
// part of one.
std::optional<std::string> id_fault(std::string_view id);
// Whether a column names a row: the row's own `id`, and the columns ending in "_id" that point at
// other rows.
bool names_a_row(std::string_view column);

// One stored value as sync moves it: NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

enum class ColumnKind { Integer, Real, Text };
// What a column's values mean beyond their storage class.
enum class ValueRule {
  None,
  Flag,   // 0 or 1 (true and false are read as 1 and 0)
  Time,   // epoch milliseconds: from 0 to kLatestTimeMs
  RowId,  // a plain row id (id_fault)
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

// The text of a row: the UTF-8 bytes of every string in it, member names included.
std::size_t row_text_bytes(const json::Json& row);
// The fault of a row that holds more than kMaxRowTextBytes of text; `column` is the one holding
// the most, when known.
RowFault row_too_large(std::string column);

// Checks one pulled row against its table. Keys that are not travelling columns are ignored.
std::expected<CheckedRow, RowFault> check_pulled_row(const TableSchema& schema, const json::Json& row);

}  // namespace tess::sync
