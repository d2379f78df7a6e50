/*
 * Wraps the SQLite C interface in owning types that report failures as Result values. A Connection
 * prepares Statements, step() advances one, and Row reads the columns of the row it stands on.
 * prepare_cached takes a statement out of the connection's cache, and CachedStatement hands it
 * back when destroyed, so it must not outlive that connection. A Transaction is finished by commit
 * or rollback, and its destructor rolls back one left open.
 */
#include "database/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace tess::database {

AppError storage_error(std::string_view message) { return AppError::from_storage(false, message); }
// The true flag sets a missing row apart from the other storage errors, which pass false.
AppError no_rows_error() { return AppError::from_storage(true, "Query returned no rows"); }

namespace {
// The connection's message is more specific but describes its latest failure, so it is used only
// when its code equals rc. Otherwise, or without a handle, the general text for rc is used.
AppError engine_error(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_errcode(db) == rc) return storage_error(sqlite3_errmsg(db));
  return storage_error(sqlite3_errstr(rc));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Rows

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// Ask for the type before reading the value: SQLite may convert a column in place when it is read
// as another type.
ColumnType Row::type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::string_view Row::name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? std::string_view(n) : std::string_view{};
}

// SQLite converts here instead of failing, so the text "abc" reads as 0. Callers that must reject
// a wrong type check type() first.
std::int64_t Row::int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Row::real(int index) const { return sqlite3_column_double(stmt_, index); }

// The text is fetched before its length, because fetching may convert the value and change its
// byte count. The view points into SQLite's memory and ends with the next step, reset or finalize.
std::string_view Row::text(int index) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view{};
}

// A zero-length blob and NULL both give an empty span; type() tells them apart. The bytes have the
// same short life as those of text().
std::span<const std::uint8_t> Row::blob(int index) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(n)};
}

// Gives the type, position and column name but not the value, for example "Invalid column type
// Text at index: 2, name: title".
AppError Row::type_error(int index) const {
  return storage_error("Invalid column type " + std::string(column_type_name(type(index))) +
                       " at index: " + std::to_string(index) + ", name: " + std::string(name(index)));
}

AppError Row::range_error(int index, std::int64_t value) const {
  return storage_error("Integer " + std::to_string(value) + " out of range at index: " + std::to_string(index));
}

AppError Row::index_error(int index) const { return storage_error("Invalid column index: " + std::to_string(index)); }

// ---------------------------------------------------------------------------------------------
// Statements

namespace detail {
int bind_null(sqlite3_stmt* s, int index) { return sqlite3_bind_null(s, index); }
int bind_int64(sqlite3_stmt* s, int index, std::int64_t v) { return sqlite3_bind_int64(s, index, v); }
int bind_double(sqlite3_stmt* s, int index, double v) { return sqlite3_bind_double(s, index, v); }
// SQLite binds NULL for a null pointer, so a view without data is passed as "" and stays an empty
// text. SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go after the
// call.
int bind_text(sqlite3_stmt* s, int index, std::string_view v) {
  return sqlite3_bind_text64(s, index, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
int bind_blob(sqlite3_stmt* s, int index, std::span<const std::uint8_t> v) {
  // Gives an empty span a non-null address, so that a zero-length blob is bound rather than NULL.
  static const std::uint8_t empty = 0;
  return sqlite3_bind_blob64(s, index, v.empty() ? &empty : v.data(), v.size(), SQLITE_TRANSIENT);
}
}  // namespace detail

// The source is left with a null statement, so its destructor does not finalize the handle a
// second time.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized first; overwriting its pointer would leak it.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// True means a row is ready to read, false that the statement has finished. On failure the error
// is captured before the reset, which ends the execution and lets the statement be run again.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  auto err = engine_error(db_, rc);
  sqlite3_reset(stmt_);
  return fail(std::move(err));
}

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values, so they are cleared separately; otherwise the next user
  // of a cached statement could inherit them.
  sqlite3_clear_bindings(stmt_);
}

