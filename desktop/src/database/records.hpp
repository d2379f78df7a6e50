/*
 * Pairs each row struct with a constexpr record_spec overload that ties JSON keys to member
 * pointers. Generic code picks the overload by pointer type; the argument is unnamed and never
 * read. The repositories use the same structs for reading, as ParagraphsRepo does with select_list
 * and read_record. A new column therefore needs both a member and a field entry, placed where the
 * key should appear. Most records share the trio updated_at, deleted and dirty, which the
 * tombstone write soft_delete sets together.
 */
#pragma once
// The row records of the local store, as the commands hand them to the pages. Fields follow the
// table's columns; the JSON keys are the field names (the column names), always written, in this
// order; an absent optional value is written as null. `deleted` and `dirty` are booleans here
// although the tables store 0 or 1. The input records of the store commands are in
// database/input_records.hpp, the reading of rows as records in database/row_mapping.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/input_records.hpp"
#include "database/row_mapping.hpp"
#include "json/codec.hpp"

namespace tess::database {

// The parent that snapshots, flashcards, assessments and notes point to through their material_id,
// which is optional in all four.
struct Material {
  std::string id;
  std::string kind;
  // Absent and empty are different values: no title is written as null, an empty one as "".
  std::optional<std::string> title;
  std::optional<std::string> source_uri;
  std::optional<std::string> content_hash;
  std::string source;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // A tombstone flag: the row stays in its table, and queries for live rows have to filter on
  // deleted = 0.
  bool deleted = false;
  // Raised together with the tombstone by soft_delete, so a deletion counts as a local change like
  // any other.
  bool dirty = false;
};

// The pointer parameter only selects the overload, so a null pointer of the right type is enough
// to call it.
constexpr auto record_spec(const Material*) {
  return json::record<Material>(
      "Material", "",
      json::field("id", &Material::id),
      json::field("kind", &Material::kind),
      json::field("title", &Material::title),
      json::field("source_uri", &Material::source_uri),
      json::field("content_hash", &Material::content_hash),
      json::field("source", &Material::source,
                  "How this material was captured: `system` (on-screen AX/OCR),\n `hardcopy` (physical book via "
                  "camera), or `mobile` (future app)."),
      json::field("created_at", &Material::created_at),
      json::field("updated_at", &Material::updated_at),
      json::field("deleted", &Material::deleted),
      json::field("dirty", &Material::dirty));
}

// Belongs to a session in every case and to a material only sometimes. That choice also sets the
// range within which a repeated paragraph is recognised.
struct ParagraphSnapshot {
  std::string id;
  std::string session_id;
  std::optional<std::string> material_id;
  // Absent when the capture has no page; such rows come before page 1 in the material's list.
  std::optional<std::int64_t> page;
  std::string text;
  // Derived from the text and rewritten with it by update_text. Equal hashes do not prove equal
  // text, since case and punctuation are folded; exact_match compares the text as well unless it
  // is lossy.
  std::string hash;
  // Set once at insert and left alone by update_text, so editing a snapshot does not move it in
  // the lists. Only updated_at advances.
  std::int64_t captured_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

// The keys match the column names used in the repository's SQL, so renaming one here means
// changing the table and those statements too.
constexpr auto record_spec(const ParagraphSnapshot*) {
  return json::record<ParagraphSnapshot>(
      "ParagraphSnapshot", "",
      json::field("id", &ParagraphSnapshot::id),
      json::field("session_id", &ParagraphSnapshot::session_id),
      json::field("material_id", &ParagraphSnapshot::material_id),
      json::field("page", &ParagraphSnapshot::page),
      json::field("text", &ParagraphSnapshot::text),
      json::field("hash", &ParagraphSnapshot::hash),
      json::field("captured_at", &ParagraphSnapshot::captured_at),
      json::field("updated_at", &ParagraphSnapshot::updated_at),
      json::field("deleted", &ParagraphSnapshot::deleted),
      json::field("dirty", &ParagraphSnapshot::dirty));
}

// The card's paragraph_id column is not part of the record.
struct Flashcard {
  std::string id;
  std::optional<std::string> material_id;
  std::string prompt;
  std::string answer;
  // SM-2 starts a card at 2.5. The FSRS values below do not depend on it.
  double ease = 2.5;
  // In days: a stability of 10 means that recall is expected to have dropped to 90 % ten days
  // after the review. The default of 1.0 puts that point at one day.
  double stability = 1.0;
  // A higher value means a harder card, whose stability grows more slowly with each successful
  // review. The default lies near the middle of the scale.
  double difficulty = 5.0;
  // Counted in whole days, whereas last_reviewed_at is in milliseconds; an interval of 3
  // corresponds to 259,200,000 ms.
  std::int64_t interval_days = 0;
  std::int64_t repetitions = 0;
  std::int64_t due_at = 0;
  // Keep a card never reviewed absent instead of storing 0: zero is a valid time in 1970 and would
  // read as decades of elapsed time.
  std::optional<std::int64_t> last_reviewed_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const Flashcard*) {
  return json::record<Flashcard>(
      "Flashcard", "",
      json::field("id", &Flashcard::id),
      json::field("material_id", &Flashcard::material_id),
      json::field("prompt", &Flashcard::prompt),
      json::field("answer", &Flashcard::answer),
      json::field("ease", &Flashcard::ease, "Legacy SM-2 ease factor — retained for column compatibility."),
      json::field("stability", &Flashcard::stability, "FSRS stability: days until 90 % retrievability."),
      json::field("difficulty", &Flashcard::difficulty, "FSRS difficulty on a 1–10 scale."),
      json::field("interval_days", &Flashcard::interval_days),
      json::field("repetitions", &Flashcard::repetitions),
      json::field("due_at", &Flashcard::due_at),
      json::field("last_reviewed_at", &Flashcard::last_reviewed_at,
                  "Epoch ms of the previous review, or `None` for a card never reviewed.\n\n FSRS needs the *actual* "
                  "elapsed time to locate the card on its\n forgetting curve. Before FSRS-6 the scheduler substituted "
                  "the previously\n scheduled interval, which silently mis-scored every early or late review."),
      json::field("created_at", &Flashcard::created_at),
      json::field("updated_at", &Flashcard::updated_at),
      json::field("deleted", &Flashcard::deleted),
      json::field("dirty", &Flashcard::dirty));
}

// One review of one card, tied to it by flashcard_id. Reviews are rows of their own, so a card's
// history survives when the card's own scheduling values are overwritten.
struct Recall {
  std::string id;
  std::string flashcard_id;
  std::int64_t quality = 0;
  // The time of the review itself. It is kept apart from updated_at, which also moves on later
  // writes such as a tombstone.
  std::int64_t reviewed_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const Recall*) {
  return json::record<Recall>(
      "Recall", "",
      json::field("id", &Recall::id),
      json::field("flashcard_id", &Recall::flashcard_id),
      json::field("quality", &Recall::quality),
      json::field("reviewed_at", &Recall::reviewed_at),
      json::field("updated_at", &Recall::updated_at),
      json::field("deleted", &Recall::deleted),
      json::field("dirty", &Recall::dirty));
}

// Holds the assessment itself; results are kept in AssessmentMetric rows that refer to it by id,
// so one assessment can have several attempts.
struct Assessment {
  std::string id;
  std::optional<std::string> material_id;
  std::string kind;
  // JSON kept as text. It travels as a string, so {"a":1} arrives with its quotes escaped and the
  // receiver has to parse it a second time.
  std::string payload_json;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const Assessment*) {
  return json::record<Assessment>(
      "Assessment", "",
      json::field("id", &Assessment::id),
      json::field("material_id", &Assessment::material_id),
      json::field("kind", &Assessment::kind),
      json::field("payload_json", &Assessment::payload_json),
      json::field("created_at", &Assessment::created_at),
      json::field("updated_at", &Assessment::updated_at),
      json::field("deleted", &Assessment::deleted),
      json::field("dirty", &Assessment::dirty));
}

// The result of one attempt. Its assessment_id is required, unlike the optional material link of
// the assessment.
struct AssessmentMetric {
  std::string id;
  std::string assessment_id;
  // The default 0.0 looks the same as a real score of zero, so code that builds this record must
  // set it.
  double score = 0.0;
  // Both this and answers_json can be missing on older rows, so a reader must handle a score that
  // has no feedback or answers to show.
  std::optional<std::string> report_json;
  std::optional<std::string> answers_json;
  std::int64_t completed_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const AssessmentMetric*) {
  return json::record<AssessmentMetric>(
      "AssessmentMetric", "",
      json::field("id", &AssessmentMetric::id),
      json::field("assessment_id", &AssessmentMetric::assessment_id),
      json::field("score", &AssessmentMetric::score),
      json::field("report_json", &AssessmentMetric::report_json,
                  "Serialized `GradingReport` (per-question feedback) captured at grade\n time so the user can review a "
                  "past attempt. `None` for legacy rows."),
      json::field("answers_json", &AssessmentMetric::answers_json,
                  "Serialized map of `question_id -> submitted answer` for review. `None`\n for legacy rows."),
      json::field("completed_at", &AssessmentMetric::completed_at),
      json::field("updated_at", &AssessmentMetric::updated_at),
      json::field("deleted", &AssessmentMetric::deleted),
      json::field("dirty", &AssessmentMetric::dirty));
}

// The id is formed from the window, not drawn at random, so computing the same window again
// addresses the same row. A daily reflection whose range_start is 86400000 has the id
// "daily-86400000".
struct LearnerReflectionRow {
  std::string id;
  std::string period;
  std::int64_t range_start = 0;
  std::int64_t range_end = 0;
  std::string status_sig;
  // The narrative and the metrics are two separate JSON texts, each parsed on its own by the
  // reader.
  std::string payload_json;
  std::string metrics_json;
  // When the content was computed, which can differ from created_at, when the row was made.
  std::int64_t computed_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const LearnerReflectionRow*) {
  return json::record<LearnerReflectionRow>(
      "LearnerReflectionRow",
      "A period (daily/weekly/monthly) learning reflection. `id` is\n `period-range_start`, so there is exactly one "
      "reflection per window. The\n narrative + metrics are computed by the backend `learner_reflect_agent` and\n "
      "cached locally; it syncs cross-device via the standard delta engine.",
      json::field("id", &LearnerReflectionRow::id),
      json::field("period", &LearnerReflectionRow::period),
      json::field("range_start", &LearnerReflectionRow::range_start),
      json::field("range_end", &LearnerReflectionRow::range_end),
      json::field("status_sig", &LearnerReflectionRow::status_sig),
      json::field("payload_json", &LearnerReflectionRow::payload_json),
      json::field("metrics_json", &LearnerReflectionRow::metrics_json),
      json::field("computed_at", &LearnerReflectionRow::computed_at),
      json::field("created_at", &LearnerReflectionRow::created_at),
      json::field("updated_at", &LearnerReflectionRow::updated_at),
      json::field("deleted", &LearnerReflectionRow::deleted),
      json::field("dirty", &LearnerReflectionRow::dirty));
}

// There is no parent member, which is what keeps folders flat. Notes point to their folder; the
// folder holds no list of them.
struct NoteFolder {
  std::string id;
  // Looked up with ASCII letter case ignored: "Biology" and "biology" lead to one folder, while
  // "É" and "é" stay different names.
  std::string name;
  std::optional<std::string> summary;
  std::optional<std::string> color;
  std::optional<std::string> topic_seed;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const NoteFolder*) {
  return json::record<NoteFolder>(
      "NoteFolder",
      "An agent-named semantic group for notes (M14). Flat — no nesting.\n `topic_seed` records the DKT topic that "
      "seeded the folder so grouping aligns\n with the knowledge model.",
      json::field("id", &NoteFolder::id),
      json::field("name", &NoteFolder::name),
      json::field("summary", &NoteFolder::summary),
      json::field("color", &NoteFolder::color),
      json::field("topic_seed", &NoteFolder::topic_seed),
      json::field("created_at", &NoteFolder::created_at),
      json::field("updated_at", &NoteFolder::updated_at),
      json::field("deleted", &NoteFolder::deleted),
      json::field("dirty", &NoteFolder::dirty));
}

// Only the captured text is required among the content fields. The links to folder, material and
// session are independent of each other, and each may be absent.
struct Note {
  std::string id;
  // Absent means unfiled. Deleting a folder clears this on its live notes instead of deleting
  // them.
  std::optional<std::string> folder_id;
  std::optional<std::string> material_id;
  std::optional<std::string> session_id;
  std::optional<std::int64_t> page;
  std::optional<std::string> source_uri;
  std::string source_text;
  // Title and body are absent on a fresh highlight; update_note fills both.
  std::optional<std::string> title;
  std::optional<std::string> body_md;
  // An empty list is written as "[]", not as an empty string, which would not parse as JSON. The
  // same holds for concept_ids_json.
  std::string tags_json = "[]";
  std::string concept_ids_json = "[]";
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const Note*) {
  return json::record<Note>(
      "Note",
      "A captured highlight plus its enrichment (M14). `source_text` is the raw\n selection; `body_md` is "
      "user-editable and seeded from the agent summary.\n `tags_json` and `concept_ids_json` hold serialized "
      "`Vec<String>`.",
      json::field("id", &Note::id),
      json::field("folder_id", &Note::folder_id),
      json::field("material_id", &Note::material_id),
      json::field("session_id", &Note::session_id),
      json::field("page", &Note::page),
      json::field("source_uri", &Note::source_uri),
      json::field("source_text", &Note::source_text),
      json::field("title", &Note::title),
      json::field("body_md", &Note::body_md),
      json::field("tags_json", &Note::tags_json),
      json::field("concept_ids_json", &Note::concept_ids_json),
      json::field("created_at", &Note::created_at),
      json::field("updated_at", &Note::updated_at),
      json::field("deleted", &Note::deleted),
      json::field("dirty", &Note::dirty));
}

// The single row 'local' of fsrs_params; the weights travel as a list, not as JSON text.
struct FsrsParamsRow {
  // Either empty or the complete set of 21. Test for empty before indexing, and use the FSRS-6
  // defaults in that case.
  std::vector<double> weights;
  // A higher target brings cards back sooner: at 0.9 a card comes due when its expected recall has
  // fallen to 90 %, which is after as many days as its stability.
  double desired_retention = 0.9;
  // Absent until a fit exists, so this tells personal weights from defaults. updated_at cannot do
  // that, as it is always present.
  std::optional<std::int64_t> fitted_at;
  std::int64_t review_count = 0;
  std::optional<double> log_loss;
  std::optional<double> rmse;
  std::int64_t updated_at = 0;
};

// This record has no id, deleted or dirty entry: it describes one fixed row that is not tombstoned
// through it.
constexpr auto record_spec(const FsrsParamsRow*) {
  return json::record<FsrsParamsRow>(
      "FsrsParamsRow",
      "Personalised FSRS-6 parameters (singleton row, id `local`).\n\n `weights` is empty until the backend optimiser "
      "has fitted this learner's own\n review log; the scheduler then falls back to the FSRS-6 defaults. "
      "`fitted_at`\n is the honest provenance flag — the UI must not present default parameters\n as a personal "
      "measurement.",
      json::field("weights", &FsrsParamsRow::weights, "The 21 FSRS-6 weights. Empty ⇒ not yet fitted."),
      json::field("desired_retention", &FsrsParamsRow::desired_retention,
                  "Target recall probability at the moment a card comes due (0.70–0.97)."),
      json::field("fitted_at", &FsrsParamsRow::fitted_at),
      json::field("review_count", &FsrsParamsRow::review_count, "Number of reviews the fit was computed over."),
      json::field("log_loss", &FsrsParamsRow::log_loss,
                  "Held-out log loss of the fit; lower is better. `None` before first fit."),
      json::field("rmse", &FsrsParamsRow::rmse),
      json::field("updated_at", &FsrsParamsRow::updated_at));
}

// Filled in two steps: state, action and propensity are known at the decision, while the reward
// fields stay absent until the outcome is known.
struct PolicyTransition {
  std::string id;
  std::int64_t decided_at = 0;
  std::string state_json;
  std::string action;
  double retention = 0.9;
  // Off-policy evaluation divides by this, so it must be above 0. An action taken with probability
  // 0.25 weighs four times as much as one that was certain, which is the default of 1.0.
  double propensity = 1.0;
  bool explored = false;
  std::string policy_version;
  // Absent means not yet known. A reward of 0 is a real outcome and must not be used for a pending
  // one.
  std::optional<double> reward;
  std::optional<std::int64_t> reward_at;
  std::optional<std::string> outcome_json;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool deleted = false;
  bool dirty = false;
};

constexpr auto record_spec(const PolicyTransition*) {
  return json::record<PolicyTransition>(
      "PolicyTransition",
      "One logged next-action decision, with the propensity needed for off-policy\n evaluation and a reward that is "
      "filled in after the outcome window closes.",
      json::field("id", &PolicyTransition::id),
      json::field("decided_at", &PolicyTransition::decided_at),
      json::field("state_json", &PolicyTransition::state_json,
                  "Serialized learner-state vector the policy actually observed."),
      json::field("action", &PolicyTransition::action),
      json::field("retention", &PolicyTransition::retention,
                  "Retention target the policy asked the scheduler for (continuous action)."),
      json::field("propensity", &PolicyTransition::propensity, "P(action | state) under the behaviour policy."),
      json::field("explored", &PolicyTransition::explored),
      json::field("policy_version", &PolicyTransition::policy_version),
      json::field("reward", &PolicyTransition::reward),
      json::field("reward_at", &PolicyTransition::reward_at),
      json::field("outcome_json", &PolicyTransition::outcome_json),
      json::field("created_at", &PolicyTransition::created_at),
      json::field("updated_at", &PolicyTransition::updated_at),
      json::field("deleted", &PolicyTransition::deleted),
      json::field("dirty", &PolicyTransition::dirty));
}

// A row of the device-local ai_request_queue as the queue worker reads it.
struct AiQueueRow {
  // The key is request_id, and there is no deleted or dirty member, so soft_delete, which matches
  // on id, does not fit this table.
  std::string request_id;
  std::string kind;
  std::string payload_json;
  std::string status;
  // Starts at 0 and sits beside last_attempt_at, which is absent for a request that has not been
  // tried.
  std::int64_t retries = 0;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_attempt_at;
  std::optional<std::string> error;
};

// The payload is passed on as text, like the other JSON columns, so its inner structure is not
// checked by this spec.
constexpr auto record_spec(const AiQueueRow*) {
  return json::record<AiQueueRow>(
      "AiQueueRow", "",
      json::field("request_id", &AiQueueRow::request_id),
      json::field("kind", &AiQueueRow::kind),
      json::field("payload_json", &AiQueueRow::payload_json),
      json::field("status", &AiQueueRow::status),
      json::field("retries", &AiQueueRow::retries),
      json::field("created_at", &AiQueueRow::created_at),
      json::field("last_attempt_at", &AiQueueRow::last_attempt_at),
      json::field("error", &AiQueueRow::error));
}

}  // namespace tess::database
