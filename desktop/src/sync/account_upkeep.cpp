/*
 * Reads which hold lies on the local content and hands an account change to one finisher and a
 * sign-out to the other. Each finisher first checks that the session fits its hold, signed in for
 * the change and signed out for the wipe, and otherwise returns false without touching the
 * content. A failure is logged at debug level and returned as false, so the loop's next check is
 * the retry. Success is announced on the bus, where the flag tells whether a session exists.
 */
#include "sync/account_upkeep.hpp"

#include "cloud/api/session_scope.hpp"
#include "database/user_switch.hpp"
#include "database/wipe.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {

namespace {

bool finish_account_change(events::EventBus& bus, database::Database& db, cloud::api::ApiClient& api) {
  // Signed out, the mark is a sign-in's that is still being made: that sign-in settles it.
  if (!api.tokens()->has_session()) return false;
  const cloud::api::SessionScope scope(api, db);
  // Joins a settling already running for this sign-in, so the check may block here until another
  // caller's run ends, and then takes that run's outcome.
  if (auto settled = settle_account(scope); !settled) {
    telemetry::debug(kLogTarget, "change of account not finished yet", {{"error", settled.error().debug()}});
    return false;
  }
  // Settled, unless a later sign-in has set a mark of its own meanwhile.
  if (database::content_hold(db) == database::ContentHold::AccountChange) return false;
  telemetry::info(kLogTarget, "change of account finished");
  // Sent before the sync pass, so the pages need not wait for the network. A pass that fails
  // afterwards still leaves the result true, since the change of account itself is done.
  events::emit_auth_changed(bus, true);
  if (auto summary = run(db, api)) {
    emit_sync_progress(bus, *summary);
  } else {
    telemetry::debug(kLogTarget, "sync after the change of account failed", {{"error", summary.error().debug()}});
  }
  return true;
}

bool finish_sign_out_wipe(events::EventBus& bus, database::Database& db, cloud::api::ApiClient& api) {
  // Signed in again, the settling of that sign-in decides what becomes of the content.
  if (api.tokens()->has_session()) return false;
  // Nothing is announced after a failed wipe, as the pages would read a state that has not
  // changed.
  if (auto wiped = database::clear_user_content(db); !wiped) {
    telemetry::debug(kLogTarget, "local content of the last sign-out not removed yet",
                     {{"error", wiped.error().debug()}});
    return false;
  }
  telemetry::info(kLogTarget, "removed the local content of the last sign-out");
  events::emit_auth_changed(bus, false);
  return true;
}

}  // namespace

bool account_upkeep_check(events::EventBus& bus, database::Database& db, cloud::api::ApiClient& api) {
  switch (database::content_hold(db)) {
    case database::ContentHold::AccountChange:
      return finish_account_change(bus, db, api);
    case database::ContentHold::SignOut:
      return finish_sign_out_wipe(bus, db, api);
    case database::ContentHold::None:
      break;
  }
  return false;
}

std::shared_ptr<runtime::PeriodicLoop> account_upkeep_loop(runtime::Timer& timer, runtime::Executor run_on,
                                                           events::EventBus& bus, database::Database db,
                                                           cloud::api::ApiClient api) {
  const auto check = [](events::EventBus& b, database::Database& d, cloud::api::ApiClient& a) {
    (void)account_upkeep_check(b, d, a);
  };
  return start_check_loop({kUpkeepFirstCheck, kUpkeepPeriod, check, "account upkeep"}, timer, std::move(run_on), bus,
                          std::move(db), std::move(api));
}

}  // namespace tess::sync
