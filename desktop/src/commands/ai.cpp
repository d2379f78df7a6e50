#include "commands/ai.hpp"

#include "cloud/api/endpoints.hpp"
#include "cloud/api/queue_worker.hpp"
#include "config/clock.hpp"
#include "database/review_store.hpp"
#include "text/unicode.hpp"

namespace tess::commands {

Result<std::string> park_ai_request(const database::Database& db, events::EventBus& bus, std::string_view kind,
                                    std::string payload) {
  auto row = cloud::api::enqueue(db, kind, std::move(payload));
  if (!row) return fail(std::move(row.error()));
  cloud::api::emit_queued(bus, row->request_id, row->kind);
  return std::move(row->request_id);
}

std::function<Status(const database::AiQueueRow&, const cloud::api::FlashcardResponse&)> flashcards_replay_handler(
    database::Database db) {
  return [db = std::move(db)](const database::AiQueueRow& row, const cloud::api::FlashcardResponse& reply) -> Status {
    // The parked text is the request body, or an envelope around it.
    auto request = json::read<cloud::api::FlashcardRequest>(row.payload_json);
    if (!request) {
      auto envelope = json::read<cloud::api::Envelope>(row.payload_json);
      if (envelope) request = json::read<cloud::api::FlashcardRequest>(json::dump(envelope->body));
    }
    if (!request) return fail(AppError::internal("queued flashcard request does not read: " + request.error().message));
    std::vector<database::NewFlashcard> cards;
    for (const auto& card : reply.cards) {
      if (text::trim(card.front).empty() || text::trim(card.back).empty()) continue;
      cards.push_back(database::NewFlashcard{card.front, card.back, request->material_id});
    }
    if (cards.empty()) return {};
    auto stored = database::FlashcardsRepo::create(db, cards, config::system_clock());
    if (!stored) return fail(std::move(stored.error()));
    return {};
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
