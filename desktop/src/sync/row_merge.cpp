#include "sync/row_merge.hpp"

#include <sqlite3.h>

#include <utility>
#include <variant>

#include "cloud/api/endpoints.hpp"
#include "sync/statements.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

namespace {

using cloud::api::SessionScope;
using cloud::api::SyncedTable;
using database::Connection;
using detail::bind_values;
using detail::Bound;
using detail::bound;
using detail::execute_values;
using detail::join;
using detail::owned_write;
using json::Json;

}  // namespace

namespace {

// A statement that failed because of the row's own values, not because the store is unusable.
bool row_fault(int code) { return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG; }

// A stored row older than any plausible pulled one: its `updated_at` is not an integer or lies
// beyond any time a pulled row may carry (both only stored before pulled rows were checked). A
// pulled row replaces it.
std::string older_than(std::string_view table, std::size_t updated_at_param, std::size_t limit_param) {
  const std::string t(table);
  return "(?" + std::to_string(updated_at_param) + " > " + t + ".updated_at OR typeof(" + t +
         ".updated_at) <> 'integer' OR " + t + ".updated_at > ?" + std::to_string(limit_param) + ")";
}

Value stored_value(const database::Row& row, int i) {
  switch (row.type(i)) {
    case database::ColumnType::Integer: return row.int64(i);
    case database::ColumnType::Real: return row.real(i);
    case database::ColumnType::Text: return std::string(row.text(i));
    default: return std::monostate{};
  }
}

struct Stored {
  PullOutcome outcome = PullOutcome::Unchanged;
  std::string column;  // Rejected: the column at fault, if known
  std::string reason;  // Rejected: why; Deferred: the parent table
};

// The row's writes, all in the caller's transaction on `conn`. A row the store refuses fails with
// `refused` set, so the caller rolls the transaction back.
class RowWriter {
 public:
  RowWriter(Connection& conn, const TableSchema& schema, const CheckedRow& row)
      : conn_(conn), schema_(schema), row_(row), name_(schema.table->name) {}

  std::optional<Stored> refused;

  // Another local row holding one of the row's unique keys (card exposure per card, concept links
  // per pair and relation). Devices that made such rows apart must end with the same one: the row
  // with the smaller id is the one kept everywhere, with the newer content of the two.
  Result<std::optional<PullOutcome>> resolve_unique_keys() {
    for (const auto& key : schema_.unique_keys) {
      std::vector<Bound> values;
      std::string where;
      for (const auto& column : key) {
        const Value* v = row_.value(column);
        if (!v || std::holds_alternative<std::monostate>(*v)) break;
        values.push_back(bound(*v));
        where += (where.empty() ? "" : " AND ") + column + " = ?" + std::to_string(values.size());
      }
      if (values.size() != key.size()) continue;
      values.push_back(std::string_view(row_.id));
      const std::string sql = "SELECT id, updated_at FROM " + name_ + " WHERE " + where + " AND id <> ?" +
                              std::to_string(values.size()) + " LIMIT 1";
      std::optional<std::pair<std::string, Value>> other;
      auto found = select_values(sql, values, [&](const database::Row& r) -> Status {
        if (r.type(0) == database::ColumnType::Text) other.emplace(std::string(r.text(0)), stored_value(r, 1));
        return {};
      });
      if (!found) return fail(std::move(found.error()));
      if (!other) continue;
      // A stored time that is not an integer counts as older than any pulled one; on a tie the
      // kept id keeps its own content.
      const auto* other_time = std::get_if<std::int64_t>(&other->second);
      const bool pulled_newer = !other_time || row_.updated_at > *other_time;
      const bool local_newer = other_time && *other_time > row_.updated_at;
      if (other->first < row_.id) {
        // The local row keeps its id and takes the pulled content when that is newer; it is then
        // pushed, so the backend's copy of the kept id carries the newer content too.
        if (!pulled_newer) return std::optional<PullOutcome>(PullOutcome::Unchanged);
        auto n = update_columns(other->first, row_.columns, row_.values, true);
        if (!n) return fail(std::move(n.error()));
        return std::optional<PullOutcome>(*n > 0 ? PullOutcome::Changed : PullOutcome::Unchanged);
      }
      // The pulled row wins its id: the local one goes, its content kept when it is the newer.
      if (local_newer) {
        auto content = read_columns(other->first);
        if (!content) return fail(std::move(content.error()));
        kept_content_ = std::move(*content);
      }
      auto n = execute("DELETE FROM " + name_ + " WHERE id = ?1", {Bound{std::string_view(other->first)}});
      if (!n) return fail(std::move(n.error()));
    }
    return std::optional<PullOutcome>{};
  }

