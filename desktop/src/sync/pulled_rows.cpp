/*
 * Turns the local database's own declarations into a schema per synced table, then measures pulled
 * JSON rows against it. The schema pairs each travelling column with a storage kind, taken from
 * its declared type, and a value rule, taken from its name. A row is first weighed as a whole,
 * then its columns are converted one by one, and the first fault ends the check with the column's
 * name and a reason. What passes comes out as parallel lists of columns and values. The schema
 * keeps a pointer to the table description, which must therefore outlive both the schema and the
 * rows checked with it.
 */
#include "sync/pulled_rows.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "text/unicode.hpp"

namespace tess::sync {

namespace {

using json::Json;

constexpr std::array<std::string_view, 3> kFlagColumns = {"deleted", "dismissed", "explored"};
// Matched by exact name: a new time column left out of this list is stored without any range
// check.
constexpr std::array<std::string_view, 15> kTimeColumns = {
    "started_at",  "ended_at",   "captured_at", "reviewed_at", "last_reviewed_at",
    "completed_at", "computed_at", "created_at",  "updated_at",  "decided_at",
    "reward_at",   "fitted_at",  "due_at",      "range_start", "range_end",
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// SQLite's affinity rules for a declared type, as far as sync moves values.
std::optional<ColumnKind> kind_of(std::string_view declared) {
  // The order decides, as in SQLite: "int" is looked for first, so a type holding both "char" and
  // "int" is an integer. "VARCHAR(40)" gives Text, while BLOB, NUMERIC or an empty type gives
  // nothing, and reading the schema then fails.
  const std::string type = text::ascii_lower(declared);
  const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
  if (has("int")) return ColumnKind::Integer;
  if (has("char") || has("clob") || has("text")) return ColumnKind::Text;
  if (has("real") || has("floa") || has("doub")) return ColumnKind::Real;
  return std::nullopt;
}

std::expected<std::int64_t, std::string> integer_of(const Json& j) {
  // The JSON library counts unsigned numbers as integers too, hence the second test.
  // 9223372036854775807 still fits the signed range; one more is refused instead of wrapping to a
  // negative number.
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
std::expected<Value, std::string> value_for(const ColumnSpec& col, const Json& j) {
  // Null is settled before the kinds, so a nullable column takes it whatever its rule, a flag or
  // an id included.
  if (j.is_null()) {
    if (col.not_null) return std::unexpected(std::string("null where a value is required"));
    return Value{std::monostate{}};
  }
  switch (col.kind) {
    case ColumnKind::Text: {
      if (!j.is_string()) return std::unexpected(std::string("expected a text, got ") + kind_word(j));
      const auto& text = j.get_ref<const Json::string_t&>();
      if (col.rule == ValueRule::RowId) {
        if (auto fault = id_fault(text)) return std::unexpected(std::move(*fault));
      }
      return Value{text};
    }
    case ColumnKind::Real:
      if (j.is_number_float()) return Value{j.get<double>()};
      // Unsigned is asked before integer, because the integer test is true for both and a large
      // unsigned value read as signed would turn negative. Whole numbers beyond 2^53 may be
      // rounded in the double.
      if (j.is_number_unsigned()) return Value{static_cast<double>(j.get<std::uint64_t>())};
      if (j.is_number_integer()) return Value{static_cast<double>(j.get<std::int64_t>())};
      return std::unexpected(std::string("expected a number, got ") + kind_word(j));
    case ColumnKind::Integer: {
      std::int64_t v = 0;
      // A boolean passes only in a flag column; in a time column `true` is refused as "a boolean".
      // A number written as 1.0 is a float to the JSON library and is refused in each integer
      // column.
      if (j.is_boolean() && col.rule == ValueRule::Flag) {
        v = j.get<bool>() ? 1 : 0;
      } else if (j.is_number_integer()) {
        auto i = integer_of(j);
        if (!i) return std::unexpected(std::move(i.error()));
        v = *i;
      } else {
        return std::unexpected(std::string("expected an integer, got ") + kind_word(j));
      }
      // The range is judged on the converted number, so `true` and 1 take the same path. A flag of
      // 2 is refused, and so is a time of -1 or of 253402300800000, one past the latest.
      switch (col.rule) {
        case ValueRule::Flag:
          if (v != 0 && v != 1) return std::unexpected(std::string("not 0 or 1"));
          break;
        case ValueRule::Time:
          if (v < 0 || v > kLatestTimeMs) return std::unexpected(std::string("time out of range"));
          break;
        case ValueRule::None:
        case ValueRule::RowId:
          break;
      }
      return Value{v};
    }
  }
  return std::unexpected(std::string("not a storable value"));
}

// The member of a row that holds the most text.
std::string largest_member(const Json& row) {
  std::size_t most = 0;
  std::string largest;
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::size_t n = it.key().size() + row_text_bytes(it.value());
    if (n > most) {
      most = n;
      largest = it.key();
    }
  }
  return largest;
}

}  // namespace

std::optional<std::string> id_fault(std::string_view id) {
  if (id.empty()) return "empty id";
  if (id.size() > kMaxIdBytes) return "id longer than " + std::to_string(kMaxIdBytes) + " bytes";
  // Read as unsigned, the bytes of a non-ASCII character are 0x80 or more and fall through to the
  // last test. As signed values they could be negative and be reported as control characters.
  for (const unsigned char c : id) {
    if (c < 0x20 || c == 0x7F) return std::string("id holds a control character");
    if (c == '/' || c == '\\') return std::string("id holds a path separator");
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == ':';
    if (!plain) return std::string("id holds a character ids never have");
  }
  // The empty id was refused above, so there is a first character to look at. "a.b" passes; ".a"
  // and "a..b" do not.
  if (id.front() == '.' || id.find("..") != std::string_view::npos) return std::string("id holds a dot path");
  return std::nullopt;
}

// Walks nested arrays and objects too; numbers, booleans and null weigh nothing.
// {"id":"ab","n":[1,"xyz"]} counts 2 + 2 for the first member and 1 + 3 for the second, 8 in all.
std::size_t row_text_bytes(const Json& row) {
  switch (row.type()) {
    case Json::value_t::string: return row.get_ref<const Json::string_t&>().size();
    case Json::value_t::array: {
      std::size_t n = 0;
      for (const auto& v : row) n += row_text_bytes(v);
      return n;
    }
    case Json::value_t::object: {
      std::size_t n = 0;
      for (auto it = row.begin(); it != row.end(); ++it) n += it.key().size() + row_text_bytes(it.value());
      return n;
    }
    default: return 0;
  }
}

// The phrase spells out kMaxRowTextBytes, so the two must change together.
RowFault row_too_large(std::string column) { return RowFault{std::move(column), "row holds more than 1 MiB of text"}; }

bool names_a_row(std::string_view column) { return column == "id" || column.ends_with("_id"); }

// Looks at the name alone, not at the declared type. In a text column only the RowId rule has an
// effect; Flag and Time are applied to integer columns.
ValueRule value_rule(std::string_view column) {
  if (among(kFlagColumns, column)) return ValueRule::Flag;
  if (among(kTimeColumns, column)) return ValueRule::Time;
  if (names_a_row(column)) return ValueRule::RowId;
  return ValueRule::None;
}

// A null pointer means the row did not carry the column; a column carried as null gives a pointer
// to an empty Value. The pointer holds only as long as the row and its list of values stay
// unchanged.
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
  // Follows the table's travelling list, not the database's column order, so that columns[i] here
  // and table->columns[i] name the same column. The row check relies on that match. Local columns
  // outside the list are left out.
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