int Statement::parameter_count() const { return stmt_ ? sqlite3_bind_parameter_count(stmt_) : 0; }

AppError Statement::last_error() const { return storage_error(sqlite3_errmsg(db_)); }

AppError Statement::parameter_count_error(std::size_t given) const {
  return storage_error("Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
                       std::to_string(parameter_count()));
}

// Returns the statement for reuse instead of finalizing it.
CachedStatement::~CachedStatement() {
  if (owner_ != nullptr && stmt_) owner_->give_back(std::move(stmt_));
}

// Matches the exact SQL text, so a difference in spacing is a miss. The statement leaves the cache
// while in use, so a second request for the same text prepares its own instead of disturbing the
// running one.
std::optional<Statement> StatementCache::take(std::string_view sql) {
  auto it = std::find_if(statements_.begin(), statements_.end(), [&](const Statement& s) { return s.sql() == sql; });
  if (it == statements_.end()) return std::nullopt;
  Statement stmt = std::move(*it);
  statements_.erase(it);
  return stmt;
}

void StatementCache::give_back(Statement stmt) {
  // Reset at once, so that an idle statement does not keep its read open. With capacity 0 it is
  // then finalized as the parameter goes out of scope.
  stmt.reset();
  if (capacity_ == 0) return;
  // The newest goes in front and the excess drops off the back. With capacity 2 and B, A stored,
  // returning C leaves C, B and finalizes A.
  statements_.push_front(std::move(stmt));
  while (statements_.size() > capacity_) statements_.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Connections

struct Connection::Impl {
  sqlite3* db = nullptr;
  StatementCache cache{16};
  // Kept here because SQLite stores only a raw pointer to its context, so the callable must live
  // as long as the connection.
  std::function<bool(int)> busy;

  ~Impl() {
    cache.clear();  // finalize before closing
    if (db) sqlite3_close_v2(db);
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::filesystem::path& path, ConnectionOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->cache = StatementCache(options.statement_cache_capacity);
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
  // the same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. It holds the message, and impl's
    // destructor closes it.
    AppError err = impl->db ? storage_error(sqlite3_errmsg(impl->db)) : storage_error(sqlite3_errstr(rc));
    return fail(std::move(err));
  }
  // Keeps result codes to the primary ones, the form in which step() and engine_error compare
  // them.
  sqlite3_extended_result_codes(impl->db, 0);
  if (int b = sqlite3_busy_timeout(impl->db, options.busy_timeout_ms); b != SQLITE_OK) {
    return fail(engine_error(impl->db, b));
  }
  return Connection(std::move(impl));
}

// Runs the statements one after another and discards their rows. It opens no transaction itself,
// so when a later statement fails, earlier ones stay applied unless the caller has one open.
Status Connection::execute_batch(std::string_view sql) {
  sqlite3* db = impl_->db;
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &raw, &tail);
    if (rc != SQLITE_OK) return fail(engine_error(db, rc));
    // The tail is where the next statement starts: "A; B" is prepared as A in the first round and
    // as B in the second.
    p = tail ? tail : end;
    if (raw == nullptr) continue;  // white space or a comment
    Statement stmt(db, raw, {});
    // A batch has no values to bind, and SQLite would silently treat unbound parameters as NULL,
    // so they are refused.
    if (stmt.parameter_count() != 0) {
      return fail(storage_error("Wrong number of parameters passed to query. Got 0, needed " +
                                std::to_string(stmt.parameter_count())));
    }
    for (;;) {
      auto more = stmt.step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
    }
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The length is passed because a string_view need not end in a null byte. PERSISTENT tells
  // SQLite that the statement is likely to be kept and reused.
  int rc = sqlite3_prepare_v3(impl_->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                              &tail);
  if (rc != SQLITE_OK) return fail(engine_error(impl_->db, rc));
  if (raw == nullptr) return fail(storage_error("the statement text holds no statement"));
  Statement stmt(impl_->db, raw, std::string(sql));
  if (tail != nullptr) {
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    // White space and semicolons may follow the statement. Anything else is refused, even a
    // comment after the semicolon, since SQLite would compile just the first statement and ignore
    // the rest.
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      return fail(storage_error("Multiple statements provided"));
    }
  }
  return stmt;
}

