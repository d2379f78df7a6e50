#include "commands/ai.hpp"

#include "cloud/api/endpoints.hpp"
#include "cloud/api/queue_worker.hpp"

namespace tess::commands {

Result<std::string> park_ai_request(const database::Database& db, events::EventBus& bus, std::string_view kind,
                                    std::string payload) {
  auto row = cloud::api::enqueue(db, kind, std::move(payload));
  if (!row) return fail(std::move(row.error()));
  cloud::api::emit_queued(bus, row->request_id, row->kind);
  return std::move(row->request_id);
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
