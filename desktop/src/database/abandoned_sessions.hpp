#pragma once
// Sessions left open by a run that ended without closing them (a crash, a power cut, a kill), and
// the activity a live reading session records so that such a session still ends where the
// learner's reading did.

#include <cstdint>
#include <string_view>

#include "database/database.hpp"
#include "error/app_error.hpp"

namespace tess::database {

// The device-local mark of the live reading session: its id and the last time (epoch ms) it was
// seen in use. One row in `app_meta`, replaced on every call.
Status record_session_activity(const Database& db, std::string_view session_id, std::int64_t at_ms);

// Closes every live session whose `ended_at` is still null at its last recorded activity: the
// later of its last stored paragraph and the activity recorded for it, else its start; each closed
// row is marked dirty with `updated_at` = `now_ms`. Run at start-up, before the reading engine or
// a media capture can open a session of this run. The number of sessions closed.
Result<std::int64_t> close_abandoned_sessions(const Database& db, std::int64_t now_ms);

}  // namespace tess::database
