// A store written by the schema of an earlier build (migrations 1 to 13, 14, 17 or 18), with rows
// in every table, opened by this build: the new migrations run in place, and the backlog (the
// learner's answers pruned as before), the streak and every list of the main window answer
// exactly what they answered before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "database/database.hpp"
#include "database/learning_records.hpp"
#include "database/learning_store.hpp"
#include "database/migrate.hpp"
#include "database/content_records.hpp"
#include "database/records.hpp"
#include "json/codec.hpp"
#include "platform/opener/opener.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "todays_queries.hpp"

namespace tess::database::migrate_test {
namespace {

constexpr std::int64_t kDay = config::kMsPerDay;
// Every time of the rows below counts from here: days 20,500 to 20,510 (March 2026).
constexpr std::int64_t kT = 20'500 * kDay;

// Distinct sort keys everywhere, so that every list has one order.
const std::string kRows = [] {
  auto t = [](double days) { return std::to_string(kT + static_cast<std::int64_t>(days * kDay)); };
  const std::string long_text = "'" + std::string(260, 'w') + " żółw'";  // 265 characters
  return "INSERT INTO sessions (id, started_at, ended_at, app, title, updated_at, deleted) VALUES "
         "('s1', " + t(0) + ", " + t(0.02) + ", 'firefox', 'One', 1, 0), "
         "('s2', " + t(1) + ", " + t(1.01) + ", 'okular', 'Two', 2, 0), "
         "('s3', " + t(2) + ", NULL, 'firefox', 'Open', 3, 0), "
         "('s4', " + t(4) + ", " + t(4.1) + ", 'firefox', 'Gone', 4, 1), "
         "('s5', " + t(6) + ", " + t(6.03) + ", NULL, NULL, 5, 0);"
         "INSERT INTO materials (id, kind, title, source_uri, content_hash, created_at, updated_at, deleted, source) "
         "VALUES ('m1', 'web', 'Twice read', 'https://a.example/', 'https://a.example', 1, " + t(3) + ", 0, 'system'), "
         "('m2', 'document', 'Carded', 'file:///b.pdf', 'file:///b.pdf', 2, " + t(3.1) + ", 0, 'system'), "
         "('m3', 'web', 'Deleted', NULL, NULL, 3, " + t(3.2) + ", 1, 'system'), "
         "('m4', 'book', NULL, NULL, 'manual:m4', 4, " + t(3.3) + ", 0, 'hardcopy'), "
         "('m5', 'web', 'Short', NULL, NULL, 5, " + t(3.4) + ", 0, 'system');"
         "INSERT INTO paragraph_snapshots (id, session_id, material_id, page, text, hash, captured_at, updated_at, "
         "deleted) VALUES "
         "('p1', 's1', 'm1', NULL, " + long_text + ", 'h1', " + t(0.01) + ", 1, 0), "
         "('p2', 's2', 'm1', 1, " + long_text + ", 'h2', " + t(1.005) + ", 1, 0), "
         "('p3', 's2', 'm1', 2, 'tombstoned', 'h3', " + t(1.006) + ", 1, 1), "
         "('p4', 's1', 'm2', NULL, " + long_text + ", 'h4', " + t(0.015) + ", 1, 0), "
         "('p5', 's1', 'm2', NULL, " + long_text + ", 'h5', " + t(0.016) + ", 1, 0), "
         "('p6', 's3', 'm3', NULL, " + long_text + ", 'h6', " + t(2.01) + ", 1, 0), "
         "('p7', 's3', 'm3', NULL, " + long_text + ", 'h7', " + t(2.02) + ", 1, 0), "
         "('p8', 's3', 'm4', 3, " + long_text + ", 'h8', " + t(2.03) + ", 1, 0), "
         "('p9', 's4', 'm4', 4, " + long_text + ", 'h9', " + t(4.05) + ", 1, 0), "
         "('p10', 's5', 'm5', NULL, 'too short to count', 'h10', " + t(6.01) + ", 1, 0), "
         "('p11', 's5', NULL, NULL, " + long_text + ", 'h11', " + t(6.02) + ", 1, 0);"
         "INSERT INTO flashcards (id, material_id, prompt, answer, ease, interval_days, repetitions, due_at, "
         "created_at, updated_at, deleted, stability, difficulty, paragraph_id, last_reviewed_at) VALUES "
         "('c1', 'm2', 'What?', 'That.', 2.5, 3, 1, " + t(5) + ", " + t(0.5) + ", 1, 0, 3.26, 4.88, 'p4', " + t(2.5) + "), "
         "('c2', 'm2', 'Why?', 'So.', 2.5, 0, 0, " + t(0.6) + ", " + t(0.6) + ", 1, 0, 1.0, 5.0, NULL, NULL), "
         "('c3', 'm1', 'Gone?', 'Yes.', 2.5, 0, 0, " + t(0.7) + ", " + t(0.7) + ", 1, 1, 1.0, 5.0, NULL, NULL), "
         "('c4', NULL, 'Free?', 'Yes.', 2.5, 0, 0, " + t(0.8) + ", " + t(0.8) + ", 1, 0, 1.0, 5.0, NULL, NULL);"
         "INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at, deleted) VALUES "
         "('r1', 'c1', 3, " + t(2.5) + ", 1, 0), ('r2', 'c1', 1, " + t(7.5) + ", 1, 1), "
         "('r3', 'c2', 4, " + t(8.2) + ", 1, 0), ('r4', 'c4', 2, " + t(9.9) + ", 1, 0);"
         "INSERT INTO assessments (id, material_id, kind, payload_json, created_at, updated_at, deleted) VALUES "
         "('a1', 'm1', 'quiz', '{\"q\":1}', " + t(3) + ", 1, 0), ('a2', NULL, 'quiz', '{}', " + t(3.5) + ", 1, 0), "
         "('a3', 'm2', 'quiz', '{}', " + t(3.7) + ", 1, 1);"
         "INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at, deleted, report_json, "
         "answers_json) VALUES ('x1', 'a1', 0.5, " + t(3.1) + ", 1, 0, '{\"ok\":true}', NULL), "
         "('x2', 'a1', 1.0, " + t(3.2) + ", 1, 0, NULL, '{\"1\":\"b\"}'), ('x3', 'a2', 0.0, " + t(3.6) + ", 1, 1, NULL, NULL);"
         "INSERT INTO recommendations (id, kind, payload_json, created_at, dismissed, updated_at) VALUES "
         "('rec1', 'read', '{}', 10, 0, 1), ('rec2', 'read', '{}', 20, 1, 1), ('rec3', 'review', '{}', 30, 0, 1);"
         "INSERT INTO ai_request_queue (request_id, kind, payload_json, created_at) VALUES ('q1', 'flashcards', '{}', 1);"
         "INSERT INTO sync_state (table_name, pull_cursor, last_push_at) VALUES ('sessions', 5, 5);"
         "INSERT INTO kwl_charts (id, material_id, status_sig, payload_json, computed_at, created_at, updated_at) "
         "VALUES ('m1', 'm1', 's', '{}', 1, 1, 1);"
         "INSERT INTO app_meta (key, value) VALUES ('last_user', 'a@example.org');"
         "INSERT INTO note_folders (id, name, created_at, updated_at) VALUES ('f1', 'biology', 1, 1), "
         "('f2', 'Art', 2, 2);"
         "INSERT INTO notes (id, folder_id, material_id, source_text, title, created_at, updated_at, deleted) VALUES "
         "('n1', 'f1', 'm1', 'kept', 'One', 100, 1, 0), ('n2', NULL, NULL, 'loose', NULL, 200, 1, 0), "
         "('n3', 'f2', NULL, 'gone', NULL, 300, 1, 1);"
         "INSERT INTO concept_links (id, from_concept, to_concept, weight, created_at, updated_at, deleted) VALUES "
         "('l1', 'a', 'b', 0.5, 1, 1, 0), ('l2', 'b', 'c', 2.0, 1, 1, 0), ('l3', 'c', 'd', 9.0, 1, 1, 1);"
         "INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, "
         "metrics_json, computed_at, created_at, updated_at) VALUES ('daily-0', 'daily', 0, 1, 's', '{}', '{}', 1, "
         "1, 1);"
         "UPDATE fsrs_params SET weights_json = '[0.1]', fitted_at = 5, review_count = 300, updated_at = 5;"
         "INSERT INTO policy_transitions (id, decided_at, state_json, action, created_at, updated_at) "
         "VALUES ('d1', 1, '[]', 'review', 1, 1);"
         "INSERT INTO card_exposure (id, flashcard_id, material_id, created_at, updated_at) VALUES ('e1', 'c1', 'm2', "
         "1, 1);"
         "INSERT INTO material_documents (id, material_id, source_sig, computed_at, created_at, updated_at) "
         "VALUES ('m1', 'm1', 's', 1, 1, 1);"
         "INSERT INTO recall_backlog (material_id, defer_count, last_deferred_at, snooze_until, muted, created_at, "
         "updated_at) VALUES ('m4', 1, " + t(5) + ", " + t(6) + ", 0, 1, 1), ('m2', 2, 1, 1, 1, 1, 1), "
         "('m3', 1, 1, 1, 0, 1, 1), ('m9', 0, NULL, 0, 1, 1, 1);";
}();

// A main-window read as the page sends it, and the same rows as the earlier schema gave.
struct Read {
  const char* command;
  json::Json payload;
  std::string (*before)(Connection&);
};

template <class T>
std::string listed(Connection& c, const std::string& from_where_order, std::int64_t limit) {
  auto rows = c.query_all("SELECT " + select_list<T>() + " FROM " + from_where_order + " LIMIT ?1", read_record<T>,
                          limit);
  EXPECT_TRUE(rows.has_value()) << from_where_order;
  return rows ? json::write(*rows) : std::string();
}

class StoreMigration : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StoreMigration, EarlierStoreMigratesInPlaceAndAnswersAsBefore) {
  test_support::TempDir tmp;
  const auto file = tmp.path() / "tessarine.sqlite";
  config::ManualClock clock(kT + static_cast<std::int64_t>(10.5 * kDay));  // the day after the last review

