#include "sync/account_settling.hpp"

#include <string>

#include "cloud/api/endpoints.hpp"
#include "database/user_switch.hpp"
#include "runtime/single_flight.hpp"
#include "sync/sync.hpp"

namespace tess::sync {

namespace {

// Keyed by the store and the sign-in's mark (a fresh UUID per sign-in): the callers that settle
// one sign-in join one run; another sign-in's settling waits for it to end.
runtime::SingleFlight<AccountSettling>& settlings() {
  static runtime::SingleFlight<AccountSettling> flight;
  return flight;
}

AccountSettling settle_now(const cloud::api::SessionScope& scope, const std::string& mark) {
  const database::Database& db = scope.db();
  // A run for this sign-in that ended just before this one began may have settled it already.
  auto still = database::unsettled_mark(db);
  if (!still) return {std::nullopt, fail(std::move(still.error()))};
  if (!*still || **still != mark) return {std::nullopt, {}};

  auto me = cloud::api::get_me(scope.client());
  if (!me) return {std::nullopt, fail(std::move(me.error()))};
  auto account = cloud::api::AuthStatus::from_me(*me);
  scope.client().tokens()->remember_account({account.email, account.name});
  Status switched = database::settle_account(db, account.email.value_or(std::string()), mark,
                                             [&scope] { return scope.same_session(); });
  return {std::move(account), std::move(switched)};
}

}  // namespace

AccountSettling settle_session_account(const cloud::api::SessionScope& scope) {
  const database::Database& db = scope.db();
  auto mark = database::unsettled_mark(db);
  if (!mark) return {std::nullopt, fail(std::move(mark.error()))};
  if (!*mark) return {std::nullopt, {}};
  const std::string key = db.path().string() + "\n" + **mark;
  return settlings().run(key, [&] { return settle_now(scope, **mark); });
}

Status settle_account(const cloud::api::SessionScope& scope) { return settle_session_account(scope).outcome; }

std::size_t settlings_waiting() { return settlings().waiting(); }

}  // namespace tess::sync
