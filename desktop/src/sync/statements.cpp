/*
 * Runs SQL whose number of parameters is known only at run time, as the row merge builds it.
 * Stored values become `Bound` views, are bound by position and the statement is stepped to its
 * end. Text is never copied on the way, so the values a caller passes must stay alive and
 * unchanged until execution is over.
 */
#include "sync/statements.hpp"

#include <sqlite3.h>

namespace tess::sync::detail {

namespace {

AppError bind_error(database::Connection& conn) { return database::storage_error(sqlite3_errmsg(conn.handle())); }

}  // namespace

// Text in the result is a view into `v`, so `v` must outlive it.
Bound bound(const Value& v) {
  return std::visit([](const auto& x) -> Bound { return Bound{x}; }, v);
}

std::vector<Bound> bound(const std::vector<Value>& values) {
  std::vector<Bound> out;
  // The spare slot lets a caller append one more parameter, such as the merge's time limit,
  // without a reallocation.
  out.reserve(values.size() + 1);
  for (const auto& v : values) out.push_back(bound(v));
  return out;
}

Status bind_values(database::Connection& conn, database::Statement& stmt, const std::vector<Bound>& values) {
  // SQLite reads an unbound parameter as NULL without complaint, so a mismatch is refused up
  // front.
  if (stmt.parameter_count() != static_cast<int>(values.size())) {
    return fail(database::storage_error("wrong number of parameters for sync statement"));
  }
  sqlite3_stmt* h = stmt.handle();
  for (std::size_t k = 0; k < values.size(); ++k) {
    // SQLite numbers parameters from 1.
    const int index = static_cast<int>(k) + 1;
    const int rc = std::visit(
        [&](const auto& v) -> int {
          using V = std::decay_t<decltype(v)>;
          // An empty view may have a null data pointer, which SQLite would bind as NULL; the last
          // branch passes "" instead so that empty text stays text.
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

Result<std::int64_t> execute_values(database::Connection& conn, const std::string& sql, const std::vector<Bound>& values,
                                    int* step_code) {
  // A cached statement may still be mid-run from an earlier use, and SQLite refuses to bind to it
  // until it is reset.
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  (*stmt)->reset();
  if (auto b = bind_values(conn, **stmt, values); !b) return fail(std::move(b.error()));
  for (;;) {
    auto more = (*stmt)->step();
    if (!more) {
      // Read at once, before another call on the connection replaces it. Failures to prepare or
      // bind leave `step_code` untouched.
      if (step_code) *step_code = sqlite3_errcode(conn.handle());
      return fail(std::move(more.error()));
    }
    if (!*more) break;
  }
  // Zero is a normal result: the merge takes it as the sign to try its insert.
  return conn.changes();
}

std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace tess::sync::detail