  const std::vector<Read> reads = {
      {"db_get_recent_recalls", {{"limit", 5000}},
       [](Connection& c) { return listed<Recall>(c, "recalls WHERE deleted = 0 ORDER BY reviewed_at DESC", 5000); }},
      {"db_get_all_flashcards", {{"limit", 2000}},
       [](Connection& c) { return listed<Flashcard>(c, "flashcards WHERE deleted = 0 ORDER BY created_at DESC", 2000); }},
      {"db_get_due_flashcards", {{"limit", 200}},  // every card is long due by now
       [](Connection& c) { return listed<Flashcard>(c, "flashcards WHERE deleted = 0 ORDER BY due_at ASC", 200); }},
      {"db_get_materials", {{"limit", 1000}},
       [](Connection& c) { return listed<Material>(c, "materials WHERE deleted = 0 ORDER BY updated_at DESC", 1000); }},
      {"db_get_materials", {{"limit", nullptr}},
       [](Connection& c) { return listed<Material>(c, "materials WHERE deleted = 0 ORDER BY updated_at DESC", 200); }},
      {"db_get_assessments", {{"limit", 50}},
       [](Connection& c) { return listed<Assessment>(c, "assessments WHERE deleted = 0 ORDER BY created_at DESC", 50); }},
      {"db_get_assessment_metrics", {{"limit", 200}},
       [](Connection& c) {
         return listed<AssessmentMetric>(c, "assessment_metrics WHERE deleted = 0 ORDER BY completed_at DESC", 200);
       }},
      {"db_get_recent_sessions", {{"limit", 2000}},
       [](Connection& c) { return listed<Session>(c, "sessions WHERE deleted = 0 ORDER BY started_at DESC", 500); }},
      {"db_count_sessions", json::Json::object(),
       [](Connection& c) { return std::to_string(c.query_row("SELECT COUNT(*) FROM sessions WHERE deleted = 0",
                                                             column<std::int64_t>).value()); }},
      {"db_get_notes", {{"folderId", nullptr}, {"limit", 1000}},
       [](Connection& c) { return listed<Note>(c, "notes WHERE deleted = 0 ORDER BY created_at DESC", 1000); }},
      {"db_get_note_folders", json::Json::object(),
       [](Connection& c) {
         return listed<NoteFolder>(c, "note_folders WHERE deleted = 0 ORDER BY name COLLATE NOCASE ASC", 1000);
       }},
      {"db_get_concept_links", {{"limit", 1000}},
       [](Connection& c) { return listed<ConceptLink>(c, "concept_links WHERE deleted = 0 ORDER BY weight DESC", 1000); }},
      {"db_get_recommendations", {{"limit", 20}},
       [](Connection& c) {
         return listed<Recommendation>(c, "recommendations WHERE deleted = 0 AND dismissed = 0 ORDER BY created_at DESC",
                                       20);
       }},
      {"db_backlog_count", json::Json::object(),
       [](Connection& c) { return std::to_string(reference::backlog_count(c)); }},
  };

