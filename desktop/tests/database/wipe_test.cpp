/*
 * Checks what clearing the local store removes, what it keeps and how it fails, each time on a
 * newly opened database in a temporary folder. Most tests fill the tables with seed(), take
 * counts(), run a wipe and compare the two maps, so a wipe that fails must give back exactly the
 * counts it started from. Others search the raw bytes of the database file, because text can stay
 * in free pages after its rows are gone. The last one reaches the wipe through the command table
 * and checks the reply as JSON.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "contract/command.hpp"
#include "database/database.hpp"
#include "database/migrate.hpp"
#include "database/tables.hpp"
#include "database/user_switch.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "database/paragraphs.hpp"
#include "database/wipe.hpp"
#include "telemetry/log.hpp"

namespace tess::database {
namespace {

// Tables that must be empty after a wipe. The first test also wants each of them filled
// beforehand, so a table added here needs a row from kSeed. MaterialReading and MaterialTotals
// have no INSERT there: their rows have to come about through the writes to other tables.
constexpr Table kWiped[] = {
    Table::Recalls,   Table::AssessmentMetrics, Table::Assessments,  Table::Flashcards,     Table::ParagraphSnapshots,
    Table::Recommendations, Table::KwlCharts,   Table::MaterialDocuments, Table::Notes,     Table::NoteFolders,
    Table::ConceptLinks, Table::Materials,      Table::Sessions,     Table::AiRequestQueue, Table::SyncState,
    Table::SyncDeferredRows, Table::MaterialReading, Table::MaterialTotals,
};

// One live row and one tombstone wherever the table has them; rows that point at each other.
constexpr std::string_view kSeed = R"sql(
INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1), ('s2', 1, 1);
UPDATE sessions SET deleted = 1 WHERE id = 's2';
INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 1, 1);
INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at, deleted)
  VALUES ('p1', 's1', 'm1', 't', 'h', 1, 1, 0), ('p2', 's2', 'm1', 't', 'h2', 1, 1, 1);
INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at)
  VALUES ('c1', 'm1', 'q', 'a', 1, 1, 1);
INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r1', 'c1', 3, 1, 1);
INSERT INTO assessments (id, material_id, kind, payload_json, created_at, updated_at)
  VALUES ('a1', 'm1', 'quiz', '{}', 1, 1);
INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at) VALUES ('x1', 'a1', 1, 1, 1);
INSERT INTO recommendations (id, kind, payload_json, created_at, updated_at) VALUES ('rec1', 'k', '{}', 1, 1);
INSERT INTO kwl_charts (id, material_id, status_sig, payload_json, computed_at, created_at, updated_at)
  VALUES ('m1', 'm1', 's', '{}', 1, 1, 1);
INSERT INTO material_documents (id, material_id, source_sig, computed_at, created_at, updated_at)
  VALUES ('m1', 'm1', 's', 1, 1, 1);
INSERT INTO note_folders (id, name, created_at, updated_at) VALUES ('f1', 'F', 1, 1);
INSERT INTO notes (id, folder_id, source_text, created_at, updated_at) VALUES ('n1', 'f1', 'sel', 1, 1);
INSERT INTO concept_links (id, from_concept, to_concept, created_at, updated_at) VALUES ('l1', 'a', 'b', 1, 1);
INSERT INTO ai_request_queue (request_id, kind, payload_json, created_at) VALUES ('q1', 'flashcards', '{}', 1);
INSERT INTO sync_state (table_name, pull_cursor, last_push_at) VALUES ('sessions', 5, 5);
INSERT INTO sync_deferred_rows (table_name, id, updated_at, row_json, kept_at)
  VALUES ('recalls', 'r9', 1, '{"id":"r9"}', 1);
INSERT INTO app_meta (key, value) VALUES ('last_user', 'a@example.org');
INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json,
  computed_at, created_at, updated_at) VALUES ('daily-0', 'daily', 0, 1, 's', '{}', '{}', 1, 1, 1);
INSERT INTO card_exposure (id, flashcard_id, created_at, updated_at) VALUES ('e1', 'c1', 1, 1);
INSERT INTO policy_transitions (id, decided_at, state_json, action, created_at, updated_at)
  VALUES ('d1', 1, '[]', 'review', 1, 1);
UPDATE fsrs_params SET weights_json = '[0.1]', fitted_at = 5, review_count = 300, log_loss = 0.3, rmse = 0.1,
  desired_retention = 0.8, updated_at = 5, dirty = 1;
INSERT INTO recall_backlog (material_id, defer_count, created_at, updated_at) VALUES ('m1', 2, 1, 1);
)sql";

class DatabaseWipe : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseOptions o;
    // Two connections let a test keep one in hand while the wipe runs on the other, as the file
    // content tests do.
    o.pool_size = 2;
    o.connection_timeout = std::chrono::milliseconds(300);
    auto opened = Database::open(tmp_.path(), o);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use db_ without
    // checking that it holds a value.
    ASSERT_THAT(opened, IsOk());
    db_.emplace(std::move(*opened));
  }

  // Meant to run once per test, since the ids are fixed. The connection goes back to the pool on
  // return, leaving both free for the wipe. Foreign keys are on, which is why kSeed inserts
  // parents before children: session s1 before paragraph p1, card c1 before recall r1.
  void seed() {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->execute_batch(kSeed)) << "seed";
  }

  // Keyed by table name, so two results compare with one == and a mismatch shows which table
  // changed. Tables created by a test itself are in neither list and are not counted.
  std::map<std::string, std::int64_t> counts() {
    std::map<std::string, std::int64_t> out;
    for (Table t : kSyncedTables) out[std::string(table_name(t))] = count(t);
    for (Table t : kDeviceTables) out[std::string(table_name(t))] = count(t);
    return out;
  }
  // Tombstones count too, as there is no filter on deleted: after seed() sessions gives 2, the
  // live s1 and the deleted s2. A wipe that only marked rows as deleted would therefore not reach
  // 0.
  std::int64_t count(Table t) {
    return db_->query_row("SELECT COUNT(*) FROM " + std::string(table_name(t)), column<std::int64_t>).value();
  }

  // Declared before db_ and so destroyed after it: the database closes before the folder object
  // goes.
  test_support::TempDir tmp_;
  std::optional<Database> db_;
};

TEST_F(DatabaseWipe, RemovesUserContentAndKeepsTheRest) {
  seed();
  auto before = counts();
  ASSERT_TRUE(clear_user_content(*db_).has_value());
  auto after = counts();
  // The check that a table had rows before gives the later zero its meaning. Tables checked here
  // are erased from both maps, which leaves just those the wipe must not touch for the comparison
  // below. A name in neither table list would read as 0 from before[] and fail the first check.
  for (Table t : kWiped) {
    const std::string name(table_name(t));
    EXPECT_GT(before[name], 0) << name;
    EXPECT_EQ(after[name], 0) << name;
    after.erase(name);
    before.erase(name);
  }
  EXPECT_EQ(after, before);  // every other table as it was
  EXPECT_EQ(db_->query_row("SELECT value FROM app_meta WHERE key = 'last_user'", column<std::string>).value(),
            "a@example.org");
  // The row count cannot tell kept parameters from reset ones, since the row stays in both cases.
  // The seeded weights can: an account switch would have turned them into '[]'.
  EXPECT_EQ(db_->query_row("SELECT weights_json FROM fsrs_params WHERE id = 'local'", column<std::string>).value(),
            "[0.1]");
  // The connection that ran it is back with foreign keys on.
  for (int i = 0; i < 2; ++i) {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ((*c)->query_row("PRAGMA foreign_keys", column<int>).value(), 1);
  }
}

// A fresh store already holds rows, such as the fsrs_params row that kSeed updates without
// inserting it, so the counts are compared with those before the wipe and not with zero.
TEST_F(DatabaseWipe, EmptyDatabaseStaysAsItWas) {
  auto before = counts();
  ASSERT_TRUE(clear_user_content(*db_).has_value());
  EXPECT_EQ(counts(), before);
}

TEST_F(DatabaseWipe, FailingStatementLeavesEveryRowInPlace) {
  seed();
  {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    // The trigger fires per deleted row, so it needs the seeded note n1 to stop the wipe. ABORT
    // undoes only the statement that raised it; the rows deleted by earlier statements come back
    // only if the wipe rolls back its whole transaction. The RAISE text becomes the error message
    // compared below.
    ASSERT_TRUE((*c)->execute_batch(
        "CREATE TRIGGER keep_notes BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'notes are locked'); END;"));
  }
  auto before = counts();
  auto wiped = clear_user_content(*db_);
  ASSERT_FALSE(wiped.has_value());
  EXPECT_EQ(wiped.error(), AppError::database("notes are locked"));
  EXPECT_EQ(counts(), before);  // recalls, cards, snapshots... deleted before notes are back too
}

TEST_F(DatabaseWipe, LockedDatabaseFailsTheWipeInsteadOfReportingSuccess) {
  seed();
  auto before = counts();
  {
    // Every pooled connection waits only briefly for the write lock.
    auto a = db_->conn();
    // Holding both at once guarantees two different connections. busy_timeout belongs to a
    // connection, so each must be set, whichever one the wipe then gets. The block ends before the
    // wipe to hand them back.
    auto b = db_->conn();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE((*a)->execute_batch("PRAGMA busy_timeout = 50"));
    ASSERT_TRUE((*b)->execute_batch("PRAGMA busy_timeout = 50"));
  }
  // Opened outside the pool, so it takes no connection from the wipe. BEGIN IMMEDIATE takes the
  // write lock at once, without having to write anything.
  auto other = Connection::open(db_->path());
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  auto wiped = clear_user_content(*db_);
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  ASSERT_FALSE(wiped.has_value());
  EXPECT_EQ(wiped.error(), AppError::database("database is locked"));
  EXPECT_EQ(counts(), before);
}

// The bytes of the store's files as they are on disk.
std::string file_bytes(const std::filesystem::path& db_file) {
  std::string all;
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream in(db_file.string() + suffix, std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

// Enough captured text in session s1 to fill many pages, written out to the file proper.
std::string private_passages(int rows) {
  // Gives ids bulk1, bulk2 and so on up to rows, each text being the 30-character phrase and 200
  // times x. 4000 rows make 920,000 characters of text. The recursion starts with a row of its
  // own, so even 0 yields one. The closing checkpoint moves the log into the main file and cuts
  // the log to zero length, so that the file's size and bytes reflect the new rows.
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
         ") INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at) "
         "SELECT 'bulk' || i, 's1', 'm1', 'a private passage kept secret ' || printf('%.200c', 'x'), 'h' || i, i, i "
         "FROM n; PRAGMA wal_checkpoint(TRUNCATE);";
}

TEST_F(DatabaseWipe, LeavesNoWipedTextInTheFileAndShrinksIt) {
  seed();
  // Stays in hand through the wipe, which must manage on the pool's other connection with this one
  // open beside it.
  auto c = db_->conn();
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE((*c)->execute_batch(private_passages(4000)));
  const auto file = db_->path();
  // Without finding the phrase first, its absence after the wipe would prove nothing.
  ASSERT_NE(file_bytes(file).find("a private passage kept secret"), std::string::npos);
  const auto before = std::filesystem::file_size(file);

  ASSERT_THAT(clear_user_content(*db_), IsOk());
  EXPECT_EQ(file_bytes(file).find("a private passage kept secret"), std::string::npos);
  // Deleting rows alone leaves the file as long as it was, with the emptied pages on the free
  // list. A smaller file and an empty free list together show that the pages were given up.
  EXPECT_LT(std::filesystem::file_size(file), before / 2);
  EXPECT_EQ((*c)->query_row("PRAGMA freelist_count", column<std::int64_t>).value(), 0);
  EXPECT_EQ((*c)->query_row("PRAGMA integrity_check", column<std::string>).value(), "ok");
}

TEST_F(DatabaseWipe, AnAccountSwitchLeavesNoWipedTextInTheFile) {
  seed();
  auto c = db_->conn();
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE((*c)->execute_batch(private_passages(4000)));
  // The upsert is needed because seed() has already stored a last user. The name put here differs
  // from the one settled below, which makes it a change of account.
  ASSERT_TRUE(db_->execute("INSERT INTO app_meta (key, value) VALUES (?1, 'a@b.c') ON CONFLICT(key) DO UPDATE SET "
                           "value = excluded.value",
                           kLastUserKey));
  const auto file = db_->path();
  ASSERT_NE(file_bytes(file).find("a private passage kept secret"), std::string::npos);

  // Marking comes first because settle_account takes the mark it returns. Settling then has to do
  // three things: wipe the content, store the new user and clear the unsettled state.
  auto mark = mark_account_unsettled(*db_);
  ASSERT_TRUE(mark.has_value());
  ASSERT_THAT(settle_account(*db_, "someone@else.example", *mark), IsOk());
  EXPECT_EQ(count(Table::ParagraphSnapshots), 0);
  EXPECT_EQ(file_bytes(file).find("a private passage kept secret"), std::string::npos);
  EXPECT_EQ(last_signed_in_user(*db_).value(), std::optional<std::string>("someone@else.example"));
  EXPECT_FALSE(account_unsettled(*db_).value());
}

TEST_F(DatabaseWipe, OpeningFinishesACompactionACrashInterrupted) {
  // What a crash right after the wipe's commit leaves: the rows gone, their text still in free
  // pages, the compaction marked pending.
  const auto file = db_->path();
  {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    // secure_delete goes off before the DELETE, as otherwise SQLite could overwrite the text with
    // zeros and nothing would be left to find. The session is inserted here because this test does
    // not call seed(). The last checkpoint brings the deletion and the pending mark into the main
    // file.
    ASSERT_TRUE((*c)->execute_batch("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1);" +
                                    private_passages(2000) +
                                    "PRAGMA secure_delete = OFF;"
                                    "DELETE FROM paragraph_snapshots;"
                                    "INSERT INTO app_meta (key, value) VALUES ('compaction_pending', '1');"
                                    "PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  ASSERT_NE(file_bytes(file).find("a private passage kept secret"), std::string::npos);
  // Closes the store so that the next open starts from the file alone. The block above has already
  // returned its connection.
  db_.reset();

  // Has to exist before the open, which is when the message is logged.
  telemetry::ScopedCapture logs;
  auto reopened = Database::open(tmp_.path());
  ASSERT_THAT(reopened, IsOk());
  EXPECT_TRUE(logs.contains(telemetry::Level::Info, "database file compacted after a wipe"));
  EXPECT_EQ(file_bytes(file).find("a private passage kept secret"), std::string::npos);
  EXPECT_EQ(reopened->query_row("SELECT COUNT(*) FROM app_meta WHERE key = 'compaction_pending'",
                                column<std::int64_t>).value(),
            0);
  EXPECT_EQ(reopened->query_row("PRAGMA freelist_count", column<std::int64_t>).value(), 0);
}

TEST_F(DatabaseWipe, KeepsTheTotalsTriggersAsTheyWere) {
  seed();
  // Joins the name and text of every trigger, in name order, into one string, so a trigger
  // dropped, renamed or altered by the wipe shows up as a difference.
  const std::string triggers_sql =
      "SELECT group_concat(name || ':' || sql, ';') FROM (SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' "
      "ORDER BY name)";
  const auto before = db_->query_row(triggers_sql, column<std::string>).value();
  ASSERT_THAT(clear_user_content(*db_), IsOk());
  EXPECT_EQ(db_->query_row(triggers_sql, column<std::string>).value(), before);
  // Captures after the wipe are counted again.
  ASSERT_TRUE(db_->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s9', 1, 1)"));
  ASSERT_TRUE(db_->execute("INSERT INTO materials (id, kind, title, created_at, updated_at) VALUES ('m9', 'web', 'M', 1, 1)"));
  // Material m9 is new, so its total can reach 1 only if this save was counted.
  ASSERT_THAT(ParagraphsRepo::save(*db_, NewParagraph{"s9", "m9", std::nullopt, "after", "h9", false}), IsOk());
  EXPECT_EQ(db_->query_row("SELECT paragraph_count FROM material_totals WHERE material_id = 'm9'",
                           column<std::int64_t>).value(),
            1);
}

TEST_F(DatabaseWipe, RowLeftPointingAtAWipedRowFailsTheWholeWipe) {
  seed();
  // A table the wipe does not know, whose rows would point at removed sessions.
  ASSERT_TRUE(db_->execute("CREATE TABLE annotations (id TEXT PRIMARY KEY, session_id TEXT REFERENCES sessions(id))"));
  ASSERT_TRUE(db_->execute("INSERT INTO annotations VALUES ('x', 's1')"));
  auto before = counts();
  // Read beforehand because the wipe must restore the value it found, whatever that is, even when
  // it fails.
  const auto secure = db_->query_row("PRAGMA secure_delete", column<int>).value();
  auto wiped = clear_user_content(*db_);
  ASSERT_FALSE(wiped.has_value());
  EXPECT_EQ(wiped.error().kind(), ErrorKind::Database);
  // SQLite's own foreign key error names no table, so this holds the wipe to saying where the
  // dangling row is.
  EXPECT_NE(wiped.error().text().find("annotations"), std::string::npos) << wiped.error().text();
  EXPECT_EQ(counts(), before);
  for (int i = 0; i < 2; ++i) {
    auto c = db_->conn();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ((*c)->query_row("PRAGMA foreign_keys", column<int>).value(), 1);
    EXPECT_EQ((*c)->query_row("PRAGMA secure_delete", column<int>).value(), secure);
  }
}

// Clears all that the plain wipe does and also the reflections, card exposure and policy
// transitions, which the plain wipe keeps. The backlog row and the one app_meta row stay; a
// leftover compaction_pending mark would make that count 2.
TEST_F(DatabaseWipe, AccountSwitchAlsoClearsThePreviousLearnersRecords) {
  seed();
  ASSERT_TRUE(clear_account_content(*db_).has_value());
  for (Table t : kWiped) EXPECT_EQ(count(t), 0) << table_name(t);
  EXPECT_EQ(count(Table::LearnerReflections), 0);
  EXPECT_EQ(count(Table::CardExposure), 0);
  EXPECT_EQ(count(Table::PolicyTransitions), 0);
  EXPECT_EQ(count(Table::AppMeta), 1);
  EXPECT_EQ(count(Table::RecallBacklog), 1);
  EXPECT_EQ(count(Table::SchemaMigrations), static_cast<std::int64_t>(schema_migrations().size()));
  // The parameter row is reset, not deleted: weights go from [0.1] to [], retention from 0.8 to
  // 0.9, the review count from 300 to 0 and dirty from 1 to 0. IFNULL is needed because joining a
  // NULL with || makes the whole string NULL.
  EXPECT_EQ(db_->query_row("SELECT id || '|' || weights_json || '|' || desired_retention || '|' || "
                           "IFNULL(fitted_at, 'null') || '|' || review_count || '|' || IFNULL(log_loss, 'null') || "
                           "'|' || IFNULL(rmse, 'null') || '|' || updated_at || '|' || deleted || '|' || dirty "
                           "FROM fsrs_params",
                           column<std::string>)
                .value(),
            "local|[]|0.9|null|0|null|null|0|0|0");
}

TEST_F(DatabaseWipe, CommandAnswersNull) {
  seed();
  const auto& table = contract::command_table();
  // Found by name, so the command's place in the table does not matter.
  auto it = std::find_if(table.begin(), table.end(), [](const auto& c) { return c.name == "db_clear_local_data"; });
  ASSERT_NE(it, table.end());
  EXPECT_EQ(it->mode, contract::Mode::Sync);
  EXPECT_TRUE(it->arg_names.empty());
  contract::ManagedState state;
  state.manage(*db_);
  auto reply = it->invoke(*it, state, json::Json());
  ASSERT_TRUE(reply.ok) << reply.error.dump();
  EXPECT_EQ(reply.ok_json, "null");
  EXPECT_EQ(count(Table::Sessions), 0);

  // A failure crosses as the AppError.
  ASSERT_TRUE(db_->execute("CREATE TRIGGER keep BEFORE DELETE ON sync_state BEGIN SELECT RAISE(ABORT, 'no'); END"));
  // The first call emptied sync_state, and the trigger needs a row to fire on.
  ASSERT_TRUE(db_->execute("INSERT INTO sync_state (table_name) VALUES ('x')"));
  reply = it->invoke(*it, state, json::Json());
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.dump(), R"({"kind":"Database","message":"no"})");
}

}  // namespace
}  // namespace tess::database
