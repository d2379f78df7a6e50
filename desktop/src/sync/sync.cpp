#include "sync/sync.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/types.hpp"
#include "database/user_switch.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

namespace {

using cloud::api::SyncedTable;
using database::Connection;
using json::Json;

// One stored value as sync moves it: NULL, INTEGER, REAL or TEXT. A text is a view of the pulled
// row's own, which outlives the statement it is bound to: a large text is never copied here.
using Value = std::variant<std::monostate, std::int64_t, double, std::string_view>;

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

// JSON to stored value. An integer beyond the signed 64-bit range is kept as its nearest real.
Value pull_value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string:
      return std::string_view(j.get_ref<const std::string&>());
    case Json::value_t::number_integer:
      return j.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float:
      return j.get<double>();
    case Json::value_t::boolean:
      return std::int64_t{j.get<bool>() ? 1 : 0};
    default:
      return std::monostate{};
  }
}

AppError bind_error(Connection& conn) { return database::storage_error(sqlite3_errmsg(conn.handle())); }

// Runs one cached statement with the values bound to ?1..?n; the number of rows it changed. When
// the statement itself fails, `step_code` (if given) receives SQLite's result code.
Result<std::int64_t> execute_values(Connection& conn, const std::string& sql, const std::vector<Value>& values,
                                    int* step_code = nullptr) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  (*stmt)->reset();
  if ((*stmt)->parameter_count() != static_cast<int>(values.size())) {
    return fail(database::storage_error("wrong number of parameters for sync statement"));
  }
  sqlite3_stmt* h = (*stmt)->handle();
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

Result<std::uint64_t> push(database::Database& db, cloud::api::ApiClient& api) {
  auto collected = collect_push(db);
  if (!collected) return fail(std::move(collected.error()));
  if (collected->tables.empty()) return std::uint64_t{0};

  std::string body;
  try {
    body = json::dump(collected->body);
  } catch (const std::exception& e) {
    return fail(AppError::internal(e.what()));
  }
  auto reply = api.send_authenticated(net::Method::Post, cloud::api::paths::kSyncPush, std::move(body));
  if (!reply) return fail(std::move(reply.error()));
  auto decoded = cloud::api::ApiClient::read_reply<cloud::api::PushResponse>(*reply);
  if (!decoded) return fail(std::move(decoded.error()));

  std::uint64_t pushed = 0;
  for (const auto& t : collected->tables) {
    auto cleaned = clear_dirty(db, t.table->name, t.sent);
    if (!cleaned) return fail(std::move(cleaned.error()));
    if (auto s = record_push(db, t.table->name); !s) return fail(std::move(s.error()));
    pushed += *cleaned;
  }
  return pushed;
}

}  // namespace

// ---- pull

namespace {

// A statement that failed because of the row's own values, not because the store is unusable.
bool row_fault(int code) { return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG; }

}  // namespace

Result<PullOutcome> apply_pulled_row(const database::Database& db, const SyncedTable& table, const Json& row) {
  std::vector<std::string_view> present;
  std::vector<Value> values;
  for (std::string_view column : table.columns) {
    auto it = row.find(std::string(column));
    if (it == row.end()) continue;
    present.push_back(column);
    values.push_back(pull_value(*it));
  }
  const auto has = [&](std::string_view c) {
    for (auto p : present)
      if (p == c) return true;
    return false;
  };
  if (!has("id") || !has("updated_at")) return PullOutcome::Unchanged;

  // Two statements rather than one upsert: SQLite checks NOT NULL columns of an upsert's insert
  // before it sees the conflict, so a row that leaves out such a column could never update the
  // stored row it names. The update only overwrites an older row; the insert only adds a new id.
  const std::string name(table.name);
  std::size_t updated_at_index = 0;
  std::string update = "UPDATE " + name + " SET ";
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (present[i] == "updated_at") updated_at_index = i + 1;
    if (present[i] == "id") continue;
    update += std::string(present[i]) + " = ?" + std::to_string(i + 1) + ", ";
  }
  std::size_t id_index = 0;
  for (std::size_t i = 0; i < present.size(); ++i)
    if (present[i] == "id") id_index = i + 1;
  update += "dirty = 0 WHERE id = ?" + std::to_string(id_index) + " AND ?" + std::to_string(updated_at_index) +
            " > updated_at";

  std::string insert = "INSERT INTO " + name + " (" + join(present, ", ") + ", dirty) SELECT ";
  for (std::size_t i = 0; i < present.size(); ++i) insert += (i ? ", ?" : "?") + std::to_string(i + 1);
  insert += ", 0 WHERE NOT EXISTS (SELECT 1 FROM " + name + " WHERE id = ?" + std::to_string(id_index) + ")";

  auto conn = db.conn();
  if (!conn) return fail(std::move(conn.error()));
  int code = SQLITE_OK;
  auto changed = execute_values(**conn, update, values, &code);
  if (!changed) return row_fault(code) ? Result<PullOutcome>(PullOutcome::Rejected) : fail(std::move(changed.error()));
  if (*changed > 0) return PullOutcome::Changed;
  changed = execute_values(**conn, insert, values, &code);
  if (!changed) return row_fault(code) ? Result<PullOutcome>(PullOutcome::Rejected) : fail(std::move(changed.error()));
  return *changed > 0 ? PullOutcome::Changed : PullOutcome::Unchanged;
}

