/*
 * Adds the commands for assessments, flashcards, recalls and scheduling parameters, plus the wipe
 * of local content. Assessments are saved first and scored later by id. Flashcards are saved in
 * batches, fetched when due and rated, and those ratings feed the recall history. The FSRS
 * parameters and the desired retention shape when cards come due and what recall is predicted for
 * them.
 */
#include "commands/local_data.hpp"
#include "commands/review.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

void add_review_commands(std::vector<CommandDef>& t) {
  t.push_back(command<&commands::db_save_assessment>(
      "db_save_assessment", Mode::Sync, {"material_id", "kind", "payload_json"},
      "Persist a generated assessment locally so it appears in the history list."));
  // Needs the id of an assessment already stored by `db_save_assessment`. The score is a fraction,
  // not a percentage: 7 of 10 points is 0.7.
  t.push_back(command<&commands::db_record_assessment_metric>("db_record_assessment_metric", Mode::Sync,
                                                              {"assessment_id", "score", "report_json", "answers_json"},
                                                              "Record an assessment score (0.0–1.0) after grading."));
  t.push_back(command<&commands::db_get_assessments>("db_get_assessments", Mode::Sync, {"limit"},
                                                     "Past assessments, newest first."));
  t.push_back(
      command<&commands::db_get_assessment_metrics>("db_get_assessment_metrics", Mode::Sync, {"limit"},
                                                    "Recent assessment metrics across all assessments, newest first."));
  // Removing the content is never refused, also while it is held back.
  t.push_back(answered_while_held(command<&commands::db_clear_local_data>(
      "db_clear_local_data", Mode::Sync, {},
      "Wipe all local user content (sessions, materials, flashcards, assessments…).\n Developer maintenance only — "
      "the UI hides this in production builds.")));
  t.push_back(
      command<&commands::db_create_flashcards>("db_create_flashcards", Mode::Sync, {"cards"},
                                               "Persist a batch of flashcards locally. Used by the post-reading\n "
                                               "assess-prompt flow to save AI-generated cards."));
  t.push_back(command<&commands::db_get_due_flashcards>("db_get_due_flashcards", Mode::Sync, {"limit"}, ""));
  t.push_back(command<&commands::db_get_all_flashcards>("db_get_all_flashcards", Mode::Sync, {"limit"}, ""));
  // The scale starts at 1, so a zero-based button index must be shifted before the call: index 0
  // becomes 1 (Again) and index 3 becomes 4 (Easy).
  t.push_back(command<&commands::db_record_recall>(
      "db_record_recall", Mode::Sync, {"flashcard_id", "rating"},
      "Record a FSRS recall. `rating` must be 1 (Again), 2 (Hard), 3 (Good), or 4 (Easy)."));
  t.push_back(command<&commands::db_get_recent_recalls>("db_get_recent_recalls", Mode::Sync, {"limit"},
                                                        "Recent recalls across all flashcards (newest first). Feeds "
                                                        "the analytics\n forgetting curve and retention stats."));
  // `weights[20]` is the 21st and last FSRS-6 weight. Because the list is empty before the first
  // fit, a reader has to test for that before indexing and fall back to the default decay.
  t.push_back(command<&commands::db_get_fsrs_params>(
      "db_get_fsrs_params", Mode::Sync, {},
      "The learner's FSRS-6 scheduling parameters.\n\n `weights` is empty and `fitted_at` is null until the backend "
      "optimiser has\n run over enough of their own reviews; the scheduler uses the FSRS-6 defaults\n until then. The "
      "Analytics forgetting curve reads `weights[20]` to draw the\n learner's actual decay exponent rather than a "
      "textbook one."));
  // By the stated clamp, 0.50 is stored as 0.70 and 0.99 as 0.97, so the value in force can differ
  // from the one sent. In FSRS a target of 0.90 makes the interval equal to the card's stability;
  // a lower target stretches it.
  t.push_back(command<&commands::db_set_desired_retention>(
      "db_set_desired_retention", Mode::Sync, {"retention"},
      "Set the target recall probability at the moment a card comes due.\n\n Lower values mean longer intervals and "
      "less daily work at the cost of\n recall; higher values mean the reverse. Clamped to 0.70–0.97 — outside that\n "
      "band the trade-off stops being worth offering."));
  // Once a fit is installed, `db_get_fsrs_params` stops returning empty weights and predictions
  // follow the new curve. `log_loss` and `rmse` are error measures, where lower means a closer
  // fit.
  t.push_back(command<&commands::db_apply_fsrs_fit>("db_apply_fsrs_fit", Mode::Sync,
                                                    {"weights", "review_count", "log_loss", "rmse"},
                                                    "Install a parameter vector fitted by the backend optimiser."));
  // The values depend on the time of the call: a card's figure falls as days pass without a
  // recall, so a stored result goes stale. Cards never reviewed are absent, not listed as zero.
  t.push_back(command<&commands::db_get_retrievability>(
      "db_get_retrievability", Mode::Sync, {},
      "Predicted recall probability right now for every reviewed card, as\n `(flashcard_id, retrievability)`. Computed "
      "on the learner's own fitted\n power-law curve."));
}

}  // namespace tess::contract
