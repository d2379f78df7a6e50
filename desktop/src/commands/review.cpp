/*
 * Forwards each review command to its repository or to the fsrs_params functions, adding the clock
 * and the bounded list limit they expect. Calls that write get config::system_clock(), and so do
 * the two reads whose answer depends on the present moment, due cards and retrievability. Other
 * reads get no clock. Store errors go back to the caller unchanged.
 */
#include "commands/review.hpp"

#include "config/clock.hpp"
#include "database/list_limit.hpp"
#include "database/review_store.hpp"

namespace tess::commands {

using namespace database;

Result<Assessment> db_save_assessment(Database& db, std::optional<std::string> material_id, std::string kind,
                                      std::string payload_json) {
  return AssessmentsRepo::save(db, std::move(material_id), kind, std::move(payload_json), config::system_clock());
}

Result<AssessmentMetric> db_record_assessment_metric(Database& db, std::string assessment_id, double score,
                                                     std::optional<std::string> report_json,
                                                     std::optional<std::string> answers_json) {
  return AssessmentsRepo::record_metric(db, assessment_id, score, std::move(report_json), std::move(answers_json),
                                        config::system_clock());
}

// The optional limit goes through clamp_limit with this list's own pair of constants. The store
// does not bound it again, so a listing added without this step would let the caller set its size.
Result<json::WrittenList<Assessment>> db_get_assessments(Database& db, std::optional<std::int64_t> limit) {
  return AssessmentsRepo::list_written(db, database::clamp_limit(limit, kAssessmentsLimit, kAssessmentsMax));
}

Result<json::WrittenList<AssessmentMetric>> db_get_assessment_metrics(Database& db, std::optional<std::int64_t> limit) {
  return AssessmentsRepo::metrics_written(db, database::clamp_limit(limit, kMetricsLimit, kMetricsMax));
}

Result<std::vector<Flashcard>> db_create_flashcards(Database& db, std::vector<NewFlashcard> cards) {
  return FlashcardsRepo::create(db, cards, config::system_clock());
}

// Needs both the clamp and the clock: the same limit can give a different list later, as more
// cards fall due.
Result<json::WrittenList<Flashcard>> db_get_due_flashcards(Database& db, std::optional<std::int64_t> limit) {
  return FlashcardsRepo::due_written(db, database::clamp_limit(limit, kDueCardsLimit, kDueCardsMax),
                                     config::system_clock());
}

Result<json::WrittenList<Flashcard>> db_get_all_flashcards(Database& db, std::optional<std::int64_t> limit) {
  return FlashcardsRepo::all_written(db, database::clamp_limit(limit, kAllCardsLimit, kAllCardsMax));
}

Result<Recall> db_record_recall(Database& db, std::string flashcard_id, std::int64_t rating) {
  return FlashcardsRepo::record_recall(db, flashcard_id, rating, config::system_clock());
}

Result<json::WrittenList<Recall>> db_get_recent_recalls(Database& db, std::optional<std::int64_t> limit) {
  return RecallsRepo::recent_written(db, database::clamp_limit(limit, kRecallsLimit, kRecallsMax));
}

Result<FsrsParamsRow> db_get_fsrs_params(Database& db) { return fsrs_params::get(db); }

Result<FsrsParamsRow> db_set_desired_retention(Database& db, double retention) {
  return fsrs_params::set_desired_retention(db, retention, config::system_clock());
}

// The two fit scores may be absent and are passed on that way.
Result<FsrsParamsRow> db_apply_fsrs_fit(Database& db, std::vector<double> weights, std::int64_t review_count,
                                        std::optional<double> log_loss, std::optional<double> rmse) {
  return fsrs_params::apply_fit(db, weights, review_count, log_loss, rmse, config::system_clock());
}

// Rebuilds the store's pairs as tuples in the same order; an empty result gives an empty list, not
// an error.
Result<std::vector<std::tuple<std::string, double>>> db_get_retrievability(Database& db) {
  auto pairs = fsrs_params::retrievability(db, config::system_clock());
  if (!pairs) return fail(std::move(pairs.error()));
  std::vector<std::tuple<std::string, double>> out;
  out.reserve(pairs->size());
  // Binding by non-const reference lets each id be moved out of the local result, which is not
  // read again.
  for (auto& [id, r] : *pairs) out.emplace_back(std::move(id), r);
  return out;
}

}  // namespace tess::commands