Result<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  // The cache's address stays valid when the Connection is moved, because Impl lives on the heap.
  if (auto cached = impl_->cache.take(sql)) return CachedStatement(&impl_->cache, std::move(*cached));
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  return CachedStatement(&impl_->cache, std::move(*stmt));
}

Status Connection::set_busy_handler(std::function<bool(int)> handler) {
  impl_->busy = std::move(handler);
  auto trampoline = [](void* ctx, int count) -> int {
    auto* impl = static_cast<Impl*>(ctx);
    try {
      return impl->busy && impl->busy(count) ? 1 : 0;
    } catch (...) {
      return 0;  // never through SQLite's C frames
    }
  };
  // SQLite keeps one busy handler per connection, so this replaces the timeout set in open, and an
  // empty function removes waiting altogether. The context is the heap-held Impl, which does not
  // move with the Connection.
  if (int rc = sqlite3_busy_handler(impl_->db, impl_->busy ? +trampoline : nullptr, impl_.get()); rc != SQLITE_OK) {
    return fail(engine_error(impl_->db, rc));
  }
  return {};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(impl_->db); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(impl_->db); }
// False while a transaction is open, which is how Transaction::begin recognizes a nested call.
bool Connection::autocommit() const { return sqlite3_get_autocommit(impl_->db) != 0; }
std::size_t Connection::cached_statements() const { return impl_->cache.size(); }
sqlite3* Connection::handle() const { return impl_->db; }

// ---------------------------------------------------------------------------------------------
// Transactions

Result<Transaction> Transaction::begin(Connection& conn, TxBehavior behavior) {
  if (!conn.autocommit()) {
    // Inside a transaction already (a store operation run on a caller's connection): a
    // savepoint, so this part commits or rolls back with the caller's transaction.
    if (auto s = conn.execute_batch("SAVEPOINT tess_nested"); !s) return fail(std::move(s.error()));
    // The requested behavior has no effect here, as the outer transaction has already settled its
    // locking.
    return Transaction(&conn, true);
  }
  std::string_view sql = "BEGIN DEFERRED";
  if (behavior == TxBehavior::Immediate) sql = "BEGIN IMMEDIATE";
  if (behavior == TxBehavior::Exclusive) sql = "BEGIN EXCLUSIVE";
  if (auto s = conn.execute_batch(sql); !s) return fail(std::move(s.error()));
  return Transaction(&conn, false);
}

Status Transaction::commit() {
  // A null conn_ marks a finished transaction, so a repeated commit or rollback does nothing and
  // succeeds.
  if (conn_ == nullptr) return {};
  auto s = conn_->execute_batch(nested_ ? "RELEASE tess_nested" : "COMMIT");
  if (!s) return s;  // still open: rolled back when this goes
  conn_ = nullptr;
  return {};
}

Status Transaction::rollback() {
  if (conn_ == nullptr) return {};
  // Cleared before the SQL runs, so the destructor does not try again if the rollback fails.
  Connection* c = std::exchange(conn_, nullptr);
  if (c->autocommit()) return {};  // the engine already rolled back
  // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE then removes it and
  // the caller's transaction continues.
  if (nested_) return c->execute_batch("ROLLBACK TO tess_nested; RELEASE tess_nested");
  return c->execute_batch("ROLLBACK");
}

// Undoes whatever was not committed, including on an early return. A destructor cannot report an
// error, so the result is dropped.
Transaction::~Transaction() { (void)rollback(); }

}  // namespace tess::database
