#pragma once
// The local store: one SQLite file, "tessarine.sqlite" in the app data folder, behind a shared
// pool of connections. Copies of a `Database` share the pool; the pool closes when the last copy
// goes.
//
// Every store operation borrows a connection for one statement or a short sequence:
//
//   auto conn = db.conn();                       // Result<PooledConnection>
//   if (!conn) return fail(conn.error());
//   auto rows = (*conn)->query_all("SELECT ... WHERE material_id = ?", read_record<Material>, id);
//
// or uses the one-statement helpers below, and runs multi-statement writes that must stay
// consistent with `transaction` (BEGIN IMMEDIATE; commit on success, roll back on failure).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "database/pool.hpp"
#include "database/records.hpp"
#include "database/sqlite.hpp"
#include "database/write_gate.hpp"
#include "error/app_error.hpp"

namespace tess::database {

inline constexpr std::string_view kDatabaseFileName = "tessarine.sqlite";
inline constexpr std::string_view kLogTarget = "tessarine_lib::database";

struct DatabaseOptions {
  // Pool size; by default one connection per logical processor, at least 2.
  std::optional<std::size_t> pool_size;
  // Longest wait for a free connection (also for building the pool).
  std::chrono::milliseconds connection_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds maintenance_interval{30'000};
  // How long a statement waits for a write lock held by another connection (a long write of this
  // store excepted: that is waited for to its end).
  std::chrono::milliseconds busy_timeout{5'000};
  // Called once, from a helper thread, when the schema update of the file is still running after
  // `long_update_after` (on a library of years some updates take seconds), so that the learner
  // can be told why the program has not opened yet. Never when nothing is to be updated, nor once
  // the update is done; zero calls it as the update starts.
  std::function<void()> on_long_update;
  std::chrono::milliseconds long_update_after{1'000};
};

// Per-connection set-up of every pooled connection: foreign keys on, busy time-out, synchronous
// NORMAL. Opening sets the busy time-out and the statement cache of 16. With a gate, the busy
// time-out is the gate's: it also waits for the end of the store's long write.
Result<Connection> open_pooled_connection(const std::filesystem::path& path,
                                          std::shared_ptr<WriteGate> gate = nullptr);

// What the run knows of the local content beside the file, shared by every handle of one store:
// whether it is held back from the learner (user_switch.hpp keeps this) and how many wipes of it
// have begun (wipe.hpp counts them), so work begun before a wipe can tell that it came after.
struct ContentState {
  std::atomic<bool> account_unsettled{false};  // mirrors the "account_unsettled" mark
  std::atomic<bool> sign_out_wipe{false};      // a sign-out's wipe has not been made yet
  std::atomic<std::uint64_t> wipes{0};
  std::mutex reload;  // orders the reads of the marks into the flags
};

class Database {
 public:
  // Creates the folder and the file when missing, switches the file to write-ahead journaling,
  // builds the pool and brings the schema up to date; logs "local database ready".
  static Result<Database> open(const std::filesystem::path& data_dir, const DatabaseOptions& options = {});

  // A connection from the pool; the pool's failure as Database "timed out waiting for connection".
  Result<PooledConnection> conn() const;

  // This store seen through one connection the caller holds, usually inside a transaction it
  // opened: every operation of the handle runs on that connection, and a `transaction` of the
  // handle is a savepoint of the caller's. So the stores' own operations can be made part of a
  // larger transaction:
  //
  //   db.transaction([&](Connection& c) -> Status {
  //     auto cards = FlashcardsRepo::create(db.within(c), cards, clock);  // no commit of its own
  //     ...
  //   });
  //
  // The handle must not outlive the connection, nor go to another thread.
  Database within(Connection& conn) const;

  // Runs `fn(Connection&)` -> Result<T> in one immediate transaction on one pooled connection.
  template <class F>
  auto transaction(F&& fn) const -> std::invoke_result_t<F, Connection&> {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    return (*c)->transaction(TxBehavior::Immediate, std::forward<F>(fn));
  }

  // Runs `fn(Connection&)` on one pooled connection as the store's long write: the other writers
  // of this store that find the file locked meanwhile wait for it to end rather than fail after
  // the busy time-out. One long write at a time; `fn` runs its own statements and transactions.
  template <class F>
  auto long_write(F&& fn) const -> std::invoke_result_t<F, Connection&> {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    auto hold = state_->gate->hold();
    return fn(**c);
  }

  // Threads whose writes wait for the long write now running.
  std::size_t writers_waiting() const { return state_->gate->waiting(); }

  // One statement on a pooled connection (see Connection for the forms).
  template <class... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) const {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    return (*c)->execute(sql, args...);
  }
  template <RowMapper F, class... A>
  Result<mapped_t<F>> query_row(std::string_view sql, F&& map, const A&... args) const {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    return (*c)->query_row(sql, std::forward<F>(map), args...);
  }
  template <RowMapper F, class... A>
  Result<std::optional<mapped_t<F>>> query_optional(std::string_view sql, F&& map, const A&... args) const {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    return (*c)->query_optional(sql, std::forward<F>(map), args...);
  }
  template <RowMapper F, class... A>
  Result<std::vector<mapped_t<F>>> query_all(std::string_view sql, F&& map, const A&... args) const {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    return (*c)->query_all(sql, std::forward<F>(map), args...);
  }

  // The rows written straight as the JSON array of records T (see query_written in records.hpp).
  template <class T, class... A>
  Result<json::WrittenList<T>> query_written(std::string_view sql, const A&... args) const {
    auto c = conn();
    if (!c) return fail(std::move(c.error()));
    return database::query_written<T>(**c, sql, args...);
  }

  const std::filesystem::path& path() const { return state_->path; }
  Pool& pool() const { return *state_->pool; }
  ContentState& content_state() const { return *state_->content; }

 private:
  struct State {
    std::filesystem::path path;
    std::shared_ptr<Pool> pool;
    Connection* pinned = nullptr;  // set on handles made by `within`
    std::shared_ptr<WriteGate> gate;
    std::shared_ptr<ContentState> content;
  };
  explicit Database(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace tess::database
