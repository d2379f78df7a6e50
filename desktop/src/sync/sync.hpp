#pragma once
// Two-way sync of the local synced tables with the backend, and the ways a pass is started.
//
// A pass pushes the dirty rows of every synced table (at most 500 per table) in one request and
// marks the sent rows clean, then pulls each table page by page from its stored cursor and merges
// the rows by last writer wins on `updated_at`. Passes hold no lock and may overlap; a repeated
// pull of the same rows changes nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/client.hpp"
#include "cloud/api/endpoints.hpp"
#include "cloud/api/session_scope.hpp"
#include "config/clock.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"
#include "sync/pulled_rows.hpp"
#include "sync/summary.hpp"

namespace tess::sync {

inline constexpr std::string_view kSyncProgress = "sync:progress";
inline constexpr std::string_view kLogTarget = "tessarine_lib::sync";

inline constexpr std::int64_t kPushRowsPerTable = 500;
inline constexpr int kPullPagesPerTable = 50;

inline constexpr runtime::Duration kSchedulerFirstCheck = std::chrono::seconds(10);
inline constexpr runtime::Duration kSchedulerPeriod = std::chrono::seconds(300);

// One pass: settle the account when a sign-in left it unsettled, push the dirty rows, pull every
// synced table, then apply the rows kept aside whose parents have arrived. Unauthorized when
// signed out, and once the session it began in has ended: a reply that arrives after that (or
// after a wipe of the local content) stores no row, marks no row clean and moves no cursor.
Result<SyncSummary> run(database::Database& db, cloud::api::ApiClient& api);
// The same on `clock` (the time rows are kept aside at, and how long they have been).
Result<SyncSummary> run_on_clock(database::Database& db, cloud::api::ApiClient& api, const config::Clock& clock);

// A session whose account is not yet known to own the local content (its sign-in has not read it
// yet, or the switch could not wipe the previous account's rows) is settled: the account is read
// and the user switch applied, so no row of a previous account is ever pushed into it. Nothing to
// do when the account is settled; the error while it cannot be done. One settling at a time
// (account_settling.hpp): a call while one is under way takes its outcome.
Status settle_account(const cloud::api::SessionScope& scope);

// A row as it was sent by the push: its id and the `updated_at` it carried.
struct SentRow {
  std::string id;
  std::optional<std::int64_t> updated_at;  // none: the value sent was not an integer
};

// Marks the sent rows of one synced table clean, in one transaction. A row is only marked clean
// while its `updated_at` is still the one that was sent: a row changed locally after it was
// read for the push stays dirty and goes out with the next pass.
// Returns how many rows it marked clean.
Result<std::uint64_t> clear_dirty(const database::Database& db, std::string_view table,
                                  const std::vector<SentRow>& rows);

// Stores the current time as the table's `last_push_at`, keeping its pull cursor.
Status record_push(const database::Database& db, std::string_view table, const config::Clock& clock = config::system_clock());

// Merges one pulled row into its table by last writer wins: a new id is inserted clean; an
// existing row is overwritten (and left clean) only when the row's `updated_at` is newer, or the
// stored one is not a plausible time. Keys that are not columns of the table are ignored.
//
// The row is checked first (pulled_rows.hpp): a row without `id` or `updated_at`, with a value
// its column cannot hold, or that the store refuses (a required column missing) is Rejected,
// leaves nothing behind and is logged at WARN ("skipped a pulled row that cannot be stored", with
// the table, the id, the column and the reason); the caller skips it. A row whose parent row (a
// paragraph's session, a recall's card) is not here yet is Deferred: kept aside in
// `sync_deferred_rows` and applied by apply_rows_kept_aside once the parent has arrived. A row
// that holds a unique key of another local row (card exposure per card, concept links per pair
// and relation) is merged with it so that every device keeps the same one: the row with the
// smaller id, with the newer content of the two. An error means the store itself failed.
enum class PullOutcome { Unchanged, Changed, Rejected, Deferred };
Result<PullOutcome> apply_pulled_row(const database::Database& db, const cloud::api::SyncedTable& table,
                                     const json::Json& row, const config::Clock& clock = config::system_clock());
// The same with the table's schema already read (a pass reads them once).
Result<PullOutcome> apply_pulled_row(const database::Database& db, const TableSchema& schema, const json::Json& row,
                                     std::int64_t now_ms);

// Applies the rows kept aside whose parents are here now (and what those make possible in
// turn); rows kept for longer than kKeepAsideMs, and the oldest beyond kMaxRowsAside, are dropped
// with a WARN. Answers how many rows it inserted or changed.
inline constexpr std::int64_t kKeepAsideMs = 30LL * 24 * 60 * 60 * 1000;
inline constexpr std::int64_t kMaxRowsAside = 20'000;
Result<std::uint64_t> apply_rows_kept_aside(const database::Database& db,
                                            const config::Clock& clock = config::system_clock(),
                                            std::int64_t max_rows = kMaxRowsAside);

// Whether any synced table holds a row not yet sent.
Result<bool> has_dirty_rows(const database::Database& db);

// The stored pull cursor of a table (0 when it has none yet).
Result<std::int64_t> pull_cursor(const database::Database& db, std::string_view table);

// "sync:progress" with the summary; a failed emission is only logged.
void emit_sync_progress(events::EventBus& bus, const SyncSummary& summary);

// The sync scheduler: the first check 10 s after the start, then one 300 s after each check
// ends. A check runs a pass only while signed in and announces its outcome with "sync:progress"
// (a failed pass with the failure summary, and a DEBUG "scheduled sync failed"). Checks run on
// `run_on` (the runtime's blocking pool in the application); the loop runs until stopped.
std::shared_ptr<runtime::PeriodicLoop> sync_scheduler_loop(runtime::Timer& timer, runtime::Executor run_on,
                                                           events::EventBus& bus, database::Database db,
                                                           cloud::api::ApiClient api);

// One check of the scheduler, as the loop runs it.
void scheduled_check(events::EventBus& bus, database::Database& db, cloud::api::ApiClient& api);

// A loop of checks over its own handles of the store and the client: the first check after
// `first`, then one `period` after each check ends, on `run_on`.
struct CheckLoop {
  runtime::Duration first;
  runtime::Duration period;
  void (*check)(events::EventBus&, database::Database&, cloud::api::ApiClient&);
  std::string_view name;
};
std::shared_ptr<runtime::PeriodicLoop> start_check_loop(const CheckLoop& loop, runtime::Timer& timer,
                                                        runtime::Executor run_on, events::EventBus& bus,
                                                        database::Database db, cloud::api::ApiClient api);

}  // namespace tess::sync

namespace tess::sync {

// Starts one pass on `spawner` and returns at once. A successful pass emits "sync:progress"; a
// failed one is logged at DEBUG ("post-login sync failed") and emits nothing. The task works on
// its own handles of the store and the client.
void spawn_background_sync(const runtime::TaskSpawner& spawner, events::EventBus& bus, database::Database& db,
                           cloud::api::ApiClient& api);

}  // namespace tess::sync
