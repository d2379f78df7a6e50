#pragma once
// Finishes what a change of account or a sign-out could not, so the content held back
// (database/user_switch.hpp) is not held for longer than the obstacle lasts: while signed in with
// the account unsettled (the previous account's content could not be wiped, or the account could
// not be read), the user switch is tried again; while signed out with a sign-out's wipe not made,
// that wipe. When either is done, "auth:changed" tells the pages, which read the state again and
// show the content; signed in, a sync pass follows at once.

#include <chrono>
#include <memory>

#include "cloud/api/client.hpp"
#include "database/database.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"

namespace tess::sync {

inline constexpr runtime::Duration kUpkeepFirstCheck = std::chrono::seconds(2);
inline constexpr runtime::Duration kUpkeepPeriod = std::chrono::seconds(15);

// One check; true when it finished a change of account or a sign-out's wipe.
bool account_upkeep_check(events::EventBus& bus, database::Database& db, cloud::api::ApiClient& api);

// The checks: the first soon after the start (a sign-out's wipe left over from the last run is
// made then), then one 15 s after each check ends, on `run_on`. A check while nothing is held
// back reads no more than two flags.
std::shared_ptr<runtime::PeriodicLoop> account_upkeep_loop(runtime::Timer& timer, runtime::Executor run_on,
                                                           events::EventBus& bus, database::Database db,
                                                           cloud::api::ApiClient api);

}  // namespace tess::sync
