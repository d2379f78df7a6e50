#include "sync/sync.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/session_scope.hpp"
#include "cloud/api/types.hpp"
#include "database/user_switch.hpp"
#include "sync/pull_page.hpp"
#include "sync/pulled_rows.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

namespace {

using cloud::api::SessionScope;
using cloud::api::SyncedTable;
using database::Connection;
using json::Json;

// `fn(conn)` in one immediate transaction; with a scope, only while the session it belongs to is
// still the current one (checked once the write lock is held): a reply that comes after a
// sign-out, another sign-in or a wipe stores nothing and moves no cursor.
template <class F>
auto owned_write(const database::Database& db, const SessionScope* scope, F&& fn)
    -> std::invoke_result_t<F, Connection&> {
  return db.transaction([&](Connection& conn) -> std::invoke_result_t<F, Connection&> {
    if (scope) {
      if (auto ok = scope->check(); !ok) return fail(std::move(ok.error()));
    }
    return fn(conn);
  });
}

// Stored value to JSON. Non-finite reals and blobs have no JSON form and travel as null.
Json push_value(const database::Row& row, int i) {
  switch (row.type(i)) {
    case database::ColumnType::Integer:
      return row.int64(i);
    case database::ColumnType::Real: {
      const double v = row.real(i);
      return std::isfinite(v) ? Json(v) : Json(nullptr);
    }
    case database::ColumnType::Text:
      return std::string(row.text(i));
    case database::ColumnType::Blob:
    case database::ColumnType::Null:
      return nullptr;
  }
  return nullptr;
}

AppError bind_error(Connection& conn) { return database::storage_error(sqlite3_errmsg(conn.handle())); }

// A value as a statement binds it: a text is a view of the row's own (a pulled text may be many
// megabytes), alive until the statement has run.
using Bound = std::variant<std::monostate, std::int64_t, double, std::string_view>;

Bound bound(const Value& v) {
  return std::visit([](const auto& x) -> Bound { return Bound{x}; }, v);
}
std::vector<Bound> bound(const std::vector<Value>& values) {
  std::vector<Bound> out;
  out.reserve(values.size() + 1);
  for (const auto& v : values) out.push_back(bound(v));
  return out;
}

// Binds the values to ?1..?n of a statement just reset; their number must be the statement's.
Status bind_values(Connection& conn, database::Statement& stmt, const std::vector<Bound>& values) {
  if (stmt.parameter_count() != static_cast<int>(values.size())) {
    return fail(database::storage_error("wrong number of parameters for sync statement"));
  }
  sqlite3_stmt* h = stmt.handle();
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int index = static_cast<int>(k) + 1;
    const int rc = std::visit(
        [&](const auto& v) -> int {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>)
            return database::detail::bind_null(h, index);
          else if constexpr (std::is_same_v<V, std::int64_t>)
            return database::detail::bind_int64(h, index, v);
          else if constexpr (std::is_same_v<V, double>)
            return database::detail::bind_double(h, index, v);
          else  // the row's own text, alive until the statement is reset: not copied
            return sqlite3_bind_text64(h, index, v.data() ? v.data() : "", v.size(), SQLITE_STATIC, SQLITE_UTF8);
        },
        values[k]);
    if (rc != SQLITE_OK) return fail(bind_error(conn));
  }
  return {};
}

// Runs one cached statement with the values bound to ?1..?n; the number of rows it changed. When
// the statement itself fails, `step_code` (if given) receives SQLite's result code.
Result<std::int64_t> execute_values(Connection& conn, const std::string& sql, const std::vector<Bound>& values,
                                    int* step_code = nullptr) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  (*stmt)->reset();
  if (auto b = bind_values(conn, **stmt, values); !b) return fail(std::move(b.error()));
  for (;;) {
    auto more = (*stmt)->step();
    if (!more) {
      if (step_code) *step_code = sqlite3_errcode(conn.handle());
      return fail(std::move(more.error()));
    }
    if (!*more) break;
  }
  return conn.changes();
}

const SyncedTable* known_table(std::string_view name) { return cloud::api::find_synced_table(name); }

AppError unknown_table(std::string_view name) { return AppError::internal("not a synced table: " + std::string(name)); }

std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// ---- push

struct TablePush {
  const SyncedTable* table;
  std::vector<SentRow> sent;
};