namespace {

Status store_cursor(const database::Database& db, std::string_view table, std::int64_t cursor) {
  auto n = db.execute(
      "INSERT INTO sync_state (table_name, pull_cursor, last_push_at) VALUES (?1, ?2, 0) "
      "ON CONFLICT(table_name) DO UPDATE SET pull_cursor = excluded.pull_cursor",
      table, cursor);
  if (!n) return fail(std::move(n.error()));
  return {};
}

struct TablePull {
  std::uint64_t pulled = 0;
  std::uint64_t skipped = 0;
};

Result<TablePull> pull_table(database::Database& db, cloud::api::ApiClient& api, const SyncedTable& table) {
  auto cursor = pull_cursor(db, table.name);
  if (!cursor) return fail(std::move(cursor.error()));
  TablePull out;
  for (int page = 1; page <= kPullPagesPerTable; ++page) {
    auto reply = api.send_authenticated(net::Method::Get, cloud::api::sync_pull_path(table.name, *cursor), std::nullopt);
    if (!reply) return fail(std::move(reply.error()));
    // The reply's own `table` is not trusted: the rows go into the table that was asked for.
    auto decoded = cloud::api::ApiClient::read_reply<cloud::api::PullResponse>(*reply);
    if (!decoded) return fail(std::move(decoded.error()));
    std::string().swap(reply->body);  // decoded: the text is not held beside the rows
    for (const auto& row : decoded->rows) {
      auto applied = apply_pulled_row(db, table, row.value);
      if (!applied) return fail(std::move(applied.error()));
      if (*applied == PullOutcome::Changed) ++out.pulled;
      if (*applied == PullOutcome::Rejected) {
        // A row the store refuses would stop this table for good if it held the cursor back:
        // it is left out, and only where it is named (never what it holds) goes to the log.
        ++out.skipped;
        const auto id = row.value.find("id");
        telemetry::warn(kLogTarget, "skipped a pulled row that cannot be stored",
                  {{"table", std::string(table.name)},
                   {"id", id != row.value.end() && id->is_string() ? *id : Json(nullptr)}});
      }
    }
    *cursor = decoded->next_cursor;
    if (auto s = store_cursor(db, table.name, *cursor); !s) return fail(std::move(s.error()));
    if (!decoded->has_more) break;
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

namespace {

// A session whose account was never read (the read after sign-in failed) is settled first: the
// account is read and the user switch applied, so no row of a previous account is ever pushed
// into it. While the account cannot be read, the pass does nothing.
Status settle_account(database::Database& db, cloud::api::ApiClient& api) {
  auto unsettled = database::account_unsettled(db);
  if (!unsettled) return fail(std::move(unsettled.error()));
  if (!*unsettled) return {};
  auto me = cloud::api::get_me(api);
  if (!me) return fail(std::move(me.error()));
  database::settle_account(db, me->email);
  return {};
}

}  // namespace

Result<SyncSummary> run(database::Database& db, cloud::api::ApiClient& api) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  if (auto settled = settle_account(db, api); !settled) return fail(std::move(settled.error()));

  SyncSummary summary;
  auto pushed = push(db, api);
  if (!pushed) return fail(std::move(pushed.error()));
  summary.pushed = *pushed;

  std::uint64_t skipped = 0;
  for (const auto& table : cloud::api::synced_tables()) {
    auto pulled = pull_table(db, api, table);
    if (!pulled) return fail(std::move(pulled.error()));
    summary.pulled += pulled->pulled;
    skipped += pulled->skipped;
  }
  if (skipped > 0) telemetry::warn(kLogTarget, "sync pass skipped pulled rows", {{"skipped", skipped}});
  return summary;
}

}  // namespace tess::sync
