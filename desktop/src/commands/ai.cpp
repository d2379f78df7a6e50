#include "commands/ai.hpp"

#include "cloud/api/endpoints.hpp"
#include "commands/note_enrichment.hpp"
#include "cloud/api/queue_worker.hpp"
#include "config/clock.hpp"
#include "database/notes.hpp"
#include "database/review_store.hpp"
#include "database/sessions.hpp"
#include "text/unicode.hpp"

namespace tess::commands {

Result<std::string> park_ai_request(const cloud::api::SessionScope& scope, events::EventBus& bus,
                                    std::string_view kind, std::string payload, std::optional<std::string> context) {
  auto row = scope.store([&](const database::Database& store) {
    return cloud::api::enqueue(store, kind, std::move(payload), std::move(context));
  });
  if (!row) return fail(std::move(row.error()));
  cloud::api::emit_queued(bus, row->request_id, row->kind);
  return std::move(row->request_id);
}

namespace {

// The parked request as its record: the stored text is the request body, or an envelope around it.
template <class Req>
Result<Req> parked_request(const database::AiQueueRow& row) {
  auto request = json::read<Req>(row.payload_json);
  if (!request) {
    if (auto envelope = json::read<cloud::api::Envelope>(row.payload_json)) {
      request = json::read<Req>(json::dump(envelope->body));
    }
  }
  if (!request) return fail(AppError::internal("queued " + row.kind + " request does not read: " + request.error().message));
  return std::move(*request);
}

// The material whose captured text an assessment was made from. The request carries the texts
// (the material's paragraphs, several joined by a blank line), not the material's id: the id is
// the one material with a live paragraph of the first text's first paragraph, none when that is
// not exactly one.
Result<std::optional<std::string>> material_of_texts(const database::Database& store,
                                                     const std::vector<std::string>& texts) {
  std::string_view first;
  for (const auto& t : texts) {
    first = text::trim(t);
    if (!first.empty()) break;
  }
  if (const auto cut = first.find("\n\n"); cut != std::string_view::npos) first = text::trim(first.substr(0, cut));
  if (first.empty()) return std::optional<std::string>{};
  struct Candidate {
    std::string material_id;
    std::string text;
  };
  auto candidates = store.query_all(
      "SELECT material_id, text FROM paragraph_snapshots "
      "WHERE deleted = 0 AND material_id IS NOT NULL AND instr(text, ?1) > 0 LIMIT 64",
      [](const database::Row& r) -> Result<Candidate> {
        Candidate c;
        if (auto s = r.read(c.material_id, c.text); !s) return fail(std::move(s.error()));
        return c;
      },
      std::string(first));
  if (!candidates) return fail(std::move(candidates.error()));
  std::optional<std::string> found;
  for (const auto& c : *candidates) {
    if (text::trim(c.text) != first) continue;
    if (found && *found != c.material_id) return std::optional<std::string>{};
    found = c.material_id;
  }
  return found;
}

// The newest stored assessment, live or deleted as asked, whose payload is the same assessment.
Result<std::optional<std::string>> stored_assessment(const database::Database& store,
                                                     const cloud::api::GeneratedAssessment& assessment, bool deleted) {
  const std::string wanted = json::write(assessment);
  struct Stored {
    std::string id;
    std::string payload_json;
  };
  // The flag is written out, not bound, so that the live rows are read through their own index.
  const std::string_view sql =
      deleted ? "SELECT id, payload_json FROM assessments WHERE deleted = 1 ORDER BY created_at DESC, id"
              : "SELECT id, payload_json FROM assessments WHERE deleted = 0 ORDER BY created_at DESC, id";
  auto rows = store.query_all(sql, [](const database::Row& r) -> Result<Stored> {
    Stored s;
    if (auto st = r.read(s.id, s.payload_json); !st) return fail(std::move(st.error()));
    return s;
  });
  if (!rows) return fail(std::move(rows.error()));
  for (const auto& row : *rows) {
    auto payload = json::read<cloud::api::GeneratedAssessment>(row.payload_json);
    if (payload && json::write(*payload) == wanted) return std::optional<std::string>(row.id);
  }
  return std::optional<std::string>{};
}

// The stored assessment a grading request was made for: the newest live one whose payload is
// the same assessment, none when no stored one is.
Result<std::optional<std::string>> assessment_of(const database::Database& store,
                                                 const cloud::api::GeneratedAssessment& assessment) {
  return stored_assessment(store, assessment, false);
}

constexpr std::string_view kAssessmentKind = "quiz";

// Whether the learner deleted the stored assessment a grading request was made for (and kept no
// other copy of it).
Result<bool> assessment_deleted(const database::Database& store, const cloud::api::GeneratedAssessment& assessment) {
  auto live = assessment_of(store, assessment);
  if (!live) return fail(std::move(live.error()));
  if (*live) return false;
  auto dead = stored_assessment(store, assessment, true);
  if (!dead) return fail(std::move(dead.error()));
  return dead->has_value();
}

}  // namespace

Status store_replayed_flashcards(const database::Database& store, const database::AiQueueRow& row,
                                 const cloud::api::FlashcardResponse& reply) {
  auto request = parked_request<cloud::api::FlashcardRequest>(row);
  if (!request) return fail(std::move(request.error()));
  std::vector<database::NewFlashcard> cards;
  for (const auto& card : reply.cards) {
    if (text::trim(card.front).empty() || text::trim(card.back).empty()) continue;
    cards.push_back(database::NewFlashcard{card.front, card.back, request->material_id});
  }
  if (cards.empty()) return {};
  auto stored = database::FlashcardsRepo::create(store, cards, config::system_clock());
  if (!stored) return fail(std::move(stored.error()));
  return {};
}

Status store_replayed_assessment(const database::Database& store, const database::AiQueueRow& row,
                                 const cloud::api::GeneratedAssessment& reply) {
  auto request = parked_request<cloud::api::AssessmentRequest>(row);
  if (!request) return fail(std::move(request.error()));
  auto material = material_of_texts(store, request->materials);
  if (!material) return fail(std::move(material.error()));
  auto saved = database::AssessmentsRepo::save(store, std::move(*material), kAssessmentKind, json::write(reply),
                                               config::system_clock());
  if (!saved) return fail(std::move(saved.error()));
  return {};
}

Status store_replayed_grade(const database::Database& store, const database::AiQueueRow& row,
                            const cloud::api::GradingReport& reply) {
  auto request = parked_request<cloud::api::GradeRequest>(row);
  if (!request) return fail(std::move(request.error()));
  auto id = assessment_of(store, request->assessment);
  if (!id) return fail(std::move(id.error()));
  if (!*id) {
    // The assessment was never stored here (its own save failed, or it was removed): it is kept
    // with the attempt, so the grade is not lost.
    auto saved = database::AssessmentsRepo::save(store, std::nullopt, kAssessmentKind, json::write(request->assessment),
                                                 config::system_clock());
    if (!saved) return fail(std::move(saved.error()));
    *id = saved->id;
  }
  // The answers as the learner gave them, by question.
  json::Json answers = json::Json::object();
  for (const auto& a : request->answers) answers[a.question_id] = a.answer;
  auto recorded = database::AssessmentsRepo::record_metric(store, **id, reply.score, json::write(reply),
                                                           json::dump(answers), config::system_clock());
  if (!recorded) return fail(std::move(recorded.error()));
  return {};
}

Result<std::optional<std::string>> queued_subject_gone(const database::Database& store,
                                                      const database::AiQueueRow& row) {
  using Gone = std::optional<std::string>;
  // A request that does not read is left to its attempt, which fails and says why.
  if (row.kind == ai_kind::kNote) {
    auto parked = parked_request<cloud::api::NoteQueuePayload>(row);
    if (!parked) return Gone{};
    auto note = database::NotesRepo::get_note(store, text::trim(parked->note_id));
    if (!note) return fail(std::move(note.error()));
    if (!*note || (*note)->deleted) return Gone{"The note this request was for has been deleted."};
  } else if (row.kind == ai_kind::kFlashcards) {
    auto parked = parked_request<cloud::api::FlashcardRequest>(row);
    if (!parked || !parked->material_id) return Gone{};
    auto material = database::MaterialsRepo::get(store, *parked->material_id);
    if (!material) return fail(std::move(material.error()));
    if (!*material || (*material)->deleted) return Gone{"The material these flashcards were for has been deleted."};
  } else if (row.kind == ai_kind::kGrade) {
    auto parked = parked_request<cloud::api::GradeRequest>(row);
    if (!parked) return Gone{};
    auto deleted = assessment_deleted(store, parked->assessment);
    if (!deleted) return fail(std::move(deleted.error()));
    if (*deleted) return Gone{"The assessment this grade was for has been deleted."};
  }
  return Gone{};
}

cloud::api::ReplyHandlers queue_replay_handlers() {
  return cloud::api::ReplyHandlers{
      .flashcards = store_replayed_flashcards,
      .assessment = store_replayed_assessment,
      .grade = store_replayed_grade,
      .note = store_replayed_note,
      .subject_gone = queued_subject_gone,
  };
}

Result<AiOutcome<cloud::api::FlashcardResponse>> ai_generate_flashcards(cloud::api::ApiClient& api, database::Database& db,
                                                                 events::EventBus& bus, cloud::api::FlashcardRequest req) {
  return deferrable_ai_call<cloud::api::FlashcardResponse>(api, db, bus, cloud::api::paths::kFlashcards, ai_kind::kFlashcards,
                                                    json::write(req));
}

Result<AiOutcome<cloud::api::GeneratedAssessment>> ai_generate_assessment(cloud::api::ApiClient& api, database::Database& db,
                                                                   events::EventBus& bus, cloud::api::AssessmentRequest req) {
  return deferrable_ai_call<cloud::api::GeneratedAssessment>(api, db, bus, cloud::api::paths::kAssessment, ai_kind::kAssessment,
                                                      json::write(req));
}

Result<AiOutcome<cloud::api::GradingReport>> ai_grade_assessment(cloud::api::ApiClient& api, database::Database& db,
                                                          events::EventBus& bus, cloud::api::GradeRequest req) {
  return deferrable_ai_call<cloud::api::GradingReport>(api, db, bus, cloud::api::paths::kGrade, ai_kind::kGrade, json::write(req));
}

}  // namespace tess::commands