  // Last writer wins: a new id is inserted clean; an existing row is overwritten (and left clean)
  // only by a newer row.
  Result<PullOutcome> merge() {
    std::size_t id_index = 0;
    std::size_t updated_at_index = 0;
    for (std::size_t i = 0; i < row_.columns.size(); ++i) {
      if (row_.columns[i] == "id") id_index = i + 1;
      if (row_.columns[i] == "updated_at") updated_at_index = i + 1;
    }
    const std::size_t limit_index = row_.columns.size() + 1;
    std::vector<Bound> values = bound(row_.values);
    values.push_back(kLatestTimeMs);

    // Two statements rather than one upsert: SQLite checks NOT NULL columns of an upsert's insert
    // before it sees the conflict, so a row that leaves out such a column could never update the
    // stored row it names.
    std::string update = "UPDATE " + name_ + " SET ";
    for (std::size_t i = 0; i < row_.columns.size(); ++i) {
      if (row_.columns[i] == "id") continue;
      update += std::string(row_.columns[i]) + " = ?" + std::to_string(i + 1) + ", ";
    }
    update += "dirty = 0 WHERE id = ?" + std::to_string(id_index) + " AND " +
              older_than(name_, updated_at_index, limit_index);
    auto changed = execute(update, values);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed == 0) {
      std::string insert = "INSERT INTO " + name_ + " (" + join(row_.columns, ", ") + ", dirty) SELECT ";
      for (std::size_t i = 0; i < row_.columns.size(); ++i) insert += (i ? ", ?" : "?") + std::to_string(i + 1);
      insert += ", 0 WHERE NOT EXISTS (SELECT 1 FROM " + name_ + " WHERE id = ?" + std::to_string(id_index) + ")";
      values.pop_back();  // the insert names no time limit
      changed = execute(insert, values);
      if (!changed) return fail(std::move(changed.error()));
    }
    PullOutcome outcome = *changed > 0 ? PullOutcome::Changed : PullOutcome::Unchanged;
    if (kept_content_) {
      // The local row that gave way was newer: its content lives on under the kept id.
      std::vector<std::string_view> columns;
      std::vector<Value> kept;
      for (std::size_t i = 0; i < schema_.table->columns.size(); ++i) {
        if (schema_.table->columns[i] == "id") continue;
        columns.push_back(schema_.table->columns[i]);
        kept.push_back((*kept_content_)[i]);
      }
      auto n = update_columns(row_.id, columns, kept, true);
      if (!n) return fail(std::move(n.error()));
      outcome = PullOutcome::Changed;
    }
    return outcome;
  }

 private:
  Result<std::int64_t> execute(const std::string& sql, const std::vector<Bound>& values) {
    int code = SQLITE_OK;
    auto n = execute_values(conn_, sql, values, &code);
    if (!n && row_fault(code)) {
      const int extended = sqlite3_extended_errcode(conn_.handle());
      if (extended == SQLITE_CONSTRAINT_FOREIGNKEY) {
        refused = Stored{PullOutcome::Deferred, "", "a parent row"};
      } else {
        refused = Stored{PullOutcome::Rejected, "", "refused by the store: " + n.error().text()};
      }
    }
    return n;
  }

  template <class Visit>
  Status select_values(const std::string& sql, const std::vector<Bound>& values, Visit&& visit) {
    auto stmt = conn_.prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    (*stmt)->reset();
    if (auto b = bind_values(conn_, **stmt, values); !b) return b;
    for (;;) {
      auto more = (*stmt)->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      if (auto s = visit((*stmt)->row()); !s) return s;
    }
  }

  // The stored values of every travelling column of row `id`, in the table's list order.
  Result<std::vector<Value>> read_columns(const std::string& id) {
    std::vector<Value> out;
    auto s = select_values("SELECT " + join(schema_.table->columns, ", ") + " FROM " + name_ + " WHERE id = ?1",
                           {Bound{std::string_view(id)}}, [&](const database::Row& r) -> Status {
                             for (int i = 0; i < r.column_count(); ++i) out.push_back(stored_value(r, i));
                             return {};
                           });
    if (!s) return fail(std::move(s.error()));
    return out;
  }

