#include "commands/note_enrichment.hpp"

#include <vector>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/generated_reply.hpp"
#include "cloud/api/queue_worker.hpp"
#include "commands/ai.hpp"
#include "config/clock.hpp"
#include "database/local_stamp.hpp"
#include "database/notes.hpp"
#include "sync/sync.hpp"
#include "text/unicode.hpp"
#include "text/uuid.hpp"

namespace tess::commands {

namespace {

constexpr std::string_view kLinkSource = "note_agent";

std::string text_list_json(const std::vector<std::string>& items) { return json::write(items); }

Result<database::ConceptLink> upsert_link(const database::Database& db, const cloud::api::ConceptLinkDraft& draft) {
  const std::string from(text::trim(draft.from_concept));
  const std::string to(text::trim(draft.to_concept));
  const std::string relation(text::trim(draft.relation));
  const std::int64_t now = config::now_ms();

  // Dead links count: a proposal that matches one brings it back.
  auto found = db.query_optional(
      "SELECT id FROM concept_links WHERE from_concept = ?1 AND to_concept = ?2 AND relation = ?3 LIMIT 1",
      database::column<std::string>, from, to, relation);
  if (!found) return fail(std::move(found.error()));
  std::string id;
  if (*found) {
    id = std::move(**found);
    auto n = db.execute(
        "UPDATE concept_links SET weight = ?1, source = ?2, deleted = 0, " + database::local_stamp(3) +
            ", dirty = 1 WHERE id = ?4",
        draft.weight, kLinkSource, now, id);
    if (!n) return fail(std::move(n.error()));
  } else {
    id = text::new_uuid_v4();
    auto n = db.execute(
        "INSERT INTO concept_links (id, from_concept, to_concept, relation, weight, source, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        id, from, to, relation, draft.weight, kLinkSource, now);
    if (!n) return fail(std::move(n.error()));
  }
  auto link = database::NotesRepo::get_concept_link(db, id);
  if (!link) return fail(std::move(link.error()));
  if (!*link) return fail(AppError::not_found());
  return std::move(**link);
}

}  // namespace

namespace {

NoteFields fields_of(const database::Note& note) {
  return NoteFields{note.folder_id, note.title, note.body_md, note.tags_json, note.concept_ids_json};
}

Status upsert_links(const database::Database& db, const cloud::api::NoteDraft& draft) {
  for (const auto& link : draft.links) {
    auto stored = upsert_link(db, link);
    if (!stored) return fail(std::move(stored.error()));
  }
  return {};
}

}  // namespace

Result<database::Note> apply_note_draft(const database::Database& db, std::string_view note_id,
                                        const cloud::api::NoteDraft& draft, const NoteFields* before) {
  std::optional<NoteFields> now;
  if (before) {
    auto current = database::NotesRepo::get_note(db, note_id);
    if (!current) return fail(std::move(current.error()));
    if (!*current || (*current)->deleted) return fail(AppError::not_found());
    now = fields_of(**current);
  }
  // A field is filled unless the learner has changed it since the request was parked.
  const auto fills = [&](auto member) { return !before || (*now).*member == (*before).*member; };

  NoteFields next = now.value_or(NoteFields{});
  if (fills(&NoteFields::folder_id)) {
    auto folder = database::NotesRepo::find_or_create_folder(db, text::trim(draft.folder));
    if (!folder) return fail(std::move(folder.error()));
    next.folder_id = folder->id;
  }
  if (fills(&NoteFields::title)) next.title = std::string(text::trim(draft.title));
  if (fills(&NoteFields::body_md)) next.body_md = std::string(text::trim(draft.summary_md));
  if (fills(&NoteFields::tags_json)) next.tags_json = text_list_json(draft.tags);
  if (fills(&NoteFields::concept_ids_json)) next.concept_ids_json = text_list_json(draft.concepts);

  if (!now || next != *now) {
    auto changed = db.execute(
        "UPDATE notes SET folder_id = ?1, title = ?2, body_md = ?3, tags_json = ?4, concept_ids_json = ?5, " +
            database::local_stamp(6) + ", dirty = 1 WHERE id = ?7 AND deleted = 0",
        next.folder_id, next.title, next.body_md, next.tags_json, next.concept_ids_json, config::now_ms(), note_id);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed == 0) return fail(AppError::not_found());
  }

  auto note = database::NotesRepo::get_note(db, note_id);
  if (!note) return fail(std::move(note.error()));
  if (!*note) return fail(AppError::not_found());
  if (auto linked = upsert_links(db, draft); !linked) return fail(std::move(linked.error()));
  return std::move(**note);
}

Status store_replayed_note(const database::Database& store, const database::AiQueueRow& row, const std::string& note_id,
                           const cloud::api::NoteDraft& draft) {
  auto context = cloud::api::context_of(store, row.request_id);
  if (!context) return fail(std::move(context.error()));
  // Parked without the note's state: only what is still empty is the agent's to fill.
  NoteFields before{std::nullopt, std::nullopt, std::nullopt, "[]", "[]"};
  if (*context) {
    auto parked = json::read<NoteFields>(**context);
    if (!parked) return fail(AppError::internal("queued note state does not read: " + parked.error().message));
    before = std::move(*parked);
  }
  auto note = apply_note_draft(store, text::trim(note_id), draft, &before);
  if (!note) return fail(std::move(note.error()));
  return {};
}

Result<AiOutcome<database::Note>> ai_generate_note(cloud::api::ApiClient& api, database::Database& db, events::EventBus& bus,
                                                   runtime::TaskSpawner& spawner, std::string note_id,
                                                   cloud::api::NoteAgentRequest req) {
  if (!api.tokens()->has_session()) return fail(AppError::unauthorized());
  const std::string id(text::trim(note_id));
  if (id.empty()) return fail(AppError::invalid_input("note_id must not be empty"));

  const cloud::api::SessionScope scope(api, db);
  auto draft = cloud::api::enrich_note(scope.client(), req);
  if (draft) {
    // Applied step by step (a failing link keeps the note's update), so not in one guarded
    // transaction: the draft counts because it arrived while its session was the current one.
    auto note = apply_note_draft(db, id, *draft);
    if (!note) return fail(std::move(note.error()));
    sync::spawn_background_sync(spawner, bus, db, api);
    return AiOutcome<database::Note>::ok(std::move(*note));
  }
  if (draft.error().kind() != ErrorKind::Network) return fail(std::move(draft.error()));

  // The entry names the note and carries the request body exactly as it was sent; beside it, the
  // note as it is now, so that the replay fills only what the learner leaves unchanged meanwhile.
  std::optional<std::string> context;
  if (auto note = database::NotesRepo::get_note(db, id); note && *note) context = json::write(fields_of(**note));
  auto parked = park_ai_request(scope, bus, ai_kind::kNote,
                                json::write(cloud::api::NoteQueuePayload{id, std::move(req)}), std::move(context));
  if (!parked) return fail(std::move(parked.error()));
  return AiOutcome<database::Note>::queued(std::move(*parked));
}

}  // namespace tess::commands
