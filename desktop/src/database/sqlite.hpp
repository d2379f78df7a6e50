#pragma once
// A thin RAII layer over the SQLite C API: connections, prepared statements with positional
// parameters, typed row reading and transactions.
//
// Every value reaches SQL as a bound parameter (`?` placeholders, bound in order); statement
// texts are fixed strings of the program. Failures come back as `AppError` through the storage
// conversion: "no rows" (a single-row query that found none) is NotFound, anything else is
// Database with the engine's message.
//
//   auto n = conn.execute("UPDATE notes SET title = ?, updated_at = ? WHERE id = ?", title, now, id);
//   auto notes = conn.query_all("SELECT ... FROM notes WHERE folder_id = ?", read_record<Note>, folder);
//   auto count = conn.query_row("SELECT COUNT(*) FROM notes", column<std::int64_t>);
//
// A connection belongs to one thread at a time (it is opened without SQLite's own mutex).

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tess::database {

using Blob = std::vector<std::uint8_t>;

// The storage conversion of an engine failure: Database with the message.
AppError storage_error(std::string_view message);
// The storage conversion of a single-row query that found nothing: NotFound.
AppError no_rows_error();

// ---------------------------------------------------------------------------------------------
// Rows

enum class ColumnType { Integer, Real, Text, Blob, Null };
std::string_view column_type_name(ColumnType type);  // "Integer", "Real", "Text", "Blob", "Null"

class Row;

// How one column becomes a C++ value; specialised for text, integers, reals, booleans, blobs
// and std::optional of them (NULL reads as absent). A column of another storage class is refused.
template <class T, class Enable = void>
struct ColumnReader;

class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  ColumnType type(int index) const;
  std::string_view name(int index) const;

  template <class T>
  Result<T> get(int index) const {
    if (index < 0 || index >= column_count()) return fail(index_error(index));
    return ColumnReader<T>::read(*this, index);
  }

  // Reads columns 0, 1, ... into the given variables, in order; the first failure stops.
  template <class... T>
  Status read(T&... out) const {
    std::optional<AppError> err;
    int index = 0;
    (
        [&] {
          if (err) return;
          auto v = get<std::decay_t<T>>(index++);
          if (!v) err = std::move(v.error());
          else out = std::move(*v);
        }(),
        ...);
    if (err) return fail(std::move(*err));
    return {};
  }

  // Raw accessors for the readers; the caller checks the storage class first.
  std::int64_t int64(int index) const;
  double real(int index) const;
  std::string_view text(int index) const;
  std::span<const std::uint8_t> blob(int index) const;

  // "Invalid column type Null at index: 2, name: title"
  AppError type_error(int index) const;
  // "Integer 300 out of range at index: 0"
  AppError range_error(int index, std::int64_t value) const;
  AppError index_error(int index) const;

 private:
  sqlite3_stmt* stmt_;
};

template <>
struct ColumnReader<std::string> {
  static Result<std::string> read(const Row& row, int i) {
    if (row.type(i) != ColumnType::Text) return fail(row.type_error(i));
    return std::string(row.text(i));
  }
};

template <class I>
struct ColumnReader<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static Result<I> read(const Row& row, int i) {
    if (row.type(i) != ColumnType::Integer) return fail(row.type_error(i));
    const std::int64_t v = row.int64(i);
    if constexpr (std::is_signed_v<I>) {
      if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
        return fail(row.range_error(i, v));
    } else {
      if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return fail(row.range_error(i, v));
    }
    return static_cast<I>(v);
  }
};

// Stored as INTEGER; any non-zero value reads as true.
template <>
struct ColumnReader<bool> {
  static Result<bool> read(const Row& row, int i) {
    if (row.type(i) != ColumnType::Integer) return fail(row.type_error(i));
    return row.int64(i) != 0;
  }
};

// REAL columns, and INTEGER ones (SQLite stores whole reals of a REAL column as they are given).
template <class F>
struct ColumnReader<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static Result<F> read(const Row& row, int i) {
    const auto t = row.type(i);
    if (t == ColumnType::Real) return static_cast<F>(row.real(i));
    if (t == ColumnType::Integer) return static_cast<F>(row.int64(i));
    return fail(row.type_error(i));
  }
};

template <>
struct ColumnReader<Blob> {
  static Result<Blob> read(const Row& row, int i) {
    if (row.type(i) != ColumnType::Blob) return fail(row.type_error(i));
    auto b = row.blob(i);
    return Blob(b.begin(), b.end());
  }
};