  Result<std::int64_t> update_columns(const std::string& id, const std::vector<std::string_view>& columns,
                                      const std::vector<Value>& values, bool dirty) {
    std::string sql = "UPDATE " + name_ + " SET ";
    std::vector<Bound> params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == "id") continue;
      params.push_back(bound(values[i]));
      sql += std::string(columns[i]) + " = ?" + std::to_string(params.size()) + ", ";
    }
    params.push_back(std::string_view(id));
    sql += std::string("dirty = ") + (dirty ? "1" : "0") + " WHERE id = ?" + std::to_string(params.size());
    return execute(sql, params);
  }

  Connection& conn_;
  const TableSchema& schema_;
  const CheckedRow& row_;
  std::string name_;
  std::optional<std::vector<Value>> kept_content_;
};

// Whether the parents a row points at are here (a parent row, live or a tombstone); the first
// parent table that lacks one, else nothing.
Result<std::optional<std::string>> missing_parent(Connection& conn, const TableSchema& schema, const CheckedRow& row) {
  for (const auto& key : schema.parents) {
    const Value* v = row.value(key.column);
    const auto* parent_id = v ? std::get_if<std::string>(v) : nullptr;
    if (!parent_id) continue;
    // The parent's name comes from the local schema, and only a synced table is ever named.
    const auto* parent = cloud::api::find_synced_table(key.parent_table);
    if (!parent || key.parent_column != "id") continue;
    auto found = conn.query_optional("SELECT 1 FROM " + std::string(parent->name) + " WHERE id = ?1",
                                     database::column<std::int64_t>, *parent_id);
    if (!found) return fail(std::move(found.error()));
    if (!*found) return std::optional<std::string>(std::string(parent->name));
  }
  return std::optional<std::string>{};
}

Result<Stored> store_checked_row(const database::Database& db, const TableSchema& schema, const CheckedRow& row,
                                 const SessionScope* scope) {
  std::optional<Stored> refused;
  auto done = owned_write(db, scope, [&](Connection& conn) -> Result<Stored> {
    auto missing = missing_parent(conn, schema, row);
    if (!missing) return fail(std::move(missing.error()));
    if (*missing) return Stored{PullOutcome::Deferred, "", **missing};

    RowWriter writer(conn, schema, row);
    auto resolved = writer.resolve_unique_keys();
    if (!resolved) {
      refused = writer.refused;
      return fail(std::move(resolved.error()));
    }
    if (*resolved) return Stored{**resolved, "", ""};
    auto merged = writer.merge();
    if (!merged) {
      refused = writer.refused;
      return fail(std::move(merged.error()));
    }
    return Stored{*merged, "", ""};
  });
  if (!done && refused) return *refused;  // rolled back: nothing of the row stays
  return done;
}

Status keep_aside(const database::Database& db, std::string_view table, const CheckedRow& row,
                  const json::Json& original, std::int64_t now, const SessionScope* scope) {
  return owned_write(db, scope, [&](Connection& conn) -> Status {
    auto n = conn.execute(
        "INSERT INTO sync_deferred_rows (table_name, id, updated_at, row_json, kept_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(table_name, id) DO UPDATE SET updated_at = excluded.updated_at, row_json = excluded.row_json, "
        "kept_at = excluded.kept_at WHERE excluded.updated_at >= sync_deferred_rows.updated_at",
        table, row.id, row.updated_at, json::dump(original), now);
    if (!n) return fail(std::move(n.error()));
    return {};
  });
}

}  // namespace

void detail::warn_refused(std::string_view table, const json::Json& id, std::string_view column, std::string_view reason) {
  telemetry::warn(kLogTarget, "skipped a pulled row that cannot be stored",
                  {{"table", table}, {"id", id}, {"column", column}, {"reason", reason}});
}

namespace {

json::Json logged_id(const json::Json& row) {
  const auto id = row.is_object() ? row.find("id") : row.end();
  return row.is_object() && id != row.end() && id->is_string() ? *id : json::Json(nullptr);
}

// Checks and stores one pulled row; a row whose parent is not here yet is kept aside (unless it
// came from there), a row with bad values is dropped with a WARN that names it and the column,
// never what it holds.
}  // namespace

