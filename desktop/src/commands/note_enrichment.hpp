#pragma once
// Note enrichment: the backend's note agent turns a captured highlight into a titled, tagged
// note filed into a folder, with concept-to-concept links; the draft is applied to the local
// note and a background sync goes out. Offline, the note keeps its raw highlight and the request
// waits in the AI request queue under the kind "note".

#include <functional>
#include <string>
#include <string_view>

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "commands/cloud.hpp"
#include "database/database.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "runtime/runtime.hpp"

namespace tess::commands {

// Applies the agent's draft to the live note `note_id`, step by step (what a failing step leaves
// behind stays; every step is safe to repeat): the folder by name (found ignoring letter case,
// else created), title, body, tags and concepts of the note, then each proposed link, revived or
// reweighted when one with the same three texts exists. Answers the note as stored; NotFound
// for an unknown or deleted note. Also the reply handler of a parked "note" request.
Result<database::Note> apply_note_draft(const database::Database& db, std::string_view note_id,
                                        const cloud::api::NoteDraft& draft);

// The queue worker's handler of a replayed "note" request: the draft applied to the note the
// request was parked for.
std::function<Status(const database::AiQueueRow&, const std::string&, const cloud::api::NoteDraft&)> note_replay_handler(
    database::Database db);

Result<AiOutcome<database::Note>> ai_generate_note(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                                   runtime::TaskSpawner& spawner, std::string note_id,
                                                   cloud::api::NoteAgentRequest req);

}  // namespace tess::commands