template <class T>
struct ColumnReader<std::optional<T>> {
  static Result<std::optional<T>> read(const Row& row, int i) {
    if (row.type(i) == ColumnType::Null) return std::optional<T>{};
    auto v = ColumnReader<T>::read(row, i);
    if (!v) return fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

// A row mapper reading the first column: conn.query_row("SELECT COUNT(*) ...", column<std::int64_t>).
template <class T>
Result<T> column(const Row& row) {
  return row.get<T>(0);
}

// ---------------------------------------------------------------------------------------------
// Statements

class Statement;

// How one C++ value is bound to a positional parameter. Text and blobs are copied by SQLite.
namespace detail {
int bind_null(sqlite3_stmt* s, int index);
int bind_int64(sqlite3_stmt* s, int index, std::int64_t v);
int bind_double(sqlite3_stmt* s, int index, double v);
int bind_text(sqlite3_stmt* s, int index, std::string_view v);
int bind_blob(sqlite3_stmt* s, int index, std::span<const std::uint8_t> v);

template <class T>
int bind_one(sqlite3_stmt* s, int index, const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::nullopt_t> || std::is_same_v<D, std::nullptr_t>) {
    return bind_null(s, index);
  } else if constexpr (std::is_same_v<D, bool>) {
    return bind_int64(s, index, v ? 1 : 0);
  } else if constexpr (std::is_integral_v<D> && !std::is_same_v<D, char>) {
    static_assert(sizeof(D) < 8 || std::is_signed_v<D>, "unsigned 64-bit values do not fit an SQLite integer");
    return bind_int64(s, index, static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<D>) {
    return bind_double(s, index, static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return bind_text(s, index, std::string_view(v));
  } else if constexpr (std::is_same_v<D, Blob>) {
    return bind_blob(s, index, std::span<const std::uint8_t>(v));
  } else if constexpr (requires { typename D::value_type; requires std::is_same_v<D, std::optional<typename D::value_type>>; }) {
    if (!v) return bind_null(s, index);
    return bind_one(s, index, *v);
  } else {
    static_assert(sizeof(D) == 0, "no SQLite binding for this type");
    return 0;
  }
}
}  // namespace detail

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql) : db_(db), stmt_(stmt), sql_(std::move(sql)) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Resets the statement and binds the arguments to parameters 1..n; the count must match.
  template <class... A>
  Status bind_all(const A&... args) {
    reset();
    if (static_cast<int>(sizeof...(A)) != parameter_count()) return fail(parameter_count_error(sizeof...(A)));
    int index = 0;
    int rc = 0;
    ((rc == 0 ? (rc = detail::bind_one(stmt_, ++index, args)) : 0), ...);
    if (rc != 0) return fail(last_error());
    return {};
  }

  // Advances: true when a row is available, false when the statement is done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  // Resets the statement and clears its bindings, ready for the next use.
  void reset();

  int parameter_count() const;
  const std::string& sql() const { return sql_; }
  sqlite3_stmt* handle() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  AppError last_error() const;
  AppError parameter_count_error(std::size_t given) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

// The prepared statements a connection keeps for reuse, most recently used first, at most
// `capacity` of them. It lives with the connection's state on the heap, so a statement borrowed
// from it finds its way back even after the connection object moved.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}

  // The cached statement for `sql`, taken out of the cache; nothing when none is cached.
  std::optional<Statement> take(std::string_view sql);
  // Resets `stmt` (bindings cleared) and keeps it, dropping the least recently used beyond capacity.
  void give_back(Statement stmt);
  std::size_t size() const { return statements_.size(); }
  void clear() { statements_.clear(); }

 private:
  std::size_t capacity_;
  std::list<Statement> statements_;
};

// A statement borrowed from a connection's cache; it goes back (reset, bindings cleared) when
// this handle goes. It must not outlive its connection; moving the connection is fine.
class CachedStatement {
 public:
  CachedStatement(StatementCache* owner, Statement stmt) : owner_(owner), stmt_(std::move(stmt)) {}
  CachedStatement(CachedStatement&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), stmt_(std::move(other.stmt_)) {}
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  StatementCache* owner_;
  Statement stmt_;
};

// ---------------------------------------------------------------------------------------------
// Connections

enum class TxBehavior { Deferred, Immediate, Exclusive };

template <class F>
concept RowMapper = requires(F f, const Row& r) {
  { f(r) };
};

template <class F>
using mapped_t = typename std::invoke_result_t<F, const Row&>::value_type;

// A row mapper that tells a row it cannot read (a stored value of the wrong storage class or out
// of range: the row's own fault) from a failure of the query: `lenient(row)` answers the value,
// nothing for such a row (the mapper has said so in the log), or an error. The record readers
// are such mappers (read_record).
template <class F>
concept LenientRowMapper = RowMapper<F> && requires(const F& f, const Row& r) {
  { f.lenient(r) };
};

struct ConnectionOptions {
  int busy_timeout_ms = 5000;
  std::size_t statement_cache_capacity = 16;
};

class Connection {
 public:
  // Opens (creating when missing) the file read-write, URI names allowed, without SQLite's
  // per-connection mutex; sets the busy time-out.
  static Result<Connection> open(const std::filesystem::path& path, ConnectionOptions options = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs statements separated by ';' in order; nothing may be bound.
  Status execute_batch(std::string_view sql);

  // Prepares through the connection's cache of recently used statements.
  Result<CachedStatement> prepare_cached(std::string_view sql);
  // Prepares a statement of its own, outside the cache.
  Result<Statement> prepare(std::string_view sql);

  // Runs one statement with the arguments bound in order; answers the number of rows changed.
  template <class... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto b = (*stmt)->bind_all(args...); !b) return fail(std::move(b.error()));
    for (;;) {
      auto more = (*stmt)->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
    }
    return changes();
  }

