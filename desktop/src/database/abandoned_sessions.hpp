#pragma once
// Sessions left open by a run that ended without closing them (a crash, a power cut, a kill).

#include <cstdint>

#include "database/database.hpp"
#include "error/app_error.hpp"

namespace tess::database {

// Closes every live session whose `ended_at` is still null at the time of its last stored
// paragraph, else at its start; each closed row is marked dirty with `updated_at` = `now_ms`.
// Run at start-up, before the reading engine or a media capture can open a session of this run.
// The number of sessions closed.
Result<std::int64_t> close_abandoned_sessions(const Database& db, std::int64_t now_ms);

}  // namespace tess::database
