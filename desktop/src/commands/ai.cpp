#include "commands/ai.hpp"

#include "api/endpoints.hpp"
#include "api/queue_worker.hpp"

namespace tess::commands {

Result<std::string> park_ai_request(const database::Database& db, events::EventBus& bus, std::string_view kind,
                                    std::string payload) {
  auto row = api::queue_worker::enqueue(db, kind, std::move(payload));
  if (!row) return fail(std::move(row.error()));
  api::queue_worker::emit_queued(bus, row->request_id, row->kind);
  return std::move(row->request_id);
}

Result<AiOutcome<api::FlashcardResponse>> ai_generate_flashcards(api::ApiClient& api, database::Database& db,
                                                                 events::EventBus& bus, api::FlashcardRequest req) {
  return deferrable_ai_call<api::FlashcardResponse>(api, db, bus, api::paths::kFlashcards, ai_kind::kFlashcards,
                                                    json::write(req));
}

Result<AiOutcome<api::GeneratedAssessment>> ai_generate_assessment(api::ApiClient& api, database::Database& db,
                                                                   events::EventBus& bus, api::AssessmentRequest req) {
  return deferrable_ai_call<api::GeneratedAssessment>(api, db, bus, api::paths::kAssessment, ai_kind::kAssessment,
                                                      json::write(req));
}

Result<AiOutcome<api::GradingReport>> ai_grade_assessment(api::ApiClient& api, database::Database& db,
                                                          events::EventBus& bus, api::GradeRequest req) {
  return deferrable_ai_call<api::GradingReport>(api, db, bus, api::paths::kGrade, ai_kind::kGrade, json::write(req));
}

}  // namespace tess::commands
