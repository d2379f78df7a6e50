#include "sync/pulled_rows.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "text/unicode.hpp"

namespace tess::sync {

namespace {

using json::Json;

constexpr std::array<std::string_view, 3> kFlagColumns = {"deleted", "dismissed", "explored"};
constexpr std::array<std::string_view, 12> kEventTimeColumns = {
    "started_at",  "ended_at",     "captured_at", "reviewed_at", "last_reviewed_at", "completed_at",
    "computed_at", "created_at",   "updated_at",  "decided_at",  "reward_at",        "fitted_at",
};
constexpr std::array<std::string_view, 3> kScheduledColumns = {"due_at", "range_start", "range_end"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// SQLite's affinity rules for a declared type, as far as sync moves values.
std::optional<ColumnKind> kind_of(std::string_view declared) {
  const std::string type = text::ascii_lower(declared);
  const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
  if (has("int")) return ColumnKind::Integer;
  if (has("char") || has("clob") || has("text")) return ColumnKind::Text;
  if (has("real") || has("floa") || has("doub")) return ColumnKind::Real;
  return std::nullopt;
}

std::expected<std::int64_t, std::string> integer_of(const Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(std::string("integer out of range"));
    }
    return static_cast<std::int64_t>(u);
  }
  return std::unexpected(std::string("not an integer"));
}

const char* kind_word(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_float: return "a number with a fraction or exponent";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    default: return "a value of another kind";
  }
}

// The stored value of one column, or why it is refused.
std::expected<Value, std::string> value_for(const ColumnSpec& col, const Json& j, std::int64_t now_ms) {
  if (j.is_null()) {
    if (col.not_null) return std::unexpected(std::string("null where a value is required"));
    return Value{std::monostate{}};
  }
  switch (col.kind) {
    case ColumnKind::Text:
      if (!j.is_string()) return std::unexpected(std::string("expected a text, got ") + kind_word(j));
      return Value{j.get<std::string>()};
    case ColumnKind::Real:
      if (j.is_number_float()) return Value{j.get<double>()};
      if (j.is_number_unsigned()) return Value{static_cast<double>(j.get<std::uint64_t>())};
      if (j.is_number_integer()) return Value{static_cast<double>(j.get<std::int64_t>())};
      return std::unexpected(std::string("expected a number, got ") + kind_word(j));
    case ColumnKind::Integer: {
      std::int64_t v = 0;
      if (j.is_boolean() && col.rule == ValueRule::Flag) {
        v = j.get<bool>() ? 1 : 0;
      } else if (j.is_number_integer()) {
        auto i = integer_of(j);
        if (!i) return std::unexpected(std::move(i.error()));
        v = *i;
      } else {
        return std::unexpected(std::string("expected an integer, got ") + kind_word(j));
      }
      switch (col.rule) {
        case ValueRule::Flag:
          if (v != 0 && v != 1) return std::unexpected(std::string("not 0 or 1"));
          break;
        case ValueRule::EventTime:
          if (v < 0 || v > now_ms + kClockSlackMs) return std::unexpected(std::string("time out of range"));
          break;
        case ValueRule::Scheduled:
          if (v < 0 || v > kLatestScheduledMs) return std::unexpected(std::string("time out of range"));
          break;
        case ValueRule::None:
          break;
      }
      return Value{v};
    }
  }
  return std::unexpected(std::string("not a storable value"));
}

}  // namespace

ValueRule value_rule(std::string_view column) {
  if (among(kFlagColumns, column)) return ValueRule::Flag;
  if (among(kEventTimeColumns, column)) return ValueRule::EventTime;
  if (among(kScheduledColumns, column)) return ValueRule::Scheduled;
  return ValueRule::None;
}

const Value* CheckedRow::value(std::string_view column) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == column) return &values[i];
  return nullptr;
}

