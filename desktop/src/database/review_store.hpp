#pragma once
// The stores of review scheduling: flashcards and their review log, the learner's FSRS-6
// parameter row, and assessments with their graded attempts. Each operation borrows pooled
// connections from `Database`; writes follow the synced-row convention (the touched rows become
// dirty with a fresh `updated_at`). Time comes from the `Clock` passed in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/clock.hpp"
#include "database/database.hpp"
#include "database/fsrs.hpp"
#include "database/learning_records.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"

namespace tess::database {

// Limits of the list commands: default and upper end.
inline constexpr std::int64_t kDueCardsLimit = 20, kDueCardsMax = 200;
inline constexpr std::int64_t kAllCardsLimit = 500, kAllCardsMax = 2'000;
inline constexpr std::int64_t kRecallsLimit = 500, kRecallsMax = 5'000;
inline constexpr std::int64_t kAssessmentsLimit = 50, kAssessmentsMax = 500;
inline constexpr std::int64_t kMetricsLimit = 200, kMetricsMax = 2'000;

struct FlashcardsRepo {
  // Checks every card first (prompt and answer not blank, else InvalidInput "prompt and answer
  // are required") and stores the batch in one transaction: all cards or none. Answers the new
  // cards in input order; each is due at once.
  static Result<std::vector<Flashcard>> create(const Database& db, std::span<const NewFlashcard> cards,
                                               const config::Clock& clock);
  // Live cards due at `clock`'s now (due_at <= now), earliest first, at most `limit`.
  static Result<std::vector<Flashcard>> due(const Database& db, std::int64_t limit, const config::Clock& clock);
  // Live cards, newest created first, at most `limit`.
  static Result<std::vector<Flashcard>> all(const Database& db, std::int64_t limit);
  // The same lists written as the pages receive them.
  static Result<json::WrittenList<Flashcard>> due_written(const Database& db, std::int64_t limit,
                                                          const config::Clock& clock);
  static Result<json::WrittenList<Flashcard>> all_written(const Database& db, std::int64_t limit);
  // One review: loads the parameters, checks the rating, then reads the card (by id alone,
  // NotFound when missing), applies the FSRS-6 update and appends the recall row, all in one
  // transaction: a failure leaves the card as it was and writes no recall.
  static Result<Recall> record_recall(const Database& db, std::string_view flashcard_id, std::int64_t rating,
                                      const config::Clock& clock);
};

struct RecallsRepo {
  // Live recalls, newest reviewed first, at most `limit`.
  static Result<std::vector<Recall>> recent(const Database& db, std::int64_t limit);
  static Result<json::WrittenList<Recall>> recent_written(const Database& db, std::int64_t limit);
};

namespace fsrs_params {

// The live parameter row "local", or none. Unparsable weights read as an empty list.
Result<std::optional<FsrsParamsRow>> read_row(const Database& db);
// The row as the pages see it: the stored values, or the default record without a live row.
Result<FsrsParamsRow> get(const Database& db);
// The parameters the scheduler uses (defaults until a fit is installed, bounds applied).
Result<database::FsrsParams> load(const Database& db);
// Stores the desired retention held to 0.70..0.97 (InvalidInput "retention must be finite"
// unless finite), keeping the weights; answers the row as stored.
Result<FsrsParamsRow> set_desired_retention(const Database& db, double retention, const config::Clock& clock);
// Installs a fitted vector of exactly 21 finite weights, keeping the desired retention; answers
// the row as stored.
Result<FsrsParamsRow> apply_fit(const Database& db, std::span<const double> weights, std::int64_t review_count,
                                std::optional<double> log_loss, std::optional<double> rmse, const config::Clock& clock);
// The probability of recall now of every live reviewed card, as (card id, retrievability), in
// the order the rows are read; one pass over the reviewed cards.
Result<std::vector<std::pair<std::string, double>>> retrievability(const Database& db, const config::Clock& clock);

}  // namespace fsrs_params

struct AssessmentsRepo {
  // `kind` trimmed (blank: InvalidInput "kind must not be empty"), a blank material id is none.
  static Result<Assessment> save(const Database& db, std::optional<std::string> material_id, std::string_view kind,
                                 std::string payload_json, const config::Clock& clock);
  // `assessment_id` trimmed (blank: InvalidInput "assessment_id must not be empty"), the score
  // held to 0..1, blank report or answers stored as none; an unknown assessment is refused by
  // the foreign key.
  static Result<AssessmentMetric> record_metric(const Database& db, std::string_view assessment_id, double score,
                                                std::optional<std::string> report_json,
                                                std::optional<std::string> answers_json, const config::Clock& clock);
  static Result<std::vector<Assessment>> list(const Database& db, std::int64_t limit);
  static Result<std::vector<AssessmentMetric>> metrics(const Database& db, std::int64_t limit);
  static Result<json::WrittenList<Assessment>> list_written(const Database& db, std::int64_t limit);
  static Result<json::WrittenList<AssessmentMetric>> metrics_written(const Database& db, std::int64_t limit);
};

}  // namespace tess::database