struct CollectedPush {
  Json body = Json::object();  // {"tables": {...}}
  std::vector<TablePush> tables;
};

Result<CollectedPush> collect_push(const database::Database& db) {
  CollectedPush out;
  Json tables = Json::object();
  for (const auto& table : cloud::api::synced_tables()) {
    auto conn = db.conn();
    if (!conn) return fail(std::move(conn.error()));
    const std::string sql =
        "SELECT " + join(table.columns, ", ") + " FROM " + std::string(table.name) + " WHERE dirty = 1 LIMIT ?1";
    Json rows = Json::array();
    TablePush pushed{&table, {}};
    auto visited = (*conn)->for_each(
        sql,
        [&](const database::Row& row) -> Result<bool> {
          Json obj = Json::object();
          std::optional<std::string> id;
          std::optional<std::int64_t> updated_at;
          for (int i = 0; i < static_cast<int>(table.columns.size()); ++i) {
            const std::string_view column = table.columns[static_cast<std::size_t>(i)];
            obj[std::string(column)] = push_value(row, i);
            if (column == "id" && row.type(i) == database::ColumnType::Text) id = std::string(row.text(i));
            if (column == "updated_at" && row.type(i) == database::ColumnType::Integer) updated_at = row.int64(i);
          }
          rows.push_back(std::move(obj));
          if (id) pushed.sent.push_back(SentRow{std::move(*id), updated_at});
          return true;
        },
        kPushRowsPerTable);
    if (!visited) return fail(std::move(visited.error()));
    if (rows.empty()) continue;
    tables[std::string(table.name)] = std::move(rows);
    out.tables.push_back(std::move(pushed));
  }
  out.body["tables"] = std::move(tables);
  return out;
}

Result<std::uint64_t> push(database::Database& db, const SessionScope& scope) {
  auto collected = collect_push(db);
  if (!collected) return fail(std::move(collected.error()));
  if (collected->tables.empty()) return std::uint64_t{0};

  std::string body;
  try {
    body = json::dump(collected->body);
  } catch (const std::exception& e) {
    return fail(AppError::internal(e.what()));
  }
  auto reply = scope.client().send_authenticated(net::Method::Post, cloud::api::paths::kSyncPush, std::move(body));
  if (!reply) return fail(std::move(reply.error()));
  auto decoded = cloud::api::ApiClient::read_reply<cloud::api::PushResponse>(*reply);
  if (!decoded) return fail(std::move(decoded.error()));

  // The acknowledgement counts only for the session that pushed: every table is marked clean in
  // one transaction, or none is and the rows go out again.
  return scope.store([&](const database::Database& store) -> Result<std::uint64_t> {
    std::uint64_t pushed = 0;
    for (const auto& t : collected->tables) {
      auto cleaned = clear_dirty(store, t.table->name, t.sent);
      if (!cleaned) return fail(std::move(cleaned.error()));
      if (auto s = record_push(store, t.table->name); !s) return fail(std::move(s.error()));
      pushed += *cleaned;
    }
    return pushed;
  });
}

}  // namespace

// ---- pull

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

// Where a refused row is (its table, id and the column at fault) and why, never what it holds.
void warn_refused(std::string_view table, const json::Json& id, std::string_view column, std::string_view reason) {
  telemetry::warn(kLogTarget, "skipped a pulled row that cannot be stored",
                  {{"table", table}, {"id", id}, {"column", column}, {"reason", reason}});
}

json::Json logged_id(const json::Json& row) {
  const auto id = row.is_object() ? row.find("id") : row.end();
  return row.is_object() && id != row.end() && id->is_string() ? *id : json::Json(nullptr);
}

// Checks and stores one pulled row; a row whose parent is not here yet is kept aside (unless it
// came from there), a row with bad values is dropped with a WARN that names it and the column,
// never what it holds.
Result<PullOutcome> apply_row(const database::Database& db, const TableSchema& schema, const json::Json& row,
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
  if (stored.outcome == PullOutcome::Rejected) warn_refused(table, logged_id(row), stored.column, stored.reason);
  if (stored.outcome == PullOutcome::Deferred && !from_aside) {
    if (auto kept = keep_aside(db, table, *checked, row, now, scope); !kept) return fail(std::move(kept.error()));
    telemetry::debug(kLogTarget, "kept a pulled row until its parent arrives",
                     {{"table", table}, {"id", checked->id}, {"parent", stored.reason}});
  }
  return stored.outcome;
}

}  // namespace