Result<TableSchema> read_table_schema(const database::Database& db, const cloud::api::SyncedTable& table) {
  auto conn = db.conn();
  if (!conn) return fail(std::move(conn.error()));
  const std::string name(table.name);

  struct Declared {
    std::string name;
    std::string type;
    bool not_null;
  };
  auto declared = (*conn)->query_all(
      "SELECT name, type, \"notnull\" FROM pragma_table_info(?1)",
      [](const database::Row& r) -> Result<Declared> {
        Declared d;
        if (auto s = r.read(d.name, d.type, d.not_null); !s) return fail(std::move(s.error()));
        return d;
      },
      name);
  if (!declared) return fail(std::move(declared.error()));

  TableSchema out;
  out.table = &table;
  for (std::string_view column : table.columns) {
    auto it = std::find_if(declared->begin(), declared->end(), [&](const Declared& d) { return d.name == column; });
    if (it == declared->end()) {
      return fail(AppError::internal("synced column " + name + "." + std::string(column) + " is not in the table"));
    }
    auto kind = kind_of(it->type);
    if (!kind) {
      return fail(AppError::internal("synced column " + name + "." + std::string(column) + " has type " + it->type +
                                     ", which sync cannot move"));
    }
    out.columns.push_back(ColumnSpec{it->name, *kind, it->not_null, value_rule(column)});
  }

  auto parents = (*conn)->query_all(
      "SELECT \"from\", \"table\", IFNULL(\"to\", 'id') FROM pragma_foreign_key_list(?1)",
      [](const database::Row& r) -> Result<ForeignKey> {
        ForeignKey k;
        if (auto s = r.read(k.column, k.parent_table, k.parent_column); !s) return fail(std::move(s.error()));
        return k;
      },
      name);
  if (!parents) return fail(std::move(parents.error()));
  out.parents = std::move(*parents);

  // Unique indexes over whole tables, besides the primary key.
  auto indexes = (*conn)->query_all(
      "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1 AND origin <> 'pk' AND partial = 0",
      database::column<std::string>, name);
  if (!indexes) return fail(std::move(indexes.error()));
  for (const auto& index : *indexes) {
    auto columns = (*conn)->query_all("SELECT name FROM pragma_index_info(?1) ORDER BY seqno",
                                      database::column<std::string>, index);
    if (!columns) return fail(std::move(columns.error()));
    out.unique_keys.push_back(std::move(*columns));
  }
  return out;
}

Result<std::vector<TableSchema>> read_synced_schemas(const database::Database& db) {
  std::vector<TableSchema> out;
  for (const auto& table : cloud::api::synced_tables()) {
    auto schema = read_table_schema(db, table);
    if (!schema) return fail(std::move(schema.error()));
    out.push_back(std::move(*schema));
  }
  return out;
}

std::expected<CheckedRow, RowFault> check_pulled_row(const TableSchema& schema, const json::Json& row,
                                                     std::int64_t now_ms) {
  if (!row.is_object()) return std::unexpected(RowFault{"", "not an object"});
  CheckedRow out;
  bool has_updated_at = false;
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    const ColumnSpec& col = schema.columns[i];
    auto it = row.find(col.name);
    if (it == row.end()) continue;
    auto v = value_for(col, *it, now_ms);
    if (!v) return std::unexpected(RowFault{col.name, std::move(v.error())});
    if (col.name == "id") {
      const auto* id = std::get_if<std::string>(&*v);
      if (!id || id->empty() || id->size() > kMaxIdBytes) return std::unexpected(RowFault{"id", "not a usable id"});
      out.id = *id;
    }
    if (col.name == "updated_at") {
      if (const auto* t = std::get_if<std::int64_t>(&*v)) {
        out.updated_at = *t;
        has_updated_at = true;
      }
    }
    // The table's own list of names (the columns are in its order), which outlives the row.
    out.columns.push_back(schema.table->columns[i]);
    out.values.push_back(std::move(*v));
  }
  if (out.id.empty()) return std::unexpected(RowFault{"id", "missing"});
  if (!has_updated_at) return std::unexpected(RowFault{"updated_at", "missing"});
  return out;
}

}  // namespace tess::sync
