/*
 * Declares the commands that save and read the learner's review data. Each takes the open database
 * first and answers a Result, so a store failure comes back as a value the caller must check.
 */
#pragma once
// Command bodies of review scheduling: assessments, flashcards and their reviews, the FSRS-6
// parameters and retrievability. Limits are clamped here; the stores take them as given.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database/database.hpp"
#include "database/learning_records.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"

namespace tess::commands {

using database::Database;

// An assessment may be saved without a material; the payload travels as JSON text and is not
// parsed by the command.
Result<database::Assessment> db_save_assessment(Database& db, std::optional<std::string> material_id, std::string kind,
                                                std::string payload_json);
Result<database::AssessmentMetric> db_record_assessment_metric(Database& db, std::string assessment_id, double score,
                                                               std::optional<std::string> report_json,
                                                               std::optional<std::string> answers_json);
// An absent limit is accepted and settled by the clamp.
Result<json::WrittenList<database::Assessment>> db_get_assessments(Database& db, std::optional<std::int64_t> limit);
Result<json::WrittenList<database::AssessmentMetric>> db_get_assessment_metrics(Database& db,
                                                                          std::optional<std::int64_t> limit);

Result<std::vector<database::Flashcard>> db_create_flashcards(Database& db, std::vector<database::NewFlashcard> cards);
// Due is judged by the system clock at the time of the call.
Result<json::WrittenList<database::Flashcard>> db_get_due_flashcards(Database& db, std::optional<std::int64_t> limit);
Result<json::WrittenList<database::Flashcard>> db_get_all_flashcards(Database& db, std::optional<std::int64_t> limit);
Result<database::Recall> db_record_recall(Database& db, std::string flashcard_id, std::int64_t rating);
Result<json::WrittenList<database::Recall>> db_get_recent_recalls(Database& db, std::optional<std::int64_t> limit);

Result<database::FsrsParamsRow> db_get_fsrs_params(Database& db);
// Answers the parameter row, as the read and the fit do, so a caller can refresh from the reply
// without a second read.
Result<database::FsrsParamsRow> db_set_desired_retention(Database& db, double retention);
Result<database::FsrsParamsRow> db_apply_fsrs_fit(Database& db, std::vector<double> weights, std::int64_t review_count,
                                                  std::optional<double> log_loss, std::optional<double> rmse);
// Pairs an id with a number computed for the moment of the call, so a kept result goes out of
// date.
Result<std::vector<std::tuple<std::string, double>>> db_get_retrievability(Database& db);

}  // namespace tess::commands
