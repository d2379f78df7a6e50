/*
 * Turns flashcard, recall and assessment requests into SQL, and keeps the one parameter row that
 * scheduling depends on. A recall takes its parameters from `fsrs_params::load`, passes the card's
 * stored memory state through `review`, and writes the result back to the card beside a new recall
 * row. `set_desired_retention` and `apply_fit` each write their own part of the shared 'local'
 * row, which `load` then reads for both `record_recall` and `retrievability`. Inputs are checked
 * before a write starts, while checks that a named row is live run inside the write's transaction.
 * Each list has one SQL text, used by both its record form and its written form.
 */
#include "database/review_store.hpp"

#include <cmath>

#include "database/local_stamp.hpp"
#include "database/references.hpp"
#include "text/unicode.hpp"
#include "text/uuid.hpp"

namespace tess::database {

namespace {

// Built on the first call and kept for the life of the program; C++ makes that first
// initialisation safe across threads. The list reads and the read in `record_recall` share it, so
// they select the same columns for `read_record<Flashcard>`.
const std::string& flashcard_columns() {
  static const std::string cols = select_list<Flashcard>();
  return cols;
}

// Folds "absent" and "only whitespace" into one value: "  " becomes none and " a " becomes "a".
// The result is an owned string, so it does not depend on the argument staying alive.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Flashcards and recalls

Result<std::vector<Flashcard>> FlashcardsRepo::create(const Database& db, std::span<const NewFlashcard> cards,
                                                      const config::Clock& clock) {
  // The whole batch is checked before a transaction is opened, so one blank card at any position
  // refuses all of them without touching the database. An empty batch passes this loop and is
  // answered just below, also without a transaction.
  for (const auto& c : cards)
    if (text::is_blank(c.prompt) || text::is_blank(c.answer)) return invalid_input("prompt and answer are required");
  if (cards.empty()) return std::vector<Flashcard>{};
  return db.transaction([&](Connection& conn) -> Result<std::vector<Flashcard>> {
    std::vector<Flashcard> out;
    out.reserve(cards.size());
    for (const auto& c : cards) {
      // Checked per card on the writing connection. If the third card names a missing material,
      // the failure returned here also takes back the two cards already inserted.
      if (auto known = require_live(conn, Table::Materials, c.material_id); !known) return fail(std::move(known.error()));
      Flashcard card;
      card.id = text::new_uuid_v4();
      card.material_id = c.material_id;
      card.prompt = c.prompt;
      card.answer = c.answer;
      card.ease = database::kNewCardEase;
      card.stability = database::kNewCardStability;
      card.difficulty = database::kNewCardDifficulty;
      // Read once per card, so cards of one batch may carry slightly different times. Within a
      // card, `due_at` equals its creation time, which is what makes it match `due_at <= now`
      // straight away.
      const std::int64_t now = clock.now_ms();
      card.due_at = card.created_at = card.updated_at = now;
      card.dirty = true;
      // The two literal zeros are `interval_days` and `repetitions`, and the last three bindings
      // of `now` fill `due_at`, `created_at` and `updated_at`. Columns not named here, `dirty` and
      // `deleted` among them, take their table defaults.
      auto n = conn.execute(
          "INSERT INTO flashcards (id, material_id, prompt, answer, ease, stability, difficulty, interval_days, "
          "repetitions, due_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?)",
          card.id, card.material_id, card.prompt, card.answer, card.ease, card.stability, card.difficulty, now, now,
          now);
      if (!n) return fail(std::move(n.error()));
      out.push_back(std::move(card));
    }
    return out;
  });
}

namespace {

// Binds the current time first and the limit second; callers must pass them in that order. The
// bound is inclusive: with now = 1000, a card due at 1000 is listed and one due at 1001 is not.
// Cards with an equal `due_at` have no fixed order between them.
const std::string& due_cards_sql() {
  static const std::string sql = "SELECT " + flashcard_columns() +
                                 " FROM flashcards WHERE deleted = 0 AND due_at <= ? ORDER BY due_at ASC LIMIT ?";
  return sql;
}
// The only parameter is the limit, as in the three statements that follow. It is bound as the
// caller gives it, and SQLite reads a negative LIMIT as no limit, so the range must be settled
// before the call.
const std::string& all_cards_sql() {
  static const std::string sql =
      "SELECT " + flashcard_columns() + " FROM flashcards WHERE deleted = 0 ORDER BY created_at DESC LIMIT ?";
  return sql;
}
const std::string& recent_recalls_sql() {
  static const std::string sql =
      "SELECT " + select_list<Recall>() + " FROM recalls WHERE deleted = 0 ORDER BY reviewed_at DESC LIMIT ?";
  return sql;
}
const std::string& assessments_sql() {
  static const std::string sql =
      "SELECT " + select_list<Assessment>() + " FROM assessments WHERE deleted = 0 ORDER BY created_at DESC LIMIT ?";
  return sql;
}
const std::string& metrics_sql() {
  static const std::string sql = "SELECT " + select_list<AssessmentMetric>() +
                                 " FROM assessment_metrics WHERE deleted = 0 ORDER BY completed_at DESC LIMIT ?";
  return sql;
}

}  // namespace

Result<std::vector<Flashcard>> FlashcardsRepo::due(const Database& db, std::int64_t limit, const config::Clock& clock) {
  return db.query_all(due_cards_sql(), read_record<Flashcard>, clock.now_ms(), limit);
}

Result<json::WrittenList<Flashcard>> FlashcardsRepo::due_written(const Database& db, std::int64_t limit,
                                                                 const config::Clock& clock) {
  return db.query_written<Flashcard>(due_cards_sql(), clock.now_ms(), limit);
}

Result<std::vector<Flashcard>> FlashcardsRepo::all(const Database& db, std::int64_t limit) {
  return db.query_all(all_cards_sql(), read_record<Flashcard>, limit);
}

Result<json::WrittenList<Flashcard>> FlashcardsRepo::all_written(const Database& db, std::int64_t limit) {
  return db.query_written<Flashcard>(all_cards_sql(), limit);
}

// The parameters and the rating are settled before the transaction begins, so a refused rating
// never reaches the card. A fit stored after this load counts from the next review on.
Result<Recall> FlashcardsRepo::record_recall(const Database& db, std::string_view flashcard_id, std::int64_t rating,
                                             const config::Clock& clock) {
  auto params = fsrs_params::load(db);
  if (!params) return fail(std::move(params.error()));
  auto g = database::rating_from(rating);
  if (!g) return fail(std::move(g.error()));
  // Read, update and log on one connection inside one immediate transaction: no other writer
  // lands between the read and the update, and a failed insert takes the card update back.
  return db.transaction([&](Connection& conn) -> Result<Recall> {
    auto card = conn.query_row("SELECT " + flashcard_columns() + " FROM flashcards WHERE id = ?",
                               read_record<Flashcard>, flashcard_id);
    if (!card) return fail(std::move(card.error()));
    const std::int64_t now = clock.now_ms();
    // These four fields are all the card contributes to the schedule. `ease` is neither passed in
    // nor changed by the update below.
    const database::MemoryState state{card->stability, card->difficulty, card->repetitions, card->last_reviewed_at};
    const database::ReviewUpdate u = database::review(*params, state, *g, now);
    // Placeholders are numbered because `local_stamp(7)` contributes SQL tied to parameter 7,
    // which is `now`; the card id is therefore ?8. A column added ahead of the stamp means
    // renumbering both and moving the arguments to match.
    auto n = conn.execute(
        "UPDATE flashcards SET stability = ?1, difficulty = ?2, interval_days = ?3, repetitions = ?4, due_at = ?5, "
        "last_reviewed_at = ?6, " + local_stamp(7) + ", dirty = 1 WHERE id = ?8",
        u.stability, u.difficulty, u.interval_days, u.repetitions, u.due_at, u.last_reviewed_at, now, flashcard_id);
    if (!n) return fail(std::move(n.error()));
    Recall recall;
    recall.id = text::new_uuid_v4();
    recall.flashcard_id = std::string(flashcard_id);
    // The log keeps the rating as the caller gave it, not the converted value that `review` worked
    // with.
    recall.quality = rating;
    // The clock is read again here, so the recall's times can be slightly later than the `now`
    // used for the schedule.
    recall.reviewed_at = recall.updated_at = clock.now_ms();
    recall.dirty = true;
    auto ins =
        conn.execute("INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES (?, ?, ?, ?, ?)",
                     recall.id, recall.flashcard_id, recall.quality, recall.reviewed_at, recall.updated_at);
    if (!ins) return fail(std::move(ins.error()));
    return recall;
  });
}

Result<std::vector<Recall>> RecallsRepo::recent(const Database& db, std::int64_t limit) {
  return db.query_all(recent_recalls_sql(), read_record<Recall>, limit);
}

Result<json::WrittenList<Recall>> RecallsRepo::recent_written(const Database& db, std::int64_t limit) {
  return db.query_written<Recall>(recent_recalls_sql(), limit);
}

// ---------------------------------------------------------------------------------------------
// FSRS-6 parameters

namespace fsrs_params {

namespace {
// Fields are read by position, so their order here must match the SELECT in `read_row` column for
// column. The weights arrive as JSON text and go through a local string before they become a list.
Result<FsrsParamsRow> read_params_row(const Row& r) {
  FsrsParamsRow row;
  std::string weights_json;
  if (auto s = r.read(weights_json, row.desired_retention, row.fitted_at, row.review_count, row.log_loss, row.rmse,
                      row.updated_at);
      !s)
    return fail(std::move(s.error()));
  row.weights = database::weights_from_json(weights_json);
  return row;
}
}  // namespace

Result<std::optional<FsrsParamsRow>> read_row(const Database& db) {
  return db.query_optional(
      "SELECT weights_json, desired_retention, fitted_at, review_count, log_loss, rmse, updated_at FROM fsrs_params "
      "WHERE id = 'local' AND deleted = 0",
      read_params_row);
}

// Two layers are unpacked: the outer result tells whether the query worked, the inner optional
// whether a live row exists. Only the missing row turns into defaults; a failed query stays a
// failure.
Result<FsrsParamsRow> get(const Database& db) {
  auto row = read_row(db);
  if (!row) return fail(std::move(row.error()));
  return row->value_or(FsrsParamsRow{});
}

// `fitted_at` goes along with the weights because a row can exist before any fit:
// `set_desired_retention` may have created it with an empty weight list.
Result<database::FsrsParams> load(const Database& db) {
  auto row = read_row(db);
  if (!row) return fail(std::move(row.error()));
  if (!*row) return database::FsrsParams{};
  return database::params_from_row((*row)->fitted_at, (*row)->weights, (*row)->desired_retention);
}

namespace {
// After an upsert the row is live; should a sync pass remove it in between, the caller learns.
Result<FsrsParamsRow> read_back(const Database& db) {
  auto row = read_row(db);
  if (!row) return fail(std::move(row.error()));
  // `get` and `load` take a missing row as defaults, but here it would hide a lost write, so it is
  // an error.
  if (!*row) return fail(AppError::internal("fsrs parameter row vanished after the write"));
  return std::move(**row);
}
}  // namespace

Result<FsrsParamsRow> set_desired_retention(const Database& db, double retention, const config::Clock& clock) {
  // The held value is what gets stored, so a request for 0.99 is saved, and answered, as 0.97.
  auto r = database::checked_retention(retention);
  if (!r) return fail(std::move(r.error()));
  const std::int64_t now = clock.now_ms();
  // A first write creates the row with '[]' as weights and no fit time. On conflict the weights
  // and fit figures are not named, so they stay as they are. Setting `deleted = 0` brings a
  // tombstoned row back, together with the weights it still holds.
  auto n = db.execute(
      "INSERT INTO fsrs_params (id, weights_json, desired_retention, updated_at, dirty) VALUES ('local', '[]', ?, ?, "
      "1) "
      "ON CONFLICT(id) DO UPDATE SET desired_retention = excluded.desired_retention, " +
          local_stamp_on_conflict("fsrs_params") + ", dirty = 1, deleted = 0",
      *r, now);
  if (!n) return fail(std::move(n.error()));
  return read_back(db);
}

Result<FsrsParamsRow> apply_fit(const Database& db, std::span<const double> weights, std::int64_t review_count,
                                std::optional<double> log_loss, std::optional<double> rmse, const config::Clock& clock) {
  if (auto s = database::check_fit_weights(weights); !s) return fail(std::move(s.error()));
  const std::int64_t now = clock.now_ms();
  // The 0.9 applies only when the row is new; on conflict `desired_retention` is not named and
  // keeps its value. `now` is bound twice, for `fitted_at` and for `updated_at`. A `log_loss` or
  // `rmse` of none replaces the earlier figure, so numbers from an old fit never sit beside new
  // weights.
  auto n = db.execute(
      "INSERT INTO fsrs_params (id, weights_json, desired_retention, fitted_at, review_count, log_loss, rmse, "
      "updated_at, dirty) VALUES ('local', ?, 0.9, ?, ?, ?, ?, ?, 1) "
      "ON CONFLICT(id) DO UPDATE SET weights_json = excluded.weights_json, fitted_at = excluded.fitted_at, "
      "review_count = excluded.review_count, log_loss = excluded.log_loss, rmse = excluded.rmse, " +
          local_stamp_on_conflict("fsrs_params") + ", deleted = 0, dirty = 1",
      database::weights_to_json(weights), now, review_count, log_loss, rmse, now);
  if (!n) return fail(std::move(n.error()));
  return read_back(db);
}

Result<std::vector<std::pair<std::string, double>>> retrievability(const Database& db, const config::Clock& clock) {
  auto params = load(db);
  if (!params) return fail(std::move(params.error()));
  // Index 20 is the last of the 21 weights. The curve is built once and used for each row, and a
  // single `now` measures all cards at the same moment.
  const database::ForgettingCurve curve(params->weights[20]);
  const std::int64_t now = clock.now_ms();
  // Cards never reviewed are left out: they have no time to measure from, and `last` below is a
  // plain integer with no place for NULL. Callers must expect such cards to be absent from the
  // result.
  return db.query_all(
      "SELECT id, stability, last_reviewed_at FROM flashcards WHERE deleted = 0 AND last_reviewed_at IS NOT NULL",
      [&](const Row& r) -> Result<std::pair<std::string, double>> {
        std::string id;
        double stability = 0;
        std::int64_t last = 0;
        if (auto s = r.read(id, stability, last); !s) return fail(std::move(s.error()));
        return std::pair{std::move(id), curve.retrievability_at(stability, last, now)};
      });
}

}  // namespace fsrs_params

// ---------------------------------------------------------------------------------------------
// Assessments

Result<Assessment> AssessmentsRepo::save(const Database& db, std::optional<std::string> material_id,
                                         std::string_view kind, std::string payload_json, const config::Clock& clock) {
  const auto k = text::trim(kind);
  if (k.empty()) return invalid_input("kind must not be empty");
  Assessment a;
  a.id = text::new_uuid_v4();
  // A blank id has to become none here, since `require_live` lets both pass and an empty text
  // would otherwise be stored as the material. `payload_json` is stored as given, without trimming
  // or parsing.
  a.material_id = trimmed_or_none(material_id);
  a.kind = std::string(k);
  a.payload_json = std::move(payload_json);
  a.created_at = a.updated_at = clock.now_ms();
  a.dirty = true;
  return db.transaction([&](Connection& conn) -> Result<Assessment> {
    if (auto known = require_live(conn, Table::Materials, a.material_id); !known) return fail(std::move(known.error()));
    auto n = conn.execute(
        "INSERT INTO assessments (id, material_id, kind, payload_json, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
        a.id, a.material_id, a.kind, a.payload_json, a.created_at, a.updated_at);
    if (!n) return fail(std::move(n.error()));
    return a;
  });
}

Result<AssessmentMetric> AssessmentsRepo::record_metric(const Database& db, std::string_view assessment_id,
                                                        double score, std::optional<std::string> report_json,
                                                        std::optional<std::string> answers_json, const config::Clock& clock) {
  // The trimmed id is used for both the lookup and the stored row, so " a1 " is recorded under
  // "a1".
  const auto id = text::trim(assessment_id);
  if (id.empty()) return invalid_input("assessment_id must not be empty");
  AssessmentMetric m;
  m.assessment_id = std::string(id);
  m.report_json = trimmed_or_none(report_json);
  m.answers_json = trimmed_or_none(answers_json);
  // Out-of-range scores are pulled to the nearest end, not refused: 1.3 is stored as 1.0 and -0.2
  // as 0.0.
  m.score = database::clamp(score, 0.0, 1.0);
  m.id = text::new_uuid_v4();
  m.completed_at = m.updated_at = clock.now_ms();
  m.dirty = true;
  // The explicit `string_view` below picks the overload that always looks the row up. A plain
  // `std::string` converts equally well to the optional form, so the call would be ambiguous
  // without it.
  return db.transaction([&](Connection& conn) -> Result<AssessmentMetric> {
    // The metric belongs to a live assessment: an unknown or deleted one is not found.
    if (auto known = require_live(conn, Table::Assessments, std::string_view(m.assessment_id)); !known)
      return fail(std::move(known.error()));
    auto n = conn.execute(
        "INSERT INTO assessment_metrics (id, assessment_id, score, report_json, answers_json, completed_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        m.id, m.assessment_id, m.score, m.report_json, m.answers_json, m.completed_at, m.updated_at);
    if (!n) return fail(std::move(n.error()));
    return m;
  });
}

// Runs the same statement as `list_written`, so a change to the filter or order in
// `assessments_sql` reaches both; the two metric lists share `metrics_sql` in the same way.
Result<std::vector<Assessment>> AssessmentsRepo::list(const Database& db, std::int64_t limit) {
  return db.query_all(assessments_sql(), read_record<Assessment>, limit);
}

Result<std::vector<AssessmentMetric>> AssessmentsRepo::metrics(const Database& db, std::int64_t limit) {
  return db.query_all(metrics_sql(), read_record<AssessmentMetric>, limit);
}

Result<json::WrittenList<Assessment>> AssessmentsRepo::list_written(const Database& db, std::int64_t limit) {
  return db.query_written<Assessment>(assessments_sql(), limit);
}

Result<json::WrittenList<AssessmentMetric>> AssessmentsRepo::metrics_written(const Database& db, std::int64_t limit) {
  return db.query_written<AssessmentMetric>(metrics_sql(), limit);
}

}  // namespace tess::database
