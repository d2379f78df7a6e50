#pragma once
// What the push, the merge of pulled rows and the pass share: statements built at run time over
// the synced tables, their values bound without copies, and the writes that belong to a session.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/api/session_scope.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"
#include "sync/pulled_rows.hpp"

namespace tess::sync::detail {

// `fn(conn)` in one immediate transaction; with a scope, only while the session it belongs to is
// still the current one (checked once the write lock is held): a reply that comes after a
// sign-out, another sign-in or a wipe stores nothing and moves no cursor.
template <class F>
auto owned_write(const database::Database& db, const cloud::api::SessionScope* scope, F&& fn)
    -> std::invoke_result_t<F, database::Connection&> {
  return db.transaction([&](database::Connection& conn) -> std::invoke_result_t<F, database::Connection&> {
    if (scope) {
      if (auto ok = scope->check(); !ok) return fail(std::move(ok.error()));
    }
    return fn(conn);
  });
}

// A value as a statement binds it: a text is a view of the row's own (a pulled text may be many
// megabytes), alive until the statement has run.
using Bound = std::variant<std::monostate, std::int64_t, double, std::string_view>;

Bound bound(const Value& v);
std::vector<Bound> bound(const std::vector<Value>& values);

// Binds the values to ?1..?n of a statement just reset; their number must be the statement's.
Status bind_values(database::Connection& conn, database::Statement& stmt, const std::vector<Bound>& values);

// Runs one cached statement with the values bound to ?1..?n; the number of rows it changed. When
// the statement itself fails, `step_code` (if given) receives SQLite's result code.
Result<std::int64_t> execute_values(database::Connection& conn, const std::string& sql, const std::vector<Bound>& values,
                                    int* step_code = nullptr);

std::string join(const std::vector<std::string_view>& parts, std::string_view sep);

}  // namespace tess::sync::detail
