#include "sync/sync.hpp"

#include <utility>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/session_scope.hpp"
#include "sync/pull_page.hpp"
#include "sync/pulled_rows.hpp"
#include "sync/push.hpp"
#include "sync/row_merge.hpp"
#include "sync/statements.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

namespace {

using cloud::api::SessionScope;
using database::Connection;

Status store_cursor(const database::Database& db, std::string_view table, std::int64_t cursor,
                    const SessionScope& scope) {
  return detail::owned_write(db, &scope, [&](Connection& conn) -> Status {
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
        applied = detail::apply_row(db, schema, *row, now, false, &scope);
      } else {
        detail::warn_refused(table.name, row.error().id, row.error().fault.column, row.error().fault.reason);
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

Result<std::int64_t> pull_cursor(const database::Database& db, std::string_view table) {
  auto found = db.query_optional("SELECT pull_cursor FROM sync_state WHERE table_name = ?1",
                                 database::column<std::int64_t>, table);
  if (!found) return fail(std::move(found.error()));
  return found->value_or(0);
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
  auto pushed = detail::push_dirty_rows(db, scope);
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
  auto late = detail::apply_kept_aside(db, *schemas, clock.now_ms(), kMaxRowsAside, &scope);
  if (!late) return fail(std::move(late.error()));
  summary.pulled += *late;
  if (skipped > 0) telemetry::warn(kLogTarget, "sync pass skipped pulled rows", {{"skipped", skipped}});
  if (kept_aside > 0) {
    telemetry::info(kLogTarget, "sync pass kept pulled rows until their parents arrive", {{"kept", kept_aside}});
  }
  return summary;
}

}  // namespace tess::sync