  std::vector<std::string> before;
  std::string backlog_before, streak_before;
  std::vector<std::string> answers_before, prunable_before;
  {
    auto conn = open_pooled_connection(file);
    ASSERT_THAT(conn, IsOk());
    ASSERT_EQ(conn->query_row("PRAGMA journal_mode = WAL", column<std::string>).value(), "wal");
    ASSERT_THAT(run_migrations(*conn, schema_migrations().first(GetParam())), IsOk());
    ASSERT_THAT(conn->execute_batch(kRows), IsOk());
    if (GetParam() >= 17) {
      ASSERT_THAT(conn->execute_batch("INSERT INTO sync_deferred_rows (table_name, id, updated_at, row_json, kept_at) "
                                      "VALUES ('notes', 'n9', 1, '{}', 1)"),
                  IsOk());
    }
    for (const auto& r : reads) before.push_back(r.before(*conn));
    const auto items = reference::backlog(*conn, 20, clock.now_ms());
    ASSERT_EQ(items.size(), 2u);  // m1 (read twice) and m4 (one of its sessions tombstoned)
    backlog_before = json::write(items);
    answers_before = reference::answered(*conn);
    prunable_before = reference::prunable(*conn);
    ASSERT_EQ(prunable_before, (std::vector<std::string>{"m2", "m3", "m9"}));
    streak_before = json::write(reference::streak(*conn, clock));
    // Every table holds rows.
    auto empty = conn->query_all(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", column<std::string>);
    ASSERT_THAT(empty, IsOk());
    for (const auto& t : *empty) {
      EXPECT_GT(conn->query_row("SELECT COUNT(*) FROM " + t, column<std::int64_t>).value(), 0) << t;
    }
  }

  DatabaseOptions o;
  o.pool_size = 2;
  auto db = Database::open(tmp.path(), o);
  ASSERT_THAT(db, IsOk());
  {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(applied_migrations(**conn).value().size(), schema_migrations().size());
  }
  contract::ManagedState state;
  state.manage(*db);
  platform::opener::RecordingOpener opener;
  state.manage<platform::opener::Opener>(opener);
  const auto& table = contract::command_table();
  auto call = [&](const std::string& name, const json::Json& payload) -> std::string {
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.name == name; });
    EXPECT_NE(it, table.end()) << name;
    if (it == table.end()) return {};
    auto reply = it->invoke(*it, state, payload);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.error.dump();
    return reply.ok_json;
  };
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(call(reads[i].command, reads[i].payload), before[i]) << reads[i].command << " " << reads[i].payload;
  }
  {
    // The learner's answers carry their prune marks from the migration on.
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(reference::marked_prunable(**conn), prunable_before);
  }
  EXPECT_EQ(json::write(backlog::list(*db, 20, clock).value()), backlog_before);
  {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    std::erase_if(answers_before, [&](const std::string& id) { return std::ranges::count(prunable_before, id) > 0; });
    EXPECT_EQ(reference::answered(**conn), answers_before);
  }
  EXPECT_EQ(json::write(StreakInfo::compute(*db, clock).value()), streak_before);
}

INSTANTIATE_TEST_SUITE_P(FromVersion, StoreMigration, ::testing::Values(13, 14, 17, 18));

}  // namespace
}  // namespace tess::database::migrate_test
