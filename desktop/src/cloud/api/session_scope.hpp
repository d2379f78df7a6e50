#pragma once
// The session a piece of backend work belongs to. A reply belongs to the session that asked for
// it: a sync page, a push acknowledgement, an AI reply or a request to park is stored only while
// that session is still the current one and no wipe of the local content has begun since. The
// test runs inside the write transaction that stores, after the write lock is taken: a sign-out,
// another sign-in or a wipe moves on first (the wipe counts itself while it holds the store), so
// either the store commits before the wipe and the wipe removes it, or it sees that it came too
// late and stores nothing.
//
//   const SessionScope scope(api, db);
//   auto reply = endpoint(scope.client(), request);       // dropped when it comes too late
//   auto kept = scope.store([&](const database::Database& store) { return Repo::upsert(store, ...); });

#include <cstdint>
#include <type_traits>
#include <utility>

#include "cloud/api/client.hpp"
#include "database/database.hpp"
#include "error/app_error.hpp"

namespace tess::cloud::api {

class SessionScope {
 public:
  // The session and the store as they are now.
  SessionScope(const ApiClient& api, const database::Database& db);

  // The client pinned to this session (ApiClient::pinned_to).
  const ApiClient& client() const { return client_; }
  const database::Database& db() const { return db_; }

  // Whether the session is still the current one and no wipe has begun since.
  bool current() const;
  // Whether the session is still the current one (wipes aside: the user switch wipes itself).
  bool same_session() const;
  // The same session with the wipes begun until now behind it: the scope of what follows a wipe
  // this work made itself.
  SessionScope since_now() const;
  // Nothing, or why this work may store nothing more: Unauthorized once the session ended,
  // Internal once the local content was wiped meanwhile.
  Status check() const;

  // `fn(store)` in one immediate transaction, `store` being this store within it, run only while
  // the scope is current; its result, or check()'s error and nothing stored.
  template <class F>
  auto store(F&& fn) const -> std::invoke_result_t<F, const database::Database&> {
    return db_.transaction([&](database::Connection& conn) -> std::invoke_result_t<F, const database::Database&> {
      if (auto ok = check(); !ok) return fail(std::move(ok.error()));
      return fn(db_.within(conn));
    });
  }

 private:
  std::uint64_t session_;
  std::uint64_t wipes_;
  ApiClient client_;
  database::Database db_;
};

}  // namespace tess::cloud::api