Result<PullOutcome> detail::apply_row(const database::Database& db, const TableSchema& schema, const json::Json& row,
                                      std::int64_t now, bool from_aside, const SessionScope* scope) {
  const std::string table(schema.table->name);
  auto checked = check_pulled_row(schema, row);
  Stored stored;
  if (!checked) {
    stored = Stored{PullOutcome::Rejected, checked.error().column, checked.error().reason};
  } else {
    auto s = store_checked_row(db, schema, *checked, scope);
    if (!s) return fail(std::move(s.error()));
    stored = std::move(*s);
  }
  if (stored.outcome == PullOutcome::Rejected) detail::warn_refused(table, logged_id(row), stored.column, stored.reason);
  if (stored.outcome == PullOutcome::Deferred && !from_aside) {
    if (auto kept = keep_aside(db, table, *checked, row, now, scope); !kept) return fail(std::move(kept.error()));
    telemetry::debug(kLogTarget, "kept a pulled row until its parent arrives",
                     {{"table", table}, {"id", checked->id}, {"parent", stored.reason}});
  }
  return stored.outcome;
}

Result<PullOutcome> apply_pulled_row(const database::Database& db, const SyncedTable& table, const Json& row,
                                     const config::Clock& clock) {
  auto schema = read_table_schema(db, table);
  if (!schema) return fail(std::move(schema.error()));
  return detail::apply_row(db, *schema, row, clock.now_ms(), false, nullptr);
}

Result<PullOutcome> apply_pulled_row(const database::Database& db, const TableSchema& schema, const Json& row,
                                     std::int64_t now_ms) {
  return detail::apply_row(db, schema, row, now_ms, false, nullptr);
}

Result<std::uint64_t> detail::apply_kept_aside(const database::Database& db, const std::vector<TableSchema>& schemas,
                                               std::int64_t now, std::int64_t max_rows, const SessionScope* scope) {
  std::uint64_t changed = 0;
  // A row applied in one round may be the parent another kept row waits for.
  for (bool progress = true; progress;) {
    progress = false;
    for (const auto& schema : schemas) {
      struct Kept {
        std::string id;
        std::string row_json;
      };
      auto kept = db.query_all(
          "SELECT id, row_json FROM sync_deferred_rows WHERE table_name = ?1 ORDER BY kept_at, id",
          [](const database::Row& r) -> Result<Kept> {
            Kept k;
            if (auto s = r.read(k.id, k.row_json); !s) return fail(std::move(s.error()));
            return k;
          },
          schema.table->name);
      if (!kept) return fail(std::move(kept.error()));
      for (const auto& k : *kept) {
        auto row = json::parse(k.row_json);
        PullOutcome outcome = PullOutcome::Rejected;
        if (row) {
          auto applied = detail::apply_row(db, schema, *row, now, true, scope);
          if (!applied) return fail(std::move(applied.error()));
          outcome = *applied;
        }
        if (outcome == PullOutcome::Deferred) continue;
        auto n = db.execute("DELETE FROM sync_deferred_rows WHERE table_name = ?1 AND id = ?2", schema.table->name,
                            k.id);
        if (!n) return fail(std::move(n.error()));
        progress = true;
        if (outcome == PullOutcome::Changed) ++changed;
      }
    }
  }
  // A parent that never came in a month will not come: such rows are let go, and so are the
  // oldest beyond kMaxRowsAside (a backend sending orphans without end never fills the disk).
  auto dropped = db.execute("DELETE FROM sync_deferred_rows WHERE kept_at < ?1", now - kKeepAsideMs);
  if (!dropped) return fail(std::move(dropped.error()));
  auto beyond = db.execute(
      "DELETE FROM sync_deferred_rows WHERE rowid IN "
      "(SELECT rowid FROM sync_deferred_rows ORDER BY kept_at DESC, rowid DESC LIMIT -1 OFFSET ?1)",
      max_rows);
  if (!beyond) return fail(std::move(beyond.error()));
  if (*dropped + *beyond > 0) {
    telemetry::warn(kLogTarget, "dropped pulled rows whose parent never arrived", {{"count", *dropped + *beyond}});
  }
  return changed;
}

Result<std::uint64_t> apply_rows_kept_aside(const database::Database& db, const config::Clock& clock,
                                            std::int64_t max_rows) {
  auto schemas = read_synced_schemas(db);
  if (!schemas) return fail(std::move(schemas.error()));
  return detail::apply_kept_aside(db, *schemas, clock.now_ms(), max_rows, nullptr);
}

}  // namespace tess::sync