  // SQLite reports no parent column when the foreign key names none and so means the parent's
  // primary key; `id` is filled in for it.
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
    // The order within the index is kept, so a key over two columns lists them as the index
    // declares them.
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

std::expected<CheckedRow, RowFault> check_pulled_row(const TableSchema& schema, const json::Json& row) {
  if (!row.is_object()) return std::unexpected(RowFault{"", "not an object"});
  // Judged before anything is copied out of the row.
  if (row_text_bytes(row) > kMaxRowTextBytes) return std::unexpected(row_too_large(largest_member(row)));
  CheckedRow out;
  bool has_updated_at = false;
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    const ColumnSpec& col = schema.columns[i];
    auto it = row.find(col.name);
    // An absent column is skipped even when the table forbids null in it, and the result simply
    // does not list it. Only `id` and `updated_at` must be there, which is checked after the loop.
    if (it == row.end()) continue;
    auto v = value_for(col, *it);
    if (!v) return std::unexpected(RowFault{col.name, std::move(v.error())});
    if (col.name == "id") {
      // Holds no text when the id is null in a column that allows null, or when the column is not
      // a text one.
      const auto* id = std::get_if<std::string>(&*v);
      if (!id) return std::unexpected(RowFault{"id", "not a usable id"});
      out.id = *id;
    }
    if (col.name == "updated_at") {
      // A null `updated_at` that the column allows leaves the mark unset, so the row is refused
      // below as if the member were missing.
      if (const auto* t = std::get_if<std::int64_t>(&*v)) {
        out.updated_at = *t;
        has_updated_at = true;
      }
    }
    // The table's own list of names (the columns are in its order), which outlives the row.
    out.columns.push_back(schema.table->columns[i]);
    out.values.push_back(std::move(*v));
  }
  // An id sent as empty text was already refused by its rule, so empty here means that the row had
  // no id at all.
  if (out.id.empty()) return std::unexpected(RowFault{"id", "missing"});
  if (!has_updated_at) return std::unexpected(RowFault{"updated_at", "missing"});
  return out;
}

}  // namespace tess::sync
