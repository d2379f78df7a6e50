/*
 * Adds the commands that keep and read the learner's record: exposure evidence, policy decisions,
 * the streak, recommendations, the backlog of unlearned materials, and cached KWL charts and
 * reflections. All are registered in synchronous mode. Several of the reads return what the AI
 * commands or a sync stored earlier, so an empty answer can simply mean that nothing has been
 * computed yet. The backlog entries share state: deferring or muting a material changes how the
 * list labels it.
 */
#include "commands/content.hpp"
#include "commands/learning_records.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

void add_learning_record_commands(std::vector<CommandDef>& t) {
  using namespace commands;
  t.push_back(command<&db_record_exposure>("db_record_exposure", Mode::Sync, {"exposure"},
                                           "Record the reading evidence behind a generated card (dwell, re-reads,\n "
                                           "position in session). Called at card-generation time."));
  // Off-policy evaluation commonly weights an outcome by the inverse of its probability: a choice
  // made with 0.25 counts 1 / 0.25 = 4 times. The logged value must therefore be the one in force
  // at the decision, and above zero.
  t.push_back(command<&db_log_policy_decision>(
      "db_log_policy_decision", Mode::Sync, {"decision"},
      "Log a next-action decision together with the probability the policy gave it.\n\n The propensity is the part "
      "that cannot be reconstructed later; without it\n the log supports no off-policy evaluation and the policy can "
      "only ever be\n tested by shipping it."));
  t.push_back(
      command<&db_get_policy_transitions>("db_get_policy_transitions", Mode::Sync, {"limit"},
                                          "Recent policy decisions (newest first) for the Analytics policy panel."));
  // The division sets the day boundary at midnight UTC, not local midnight: 86,399,999 ms falls on
  // day 0 and 86,400,000 ms on day 1. If the last activity was on day 11, the streak is still
  // active on day 12 and has lapsed on day 13.
  t.push_back(
      command<&db_get_streak>("db_get_streak", Mode::Sync, {},
                              "Compute the current learning streak and all-time best streak.\n A \"streak day\" is any "
                              "UTC calendar day (ms/86400000) with at least one\n reading session or flashcard recall. "
                              " The streak is considered active\n if today **or yesterday** had activity (so opening "
                              "the app in the evening\n doesn't break a streak from that morning)."));
  t.push_back(command<&db_get_recommendations>(
      "db_get_recommendations", Mode::Sync, {"limit"},
      " Active (non-dismissed) recommendations, newest first. Synced from the\n backend insights flow and rendered in "
      "the Recommendations panel."));
  // The row stays behind as a tombstone because the next push needs something to carry the
  // dismissal.
  t.push_back(
      command<&db_dismiss_recommendation>("db_dismiss_recommendation", Mode::Sync, {"id"},
                                          " Dismiss a recommendation locally (tombstoned + synced on next push)."));
  // Use the result as state to display, not as a queue of materials to notify about, since it can
  // hold entries the learner has put off or silenced.
  t.push_back(command<&db_backlog_list>(
      "db_backlog_list", Mode::Sync, {"limit"},
      "Materials the learner has read but never turned into flashcards — the ones\n spaced repetition has never seen — "
      "highest revisit priority first.\n\n Includes snoozed and muted entries so the Home card can show the whole\n "
      "backlog and label its state; only the notification path filters those out."));
  t.push_back(
      command<&db_backlog_count>("db_backlog_count", Mode::Sync, {}, "How many materials are sitting unlearned."));
  // Repeated calls are not equivalent: each postponement counts towards a longer wait and, in the
  // end, muting. A caller must not retry it as if it were idempotent.
  t.push_back(command<&db_backlog_defer>("db_backlog_defer", Mode::Sync, {"material_id"},
                                         "Record that the learner postponed a material, pushing it out by an\n "
                                         "escalating cool-off (and muting it once postponed often enough)."));
  t.push_back(command<&db_backlog_defer_session>(
      "db_backlog_defer_session", Mode::Sync, {"session_id"},
      "\"Not now\" answered against a *session* rather than a material — what the\n assess prompt has to hand when the "
      "learner waves it away.\n\n Resolves the material from the session's captured paragraphs here rather\n than in "
      "the UI: the prompt fires on a session id and knows nothing about\n materials, and a session that captured "
      "nothing has no backlog entry to\n defer, which is a no-op rather than an error the learner should ever see."));
  // Because the cool-off goes too, passing false for `muted` makes the material eligible again at
  // once instead of after the remaining wait.
  t.push_back(command<&db_backlog_set_muted>(
      "db_backlog_set_muted", Mode::Sync, {"material_id", "muted"},
      "Stop (or resume) raising a material with the learner. Un-muting also clears\n any outstanding cool-off."));
  t.push_back(command<&db_get_kwl>(
      "db_get_kwl", Mode::Sync, {"material_id"},
      " The cached KWL chart for a material (synced from the backend KWL agent), or\n `None` if one has not been "
      "computed yet. The frontend parses `payload_json`\n into the displayable `KwlChart` shape."));
  // Period and window start form the key together: a weekly and a monthly reflection that begin on
  // the same day are two different entries.
  t.push_back(command<&db_get_reflection>(
      "db_get_reflection", Mode::Sync, {"period", "range_start"},
      " The cached reflection for a specific (period, window), if any. `period` is\n \"daily\" | \"weekly\" | "
      "\"monthly\". Used for instant load of a known window."));
  t.push_back(command<&db_get_recent_reflections>(
      "db_get_recent_reflections", Mode::Sync, {"period", "limit"},
      " Recent reflections for a period, newest window first — the journal history."));
}

}  // namespace tess::contract
