/*
 * Builds what the typed calls in the header pass to the client: account bodies, usage and sync
 * paths, and the list of synced tables. The path builders join text without escaping it, which is
 * why the dates of a usage range must pass the calendar check first. For sync, the store's table
 * list is joined once with the column lists written out here, and lookups by name return pointers
 * into that single shared list.
 */
#include "cloud/api/endpoints.hpp"

#include "database/tables.hpp"
#include "text/unicode.hpp"

namespace tess::cloud::api {

// The name stays nullopt here even when the credentials carry one.
AuthBody login_body(const Credentials& creds) { return {creds.email, creds.password, std::nullopt}; }

AuthBody register_body(const Credentials& creds) {
  AuthBody body{creds.email, creds.password, std::nullopt};
  if (creds.name) {
    auto trimmed = text::trim(*creds.name);
    // A name of blanks only is treated like no name and leaves body.name as nullopt, while " Ann "
    // becomes "Ann".
    if (!trimmed.empty()) body.name = std::string(trimmed);
  }
  return body;
}

// to_string yields only digits and perhaps a minus sign, so the value needs no escaping. The range
// of days is not checked here.
std::string usage_days_path(std::int64_t days) { return "/v1/me/usage?days=" + std::to_string(days); }

bool is_calendar_date(std::string_view s) {
  // The size test must come first: it keeps the fixed indexes here and the digit reads below
  // inside the view.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // Builds the number from left to right, so "2024" goes through 2, 20, 202 and 2024. On a
  // non-digit it returns false and leaves `out` half built, so the values count only after a true
  // result. Signs and spaces are refused as well.
  auto digits = [&](std::size_t from, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return false;
  // Must run before kDays is indexed: month 0 would read before the array and month 13 past its
  // end.
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Gives 29 for 2024-02, so the 29th passes, and 28 for 2023-02, so it fails.
  const int max = m == 2 && leap ? 29 : kDays[m - 1];
  return d <= max;
}

// When both dates are malformed the error names the start. The two are not compared, so their
// order is up to the caller.
Result<std::string> usage_range_path(std::string_view start, std::string_view end) {
  if (!is_calendar_date(start)) return invalid_input("start must be a YYYY-MM-DD date");
  if (!is_calendar_date(end)) return invalid_input("end must be a YYYY-MM-DD date");
  return "/v1/me/usage?start=" + std::string(start) + "&end=" + std::string(end);
}

// The table name goes into the path unchanged, so the caller must pass one that needs no escaping.
std::string sync_pull_path(std::string_view table, std::int64_t cursor) {
  return "/v1/sync/pull/" + std::string(table) + "?since=" + std::to_string(cursor) +
         "&limit=" + std::to_string(kPullPageSize);
}

namespace {

// The columns of a synced table that travel, in order (never `dirty`).
std::vector<std::string_view> travelling_columns(database::Table table) {
  // The views point at string literals, which live as long as the program, so the lists can be
  // copied and kept. Every list begins with id and ends with updated_at and deleted.
  switch (table) {
    case database::Table::Sessions:
      return {"id", "started_at", "ended_at", "app", "title", "updated_at", "deleted"};
    case database::Table::Materials:
      return {"id", "kind", "title", "source_uri", "content_hash", "source", "created_at", "updated_at", "deleted"};
    case database::Table::ParagraphSnapshots:
      return {"id", "session_id", "material_id", "page", "text", "hash", "captured_at", "updated_at", "deleted"};
    case database::Table::Flashcards:
      return {"id",          "material_id", "prompt",           "answer",
              "ease",        "stability",   "difficulty",       "interval_days",
              "repetitions", "due_at",      "last_reviewed_at", "created_at",
              "updated_at",  "deleted"};
    case database::Table::Recalls:
      return {"id", "flashcard_id", "quality", "reviewed_at", "updated_at", "deleted"};
    case database::Table::Assessments:
      return {"id", "material_id", "kind", "payload_json", "created_at", "updated_at", "deleted"};
    case database::Table::AssessmentMetrics:
      return {"id", "assessment_id", "score", "report_json", "answers_json", "completed_at", "updated_at", "deleted"};
    case database::Table::Recommendations:
      return {"id", "kind", "payload_json", "created_at", "dismissed", "updated_at", "deleted"};
    case database::Table::KwlCharts:
      return {"id", "material_id", "status_sig", "payload_json", "computed_at", "created_at", "updated_at", "deleted"};
    case database::Table::MaterialDocuments:
      return {"id",         "material_id",   "title",       "doc_type",   "outline_json", "markdown",
              "source_sig", "segment_count", "computed_at", "created_at", "updated_at",   "deleted"};
    case database::Table::LearnerReflections:
      return {"id",           "period",      "range_start", "range_end",  "status_sig", "payload_json",
              "metrics_json", "computed_at", "created_at",  "updated_at", "deleted"};
    case database::Table::NoteFolders:
      return {"id", "name", "summary", "color", "topic_seed", "created_at", "updated_at", "deleted"};
    case database::Table::Notes:
      return {"id",    "folder_id", "material_id", "session_id",       "page",       "source_uri", "source_text",
              "title", "body_md",   "tags_json",   "concept_ids_json", "created_at", "updated_at", "deleted"};
    case database::Table::ConceptLinks:
      return {"id",     "from_concept", "to_concept", "relation", "weight",
              "source", "created_at",   "updated_at", "deleted"};
    case database::Table::CardExposure:
      return {"id",          "flashcard_id", "material_id",    "paragraph_id", "session_id", "dwell_ms", "reread_count",
              "session_pos", "source_chars", "capture_source", "created_at",   "updated_at", "deleted"};
    case database::Table::PolicyTransitions:
      return {"id",           "decided_at", "state_json",     "action", "retention",
              "propensity",   "explored",   "policy_version", "reward", "reward_at",
              "outcome_json", "created_at", "updated_at",     "deleted"};
    case database::Table::FsrsParams:
      return {"id",       "weights_json", "desired_retention", "fitted_at", "review_count",
              "log_loss", "rmse",         "updated_at",        "deleted"};
    // A table without a case gets no columns and no error, so a table added to the store's synced
    // list needs its own case above.
    default:
      return {};
  }
}

}  // namespace

// The list is built on the first call; the language makes concurrent first callers wait for it,
// and later calls return the same object.
const std::vector<SyncedTable>& synced_tables() {
  // The tables and their order are the store's; only the travelling columns are said here.
  static const std::vector<SyncedTable> tables = [] {
    std::vector<SyncedTable> out;
    // SyncedTable::name is only a view, so the text behind table_name must outlive this static
    // list.
    for (const database::Table t : database::kSyncedTables)
      out.push_back({database::table_name(t), travelling_columns(t)});
    return out;
  }();
  return tables;
}

// Exact, case-sensitive match. The pointer stays valid after the call because the list is static
// and const; an unknown name gives nullptr, which the caller must check.
const SyncedTable* find_synced_table(std::string_view name) {
  for (const auto& t : synced_tables())
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace tess::cloud::api
