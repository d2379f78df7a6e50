/*
 * Reads the rows flagged dirty from the synced tables, posts them as one JSON request and clears
 * the flag on those that were sent. The id and `updated_at` noted for a row while reading are what
 * later decide whether its flag may be cleared, so an edit made during the request is not lost. No
 * local write happens before the reply has been decoded, so a failure up to that point leaves the
 * rows dirty for another push.
 */
#include "sync/push.hpp"

#include <cmath>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/types.hpp"
#include "sync/statements.hpp"
#include "sync/sync.hpp"

namespace tess::sync {

namespace {

using cloud::api::SessionScope;
using cloud::api::SyncedTable;
using database::Connection;
using json::Json;

const SyncedTable* known_table(std::string_view name) { return cloud::api::find_synced_table(name); }

AppError unknown_table(std::string_view name) { return AppError::internal("not a synced table: " + std::string(name)); }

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

// `table` points at the entry of the synced table list, not at a copy, so that entry must outlive
// the push. `sent` holds the identity and version of the rows as they were read.
struct TablePush {
  const SyncedTable* table;
  std::vector<SentRow> sent;
};

// Both members are filled together: a table without dirty rows appears in neither, so an empty
// `tables` means there is nothing to send.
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
    // Identifiers cannot be bound as parameters, so the names are joined into the text; they come
    // from the synced table list, not from data. The select list follows `table.columns`, which
    // lets index `i` below name both the column and its value. Rows beyond the limit keep their
    // flag and wait for a later push.
    const std::string sql =
        "SELECT " + detail::join(table.columns, ", ") + " FROM " + std::string(table.name) + " WHERE dirty = 1 LIMIT ?1";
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

}  // namespace

namespace detail {

Result<std::uint64_t> push_dirty_rows(database::Database& db, const SessionScope& scope) {
  auto collected = collect_push(db);
  if (!collected) return fail(std::move(collected.error()));
  // Returns before the request is built, so a push without dirty rows costs no network call.
  if (collected->tables.empty()) return std::uint64_t{0};

  std::string body;
  // Serialising can throw, while callers expect failures as a Result, so the exception is
  // converted here.
  try {
    body = json::dump(collected->body);
  } catch (const std::exception& e) {
    return fail(AppError::internal(e.what()));
  }
  auto reply = scope.client().send_authenticated(net::Method::Post, cloud::api::paths::kSyncPush, std::move(body));
  if (!reply) return fail(std::move(reply.error()));
  auto decoded = cloud::api::ApiClient::read_reply<cloud::api::PushResponse>(*reply);
  // The decoded content is not used further; decoding only has to succeed before rows may be
  // marked clean.
  if (!decoded) return fail(std::move(decoded.error()));

  // The acknowledgement counts only for the session that pushed: every table is marked clean in
  // one transaction, or none is and the rows go out again.
  return scope.store([&](const database::Database& store) -> Result<std::uint64_t> {
    std::uint64_t pushed = 0;
    for (const auto& t : collected->tables) {
      auto cleaned = clear_dirty(store, t.table->name, t.sent);
      if (!cleaned) return fail(std::move(cleaned.error()));
      if (auto s = record_push(store, t.table->name); !s) return fail(std::move(s.error()));
      // Counts rows actually marked clean, not rows sent: if three were sent and one was edited
      // meanwhile, this adds 2.
      pushed += *cleaned;
    }
    return pushed;
  });
}

}  // namespace detail

Result<std::uint64_t> clear_dirty(const database::Database& db, std::string_view table,
                                  const std::vector<SentRow>& rows) {
  // The name becomes part of the SQL text below, so only names from the synced table list get
  // through.
  if (!known_table(table)) return fail(unknown_table(table));
  // The version must still be the one sent. A row sent with `updated_at` 100 and edited to 105
  // during the request matches nothing here and stays dirty. `IS` also matches two NULLs, which
  // `=` would not.
  const std::string sql =
      "UPDATE " + std::string(table) + " SET dirty = 0 WHERE id = ?1 AND updated_at IS ?2 AND dirty = 1";
  auto conn = db.conn();
  if (!conn) return fail(std::move(conn.error()));
  std::uint64_t cleaned = 0;
  auto done = (*conn)->transaction(database::TxBehavior::Immediate, [&](Connection& c) -> Status {
    // Reset inside the callback, so the count covers only the run that is committing.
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
  // A first push creates the row with pull cursor 0; on conflict only `last_push_at` changes, so
  // an existing cursor survives and pulling does not start over.
  auto n = db.execute(
      "INSERT INTO sync_state (table_name, pull_cursor, last_push_at) VALUES (?1, 0, ?2) "
      "ON CONFLICT(table_name) DO UPDATE SET last_push_at = excluded.last_push_at",
      table, clock.now_ms());
  if (!n) return fail(std::move(n.error()));
  return {};
}

Result<bool> has_dirty_rows(const database::Database& db) {
  // Stops at the first table with a dirty row.
  for (const auto& table : cloud::api::synced_tables()) {
    auto found = db.query_optional("SELECT 1 FROM " + std::string(table.name) + " WHERE dirty = 1 LIMIT 1",
                                   database::column<std::int64_t>);
    if (!found) return fail(std::move(found.error()));
    if (*found) return true;
  }
  return false;
}

}  // namespace tess::sync