  // The first row, mapped; NotFound when the query yields none.
  template <RowMapper F, class... A>
  Result<mapped_t<F>> query_row(std::string_view sql, F&& map, const A&... args) {
    auto found = query_optional(sql, std::forward<F>(map), args...);
    if (!found) return fail(std::move(found.error()));
    if (!*found) return fail(no_rows_error());
    return std::move(**found);
  }

  // The first row, mapped, or none.
  template <RowMapper F, class... A>
  Result<std::optional<mapped_t<F>>> query_optional(std::string_view sql, F&& map, const A&... args) {
    std::optional<mapped_t<F>> out;
    auto s = for_each(sql, [&](const Row& r) -> Result<bool> {
      auto v = map(r);
      if (!v) return fail(std::move(v.error()));
      out.emplace(std::move(*v));
      return false;
    }, args...);
    if (!s) return fail(std::move(s.error()));
    return out;
  }

  // Every row, mapped. A lenient mapper skips the rows it cannot read, so one malformed stored
  // row never fails a list; with any other mapper the first row that cannot be mapped fails the
  // whole query.
  template <RowMapper F, class... A>
  Result<std::vector<mapped_t<F>>> query_all(std::string_view sql, F&& map, const A&... args) {
    std::vector<mapped_t<F>> out;
    auto s = for_each(sql, [&](const Row& r) -> Result<bool> {
      if constexpr (LenientRowMapper<std::decay_t<F>>) {
        auto v = map.lenient(r);
        if (!v) return fail(std::move(v.error()));
        if (*v) out.push_back(std::move(**v));
      } else {
        auto v = map(r);
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
      }
      return true;
    }, args...);
    if (!s) return fail(std::move(s.error()));
    return out;
  }

  // Calls `visit(row)` -> Result<bool> for each row until it answers false or fails.
  template <class V, class... A>
  Status for_each(std::string_view sql, V&& visit, const A&... args) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto b = (*stmt)->bind_all(args...); !b) return fail(std::move(b.error()));
    for (;;) {
      auto more = (*stmt)->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      Result<bool> go = visit((*stmt)->row());
      if (!go) return fail(std::move(go.error()));
      if (!*go) return {};
    }
  }

  // Runs `fn(*this)` -> Result<T> inside one transaction: commit when it succeeds, roll back
  // when it fails (its error is returned) or when the commit fails. Inside a transaction that
  // is already open, `fn` runs in a savepoint of it.
  template <class F>
  auto transaction(TxBehavior behavior, F&& fn) -> std::invoke_result_t<F, Connection&>;

  // Replaces the busy time-out: `handler(count)` is asked each time a statement finds the file
  // locked (`count` such answers in a row before, 0 the first time) and answers whether to try
  // again. A later "PRAGMA busy_timeout" replaces it in turn.
  Status set_busy_handler(std::function<bool(int)> handler);

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // True outside any open transaction.
  bool autocommit() const;
  std::size_t cached_statements() const;
  sqlite3* handle() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// An open transaction on a connection, rolled back when it goes unless committed. Begun on a
// connection that is inside a transaction already, it is a savepoint of that transaction.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, TxBehavior behavior);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)), nested_(other.nested_) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();
  Status rollback();

 private:
  Transaction(Connection* conn, bool nested) : conn_(conn), nested_(nested) {}
  Connection* conn_;
  bool nested_;
};

template <class F>
auto Connection::transaction(TxBehavior behavior, F&& fn) -> std::invoke_result_t<F, Connection&> {
  auto tx = Transaction::begin(*this, behavior);
  if (!tx) return fail(std::move(tx.error()));
  auto result = fn(*this);
  if (!result) {
    (void)tx->rollback();
    return result;
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return result;
}

}  // namespace tess::database