Result<PullOutcome> apply_pulled_row(const database::Database& db, const SyncedTable& table, const Json& row,
                                     const config::Clock& clock) {
  auto schema = read_table_schema(db, table);
  if (!schema) return fail(std::move(schema.error()));
  return apply_row(db, *schema, row, clock.now_ms(), false, nullptr);
}

Result<PullOutcome> apply_pulled_row(const database::Database& db, const TableSchema& schema, const Json& row,
                                     std::int64_t now_ms) {
  return apply_row(db, schema, row, now_ms, false, nullptr);
}

namespace {

Result<std::uint64_t> apply_kept_aside(const database::Database& db, const std::vector<TableSchema>& schemas,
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
          auto applied = apply_row(db, schema, *row, now, true, scope);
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

}  // namespace

Result<std::uint64_t> apply_rows_kept_aside(const database::Database& db, const config::Clock& clock,
                                            std::int64_t max_rows) {
  auto schemas = read_synced_schemas(db);
  if (!schemas) return fail(std::move(schemas.error()));
  return apply_kept_aside(db, *schemas, clock.now_ms(), max_rows, nullptr);
}

namespace {

Status store_cursor(const database::Database& db, std::string_view table, std::int64_t cursor,
                    const SessionScope& scope) {
  return owned_write(db, &scope, [&](Connection& conn) -> Status {
    auto n = conn.execute(
        "INSERT INTO sync_state (table_name, pull_cursor, last_push_at) VALUES (?1, ?2, 0) "
        "ON CONFLICT(table_name) DO UPDATE SET pull_cursor = excluded.pull_cursor",
        table, cursor);
    if (!n) return fail(std::move(n.error()));
    return {};
  });
}

struct TablePull {
  std::uint64_t pulled = 0;
  std::uint64_t skipped = 0;
  std::uint64_t kept_aside = 0;
};

Result<TablePull> pull_table(database::Database& db, const SessionScope& scope, const TableSchema& schema,
                             const config::Clock& clock) {
  const auto& table = *schema.table;
  auto cursor = pull_cursor(db, table.name);
  if (!cursor) return fail(std::move(cursor.error()));
  TablePull out;
  for (int page = 1; page <= kPullPagesPerTable; ++page) {
    auto reply =
        scope.client().send_authenticated(net::Method::Get, cloud::api::sync_pull_path(table.name, *cursor), std::nullopt);
    if (!reply) return fail(std::move(reply.error()));
    // The reply's own `table` is not trusted: the rows go into the table that was asked for.
    auto decoded = PullPage::read(std::move(*reply));
    if (!decoded) return fail(std::move(decoded.error()));
    const std::int64_t now = clock.now_ms();
    for (std::size_t i = 0; i < decoded->size(); ++i) {
      // Rows are read from the reply's text one at a time, as they are applied.
      auto row = decoded->row(i);
      Result<PullOutcome> applied = PullOutcome::Rejected;
      if (row) {
        applied = apply_row(db, schema, *row, now, false, &scope);
      } else {
        warn_refused(table.name, row.error().id, row.error().fault.column, row.error().fault.reason);
      }
      // A store that fails ends the pass before the cursor moves: the page comes again. A row
      // refused for what it holds, or kept aside, never holds the cursor back: this table would
      // stop for good.
      if (!applied) return fail(std::move(applied.error()));
      if (*applied == PullOutcome::Changed) ++out.pulled;
      if (*applied == PullOutcome::Rejected) ++out.skipped;
      if (*applied == PullOutcome::Deferred) ++out.kept_aside;
    }
    *cursor = decoded->next_cursor();
    if (auto s = store_cursor(db, table.name, *cursor, scope); !s) return fail(std::move(s.error()));
    if (!decoded->has_more()) break;
  }
  return out;
}

}  // namespace

Result<std::uint64_t> clear_dirty(const database::Database& db, std::string_view table,
                                  const std::vector<SentRow>& rows) {
  if (!known_table(table)) return fail(unknown_table(table));
  const std::string sql =
      "UPDATE " + std::string(table) + " SET dirty = 0 WHERE id = ?1 AND updated_at IS ?2 AND dirty = 1";
  auto conn = db.conn();
  if (!conn) return fail(std::move(conn.error()));
  std::uint64_t cleaned = 0;
  auto done = (*conn)->transaction(database::TxBehavior::Immediate, [&](Connection& c) -> Status {
    cleaned = 0;
    for (const auto& row : rows) {
      auto n = c.execute(sql, row.id, row.updated_at);
      if (!n) return fail(std::move(n.error()));
      cleaned += static_cast<std::uint64_t>(*n);
    }
    return {};
  });
  if (!done) return fail(std::move(done.error()));
  return cleaned;
}

Status record_push(const database::Database& db, std::string_view table, const config::Clock& clock) {
  if (!known_table(table)) return fail(unknown_table(table));
  auto n = db.execute(
      "INSERT INTO sync_state (table_name, pull_cursor, last_push_at) VALUES (?1, 0, ?2) "
      "ON CONFLICT(table_name) DO UPDATE SET last_push_at = excluded.last_push_at",
      table, clock.now_ms());
  if (!n) return fail(std::move(n.error()));
  return {};
}

Result<std::int64_t> pull_cursor(const database::Database& db, std::string_view table) {
  auto found = db.query_optional("SELECT pull_cursor FROM sync_state WHERE table_name = ?1",
                                 database::column<std::int64_t>, table);
  if (!found) return fail(std::move(found.error()));
  return found->value_or(0);
}

Result<bool> has_dirty_rows(const database::Database& db) {
  for (const auto& table : cloud::api::synced_tables()) {
    auto found = db.query_optional("SELECT 1 FROM " + std::string(table.name) + " WHERE dirty = 1 LIMIT 1",
                                   database::column<std::int64_t>);
    if (!found) return fail(std::move(found.error()));
    if (*found) return true;
  }
  return false;
}

Status settle_account(const SessionScope& scope) {
  const database::Database& db = scope.db();
  auto mark = database::unsettled_mark(db);
  if (!mark) return fail(std::move(mark.error()));
  if (!*mark) return {};
  auto me = cloud::api::get_me(scope.client());
  if (!me) return fail(std::move(me.error()));
  return database::settle_account(db, me->email, **mark,
                                  [&scope] { return scope.same_session(); });
}

Result<SyncSummary> run(database::Database& db, cloud::api::ApiClient& api) {
  return run_on_clock(db, api, config::system_clock());
}

Result<SyncSummary> run_on_clock(database::Database& db, cloud::api::ApiClient& api, const config::Clock& clock) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  // The whole pass belongs to the session it began in: after a sign-out, another sign-in or a
  // wipe nothing more of it is sent, and no reply of it is stored.
  const SessionScope begun(api, db);
  if (auto settled = settle_account(begun); !settled) return fail(std::move(settled.error()));
  // The switch may have wiped the previous account's content: what follows comes after it.
  const SessionScope scope = begun.since_now();

  SyncSummary summary;
  auto pushed = push(db, scope);
  if (!pushed) return fail(std::move(pushed.error()));
  summary.pushed = *pushed;

  auto schemas = read_synced_schemas(db);
  if (!schemas) return fail(std::move(schemas.error()));
  std::uint64_t skipped = 0;
  std::uint64_t kept_aside = 0;
  for (const auto& schema : *schemas) {
    auto pulled = pull_table(db, scope, schema, clock);
    if (!pulled) return fail(std::move(pulled.error()));
    summary.pulled += pulled->pulled;
    skipped += pulled->skipped;
    kept_aside += pulled->kept_aside;
  }
  // Children that came before their parents, in this pass or an earlier one.
  auto late = apply_kept_aside(db, *schemas, clock.now_ms(), kMaxRowsAside, &scope);
  if (!late) return fail(std::move(late.error()));
  summary.pulled += *late;
  if (skipped > 0) telemetry::warn(kLogTarget, "sync pass skipped pulled rows", {{"skipped", skipped}});
  if (kept_aside > 0) {
    telemetry::info(kLogTarget, "sync pass kept pulled rows until their parents arrive", {{"kept", kept_aside}});
  }
  return summary;
}

}  // namespace tess::sync
