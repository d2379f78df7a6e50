#pragma once
// Note enrichment: the backend's note agent turns a captured highlight into a titled, tagged
// note filed into a folder, with concept-to-concept links; the draft is applied to the local
// note and a background sync goes out. Offline, the note keeps its raw highlight and the request
// waits in the AI request queue under the kind "note".

#include <functional>
#include <optional>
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

// What of a note the agent's draft fills, as it was when a request for it was parked.
struct NoteFields {
  std::optional<std::string> folder_id;
  std::optional<std::string> title;
  std::optional<std::string> body_md;
  std::string tags_json = "[]";
  std::string concept_ids_json = "[]";
  friend bool operator==(const NoteFields&, const NoteFields&) = default;
};
constexpr auto record_spec(const NoteFields*) {
  return json::record<NoteFields>("NoteFields", "", json::field("folder_id", &NoteFields::folder_id),
                                  json::field("title", &NoteFields::title), json::field("body_md", &NoteFields::body_md),
                                  json::field("tags_json", &NoteFields::tags_json),
                                  json::field("concept_ids_json", &NoteFields::concept_ids_json));
}

// Applies the agent's draft to the live note `note_id`, step by step (what a failing step leaves
// behind stays; every step is safe to repeat): the folder by name (found ignoring letter case,
// else created), title, body, tags and concepts of the note, then each proposed link, revived or
// reweighted when one with the same three texts exists. Answers the note as stored; NotFound
// for an unknown or deleted note.
//
// With `before` (a replayed request: the note as it was when the request was parked), the draft
// fills only the fields that still hold their value of then: what the learner changed since
// stays, and no folder is made for a note the learner filed meanwhile.
Result<database::Note> apply_note_draft(const database::Database& db, std::string_view note_id,
                                        const cloud::api::NoteDraft& draft, const NoteFields* before = nullptr);

// The queue worker's handler of a replayed "note" request: the draft applied through `store` to
// the note the request was parked for, filling only what the learner has not changed since (a
// request parked without the note's state counts every field the learner has filled as changed).
Status store_replayed_note(const database::Database& store, const database::AiQueueRow& row, const std::string& note_id,
                           const cloud::api::NoteDraft& draft);

Result<AiOutcome<database::Note>> ai_generate_note(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                                   runtime::TaskSpawner& spawner, std::string note_id,
                                                   cloud::api::NoteAgentRequest req);

}  // namespace tess::commands
