/*
 * Builds real SQLite stores in throwaway folders and checks what an open leaves behind: files and
 * their modes, schema, history rows, log lines and errors. A store is prepared either by a first
 * Database::open or by open_pooled_connection plus run_migrations on part of the migration list,
 * and then opened again. The two opens share nothing but the files in the folder, so the first
 * handle lives in an inner scope that ends before the second one starts. The migration runner is
 * also driven directly with small hand-written lists to show what a failed step leaves in the
 * database.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/migrate.hpp"
#include "database/quick_options.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

namespace tess::database {
namespace {

using test_support::quick_options;
using test_support::TempDir;

// The LIKE filter drops SQLite's own objects, such as the automatic indexes behind primary keys
// and unique constraints, so expected sets hold declared names alone. A failed query is recorded
// as a test failure and gives an empty set, which lets the caller go on to its comparison without
// touching an error result.
std::set<std::string> names_of(Connection& c, std::string_view type) {
  auto rows = c.query_all("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                          column<std::string>, type);
  EXPECT_TRUE(rows.has_value());
  return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
}

TEST(DatabaseOpen, FreshFolderGetsTheWholeSchema) {
  TempDir tmp;
  // Neither of the two levels exists yet, so the open has to create the parent as well as the data
  // folder.
  const auto data_dir = tmp.path() / "nested" / "data";
  // Capturing starts before the open because the line checked at the end is written while the
  // store opens.
  telemetry::ScopedCapture logs;
  auto db = Database::open(data_dir, quick_options());
  ASSERT_THAT(db, IsOk());

  const auto file = data_dir / "tessarine.sqlite";
  EXPECT_EQ(db->path(), file);
  EXPECT_TRUE(std::filesystem::exists(file));
  // SQLite removes the -wal and -shm files when the last connection closes cleanly, so they are
  // looked for while db is still alive.
  EXPECT_TRUE(std::filesystem::exists(data_dir / "tessarine.sqlite-wal"));
  EXPECT_TRUE(std::filesystem::exists(data_dir / "tessarine.sqlite-shm"));

  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ((*conn)->query_row("PRAGMA journal_mode", column<std::string>).value(), "wal");

  // The comparison is exact in both directions: a migration that adds, renames or drops a table
  // fails here until this set is changed with it. The history table schema_migrations is an
  // ordinary table and is listed too.
  const std::set<std::string> tables{
      "sessions",        "materials",          "paragraph_snapshots", "flashcards",    "recalls",
      "assessments",     "assessment_metrics", "recommendations",     "ai_request_queue", "sync_state",
      "kwl_charts",      "app_meta",           "note_folders",        "notes",         "concept_links",
      "learner_reflections", "fsrs_params",    "policy_transitions",  "card_exposure", "material_documents",
      "recall_backlog",  "schema_migrations", "material_reading", "material_totals", "sync_deferred_rows"};
  EXPECT_EQ(names_of(**conn, "table"), tables);

  // Exact as well, so an index lost when a later migration rebuilds its table shows up here
  // instead of as a slow query.
  const std::set<std::string> indexes{
      "idx_sessions_started_at", "idx_sessions_dirty", "idx_materials_content_hash", "idx_materials_dirty",
      "idx_paragraphs_session", "idx_paragraphs_hash", "idx_paragraphs_dirty", "idx_paragraphs_material_hash",
      "idx_flashcards_due", "idx_flashcards_material", "idx_flashcards_dirty", "idx_flashcards_paragraph",
      "idx_recalls_flashcard", "idx_recalls_dirty", "idx_assessments_material", "idx_assessments_dirty",
      "idx_metrics_assessment", "idx_metrics_dirty", "idx_recommendations_created", "idx_recommendations_dirty",
      "idx_ai_queue_status", "idx_kwl_charts_material", "idx_kwl_charts_dirty", "idx_note_folders_dirty",
      "idx_notes_folder", "idx_notes_material", "idx_notes_created", "idx_notes_dirty", "idx_concept_links_from",
      "idx_concept_links_to", "idx_concept_links_pair", "idx_concept_links_dirty",
      "idx_learner_reflections_period", "idx_learner_reflections_dirty", "idx_policy_transitions_decided",
      "idx_policy_transitions_pending", "idx_policy_transitions_dirty", "idx_card_exposure_card",
      "idx_card_exposure_dirty", "idx_material_documents_material", "idx_material_documents_dirty",
      "idx_recall_backlog_snooze", "idx_recalls_reviewed_live", "idx_flashcards_created_live",
      "idx_metrics_completed_live", "idx_assessments_created_live", "idx_materials_updated_live",
      "idx_concept_links_weight_live", "idx_sessions_started_live", "idx_material_reading_session",
      "idx_paragraphs_material_order", "idx_material_totals_backlog", "idx_recall_backlog_prunable"};
  EXPECT_EQ(names_of(**conn, "index"), indexes);

  struct Seed {
    std::string id, weights;
    double retention;
    std::optional<std::int64_t> fitted_at;
    std::int64_t review_count, updated_at, deleted, dirty;
  };
  // There is no WHERE clause, so the size check below also proves that the migrations insert
  // exactly one parameter row.
  auto seed = (*conn)->query_all(
      "SELECT id, weights_json, desired_retention, fitted_at, review_count, updated_at, deleted, dirty "
      "FROM fsrs_params",
      [](const Row& r) -> Result<Seed> {
        Seed s;
        // Values are taken by position, so the argument order has to follow the SELECT list. The
        // first read that fails ends the whole query with its error.
        if (auto ok = r.read(s.id, s.weights, s.retention, s.fitted_at, s.review_count, s.updated_at, s.deleted,
                             s.dirty);
            !ok)
          return fail(ok.error());
        return s;
      });
  ASSERT_THAT(seed, IsOk());
  ASSERT_EQ(seed->size(), 1u);
  EXPECT_EQ(seed->at(0).id, "local");
  EXPECT_EQ(seed->at(0).weights, "[]");
  EXPECT_DOUBLE_EQ(seed->at(0).retention, 0.9);
  // No fit time together with the empty weight list means that no fit is installed;
  // params_from_row then answers with the default weights.
  EXPECT_FALSE(seed->at(0).fitted_at.has_value());
  EXPECT_EQ(seed->at(0).review_count, 0);
  EXPECT_EQ(seed->at(0).updated_at, 0);
  EXPECT_EQ(seed->at(0).deleted, 0);
  EXPECT_EQ(seed->at(0).dirty, 0);

  auto history = applied_migrations(**conn);
  ASSERT_TRUE(history.has_value());
  const auto compiled = schema_migrations();
  // The name table below has 19 entries, so a build with fewer migrations fails here, while later
  // migrations can be appended without touching the table.
  ASSERT_GE(compiled.size(), 19u);
  // Fatal on purpose: the loop indexes both lists with the same i.
  ASSERT_EQ(history->size(), compiled.size());
  const char* words[] = {"init", "fsrs", "assessment_review", "paragraph_refs", "kwl_charts", "app_meta", "notes",
                         "material_source", "learner_reflections", "fsrs6_and_policy", "material_documents",
                         "recall_backlog", "paragraph_material_hash", "list_order_indexes", "backlog_totals",
                         "paragraph_document_order", "sync_deferred_rows", "backlog_listing", "backlog_prune_marks"};
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    const auto& h = history->at(i);
    // Versions run without gaps from 1, so index 0 holds version 1 and index 18 holds version 19.
    EXPECT_EQ(h.version, static_cast<int>(i + 1));
    // The first 19 names are pinned as literals, because renaming a migration that stores have
    // already applied makes those stores refuse to open. Later ones are compared with the compiled
    // name.
    EXPECT_EQ(h.name, i < std::size(words) ? words[i] : compiled[i].name);
    // Stored as decimal text: the checksum is an unsigned 64-bit number and can exceed the largest
    // signed integer an SQLite column holds.
    EXPECT_EQ(h.checksum, std::to_string(compiled[i].checksum()));
    // The time itself varies, so the width is checked: 30 characters, with nine fractional digits
    // even when the last ones are zero.
    EXPECT_EQ(h.applied_on.size(), std::string("2026-12-15T03:42:40.123456789Z").size()) << h.applied_on;
    EXPECT_EQ(h.applied_on.back(), 'Z');
  }

  auto ready = logs.find("local database ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].level, telemetry::Level::Info);
  EXPECT_EQ(ready[0].target, "tessarine_lib::database");
  EXPECT_EQ(ready[0].fields.value("path", ""), file.string());
}

TEST(DatabaseOpen, SecondOpenAppliesNothing) {
  TempDir tmp;
  // Declared outside the scope so the first history outlives the handle it was read from.
  std::vector<AppliedMigration> first;
  {
    auto db = Database::open(tmp.path(), quick_options());
    ASSERT_TRUE(db.has_value());
    auto conn = db->conn();
    // A row of user data, to show that reopening keeps contents and not just the schema.
    ASSERT_TRUE(conn && (*conn)->execute("INSERT INTO app_meta (key, value) VALUES ('last_user', ?)", "a@b.c"));
    first = applied_migrations(**conn).value();
  }
  auto db = Database::open(tmp.path(), quick_options());
  ASSERT_THAT(db, IsOk());
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  auto second = applied_migrations(**conn).value();
  ASSERT_EQ(second.size(), schema_migrations().size());
  ASSERT_EQ(second.size(), first.size());
  // Equal times prove that the old rows were left alone; a migration applied again would carry a
  // new time.
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i].applied_on, first[i].applied_on);
  EXPECT_EQ((*conn)->query_row("SELECT value FROM app_meta WHERE key = 'last_user'", column<std::string>).value(),
            "a@b.c");
}

// A store from an earlier build gets its missing migrations and the learner is told when that
// takes a while (here: at once); an up-to-date store has nothing to tell.
TEST(DatabaseOpen, AnUpdateThatTakesAWhileIsAnnouncedAndNoneOtherwise) {
  TempDir tmp;
  {
    // The file name has to be the one Database::open uses, otherwise the open below would start a
    // fresh store next to this one.
    auto conn = open_pooled_connection(tmp.path() / "tessarine.sqlite");
    ASSERT_THAT(conn, IsOk());
    // Stops after version 13, so versions 14 and up are pending at the next open.
    ASSERT_THAT(run_migrations(*conn, schema_migrations().first(13)), IsOk());
  }
  telemetry::ScopedCapture logs;
  int told = 0;
  DatabaseOptions o = quick_options();
  // With a deadline of zero the announcement does not depend on how fast the pending migrations
  // run on the test machine.
  o.long_update_after = std::chrono::milliseconds(0);
  o.on_long_update = [&] { ++told; };
  {
    auto db = Database::open(tmp.path(), o);
    ASSERT_THAT(db, IsOk());
    // The borrowed connection is a temporary that lives until the end of this statement, long
    // enough for the history to be copied out of it.
    EXPECT_EQ(applied_migrations(**db->conn()).value().size(), schema_migrations().size());
  }
  EXPECT_EQ(told, 1);
  const auto updating = logs.find("updating the local database");
  ASSERT_EQ(updating.size(), 1u);

  // The options are the same, zero deadline included, so the unchanged counts show that pending
  // migrations trigger the notice, not the mere opening of a store.
  ASSERT_THAT(Database::open(tmp.path(), o), IsOk());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(logs.find("updating the local database").size(), 1u);
}

TEST(DatabaseOpen, HistoryThatDisagreesWithTheBuildRefusesToOpen) {
  struct Case {
    const char* edit;
    const char* error;
  };
  // When a version is on both sides but name or checksum differ, the message names the stored
  // migration first and the compiled one second, as V0002__renamed against V0002__fsrs shows. A
  // version that the build does not know is refused, and so is a gap in the history: version 5 is
  // not quietly applied after later ones.
  const Case cases[] = {
      {"UPDATE schema_migrations SET checksum = '12345' WHERE version = 4",
       "applied migration V0004__paragraph_refs is different than filesystem one V0004__paragraph_refs"},
      {"UPDATE schema_migrations SET name = 'renamed' WHERE version = 2",
       "applied migration V0002__renamed is different than filesystem one V0002__fsrs"},
      {"INSERT INTO schema_migrations VALUES (999, 'future', '2030-01-01T00:00:00Z', '1')",
       "migration V0999__future is missing from the filesystem"},
      {"DELETE FROM schema_migrations WHERE version = 5", "migration V0005__kwl_charts is missing from the filesystem"},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, so one edit cannot cause the error expected from the next.
    TempDir tmp;
    {
      auto db = Database::open(tmp.path(), quick_options());
      ASSERT_TRUE(db.has_value());
      ASSERT_TRUE(db->execute(c.edit).has_value()) << c.edit;
    }
    // Capturing starts after the first open, which wrote a ready line of its own.
    telemetry::ScopedCapture logs;
    auto db = Database::open(tmp.path(), quick_options());
    ASSERT_FALSE(db.has_value()) << c.edit;
    EXPECT_EQ(db.error(), AppError::database(c.error));
    EXPECT_FALSE(logs.contains(telemetry::Level::Info, "local database ready"));
  }
}

// Copies the database files as they are on disk right now: what a process that died at this
// moment leaves behind.
void copy_files(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  // The WAL goes along because committed pages may exist there and not yet in the main file. The
  // -shm file is left out: it is an index over the WAL that SQLite rebuilds on the next open.
  for (const char* f : {"tessarine.sqlite", "tessarine.sqlite-wal"}) {
    if (std::filesystem::exists(from / f)) std::filesystem::copy_file(from / f, to / f);
  }
}

TEST(DatabaseOpen, FileInterruptedAfterAMigrationsStatementsStillOpens) {
  TempDir tmp;
  const auto before = tmp.path() / "before";
  const auto crashed = tmp.path() / "crashed";
  std::filesystem::create_directories(before);
  const auto all = schema_migrations();
  {
    auto conn = open_pooled_connection(before / "tessarine.sqlite");
    ASSERT_TRUE(conn.has_value());
    // WAL mode is set by hand because the store is not opened through Database::open here, and the
    // copy is meant to catch a main file with its WAL.
    ASSERT_EQ(conn->query_row("PRAGMA journal_mode = WAL", column<std::string>).value(), "wal");
    // Nine migrations are committed, which makes all[9], version 10 counted from zero, the next
    // one due.
    ASSERT_TRUE(run_migrations(*conn, all.first(9)).has_value());
    // A card with a live and a tombstoned review, and one never reviewed.
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES "
        "('c1', 'p', 'a', 0, 0, 0), ('c2', 'p', 'a', 0, 0, 0);"
        "INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at, deleted) VALUES "
        "('r1', 'c1', 3, 100, 0, 0), ('r2', 'c1', 3, 500, 0, 1), ('r3', 'c1', 4, 300, 0, 0);"
        "INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 0, 0);"));

    // The runner's transaction of migration 10 has run its statements but not committed.
    auto tx = Transaction::begin(*conn, TxBehavior::Deferred);
    ASSERT_TRUE(tx.has_value());
    // The statements run inside the open transaction and no history row is written, so the copy
    // sees the moment between the work and its commit.
    ASSERT_TRUE(conn->execute_batch(all[9].sql).has_value());
    copy_files(before, crashed);
  }

  // Recovery ignores WAL frames without a commit, so the copy reads as a store at version 9. The
  // open can then run migration 10 from its start without meeting its own half-done changes.
  auto db = Database::open(crashed, quick_options());
  ASSERT_THAT(db, IsOk());
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(applied_migrations(**conn).value().size(), schema_migrations().size());
  auto last = (*conn)->query_all("SELECT last_reviewed_at FROM flashcards ORDER BY id",
                                 column<std::optional<std::int64_t>>);
  ASSERT_TRUE(last.has_value());
  // Card c1 has live reviews at 100 and 300 and a deleted one at 500, so 300 is its last review.
  // Card c2 has none and reads as null, not as 0.
  EXPECT_EQ(*last, (std::vector<std::optional<std::int64_t>>{300, std::nullopt}));
  // The insert above named no source, so this value was filled in by the schema.
  EXPECT_EQ((*conn)->query_row("SELECT source FROM materials", column<std::string>).value(), "system");
}

TEST(DatabaseOpen, FailingMigrationLeavesEarlierOnesAndNothingOfItself) {
  TempDir tmp;
  auto conn = open_pooled_connection(tmp.path() / "tessarine.sqlite");
  ASSERT_TRUE(conn.has_value());
  // The second migration creates its table before it fails, so a runner that kept partial work
  // would leave table b behind.
  const Migration list[] = {
      {1, "first", "CREATE TABLE a (x INTEGER);"},
      {2, "broken", "CREATE TABLE b (x INTEGER);\nINSERT INTO nowhere VALUES (1);"},
  };
  auto run = run_migrations(*conn, list);
  ASSERT_FALSE(run.has_value());
  // SQLite's own message is carried inside the error, so the failing table can be read from it.
  EXPECT_EQ(run.error(), AppError::database("`error applying update`, `no such table: nowhere`"));
  EXPECT_EQ(applied_migrations(*conn).value().size(), 1u);
  EXPECT_EQ(conn->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'", column<int>).value(), 0);
  // Table a survives because each migration is committed separately; a single transaction around
  // the whole list would have taken it away as well.
  EXPECT_EQ(conn->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'", column<int>).value(), 1);

  // A fixed build applies it on the next start.
  const Migration fixed[] = {list[0], {2, "broken", "CREATE TABLE b (x INTEGER);"}};
  // The text of version 2 may differ from the failed attempt because no history row, and so no
  // checksum, was kept for it. Version 1 is unchanged and still has to match.
  ASSERT_TRUE(run_migrations(*conn, fixed).has_value());
  EXPECT_EQ(applied_migrations(*conn).value().size(), 2u);
}

TEST(DatabaseOpen, MigrationAndItsHistoryRowCommitTogether) {
  TempDir tmp;
  auto conn = open_pooled_connection(tmp.path() / "tessarine.sqlite");
  ASSERT_TRUE(conn.has_value());
  const Migration list[] = {
      {1, "first", "CREATE TABLE a (x INTEGER);"},
      {2, "second", "CREATE TABLE b (x INTEGER);"},
  };
  // Applying the first migration also creates the history table, which has to exist before a
  // trigger can be attached to it.
  ASSERT_TRUE(run_migrations(*conn, std::span(list).first(1)).has_value());
  // The history row of migration 2 cannot be written, after its statements ran.
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TRIGGER no_history BEFORE INSERT ON schema_migrations WHEN NEW.version = 2 "
      "BEGIN SELECT RAISE(ABORT, 'history is read-only'); END;"));
  auto run = run_migrations(*conn, list);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), AppError::database("`error applying update`, `history is read-only`"));
  // The statements of migration 2 succeeded on their own, so table b can be missing only because
  // the failed history insert rolled them back too.
  EXPECT_EQ(conn->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'", column<int>).value(), 0);

  // So the next start applies it cleanly instead of tripping over its own table.
  ASSERT_TRUE(conn->execute_batch("DROP TRIGGER no_history"));
  ASSERT_TRUE(run_migrations(*conn, list).has_value());
  EXPECT_EQ(applied_migrations(*conn).value().size(), 2u);
}

TEST(DatabaseOpen, ChecksumIsSipHash13OfNameVersionAndText) {
  // Reference values from an independent SipHash-1-3 (zero key).
  auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  // The inputs are 1, 8 and 28 bytes long. SipHash reads 8-byte words, so they cover a lone
  // remainder, one full word without remainder, and three words with 4 bytes left over.
  EXPECT_EQ(siphash13(bytes("a")), 4644417185603328019ULL);
  EXPECT_EQ(siphash13(bytes("abcdefgh")), 4574395652268504554ULL);
  EXPECT_EQ(siphash13(bytes("hello world, this is siphash")), 5423525549321838369ULL);
  const Migration m{1, "init", "CREATE TABLE t(x);"};
  // Pinned because checksums are stored in every history: a change in how they are computed would
  // make existing stores look altered and refuse to open.
  EXPECT_EQ(m.checksum(), 11495623815880342745ULL);
  EXPECT_EQ(m.full_name(), "V0001__init");
}

TEST(DatabaseOpen, FolderThatCannotBeCreatedIsInternal) {
  TempDir tmp;
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // rights the user running the tests has.
  std::ofstream(tmp.path() / "file") << "x";
  auto db = Database::open(tmp.path() / "file" / "data", quick_options());
  ASSERT_FALSE(db.has_value());
  // The failure comes before SQLite has a file to open, hence a kind other than the database error
  // below.
  EXPECT_THAT(db, ErrorIs(ErrorKind::Internal));
}

TEST(DatabaseOpen, TheFolderAndTheFilesAreTheOwnersAloneWhateverTheUmask) {
  TempDir tmp;
  // A umask of 0 masks nothing, so the modes seen later are the ones the store asked for. The
  // setting belongs to the whole process and is put back right after the open, ahead of the
  // assertions that may leave the test early.
  const mode_t old = ::umask(0);
  auto db = Database::open(tmp.path() / "data", quick_options());
  ::umask(old);
  ASSERT_TRUE(db.has_value()) << db.error().fmt();
  ASSERT_TRUE(db->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)"));
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    // The mask drops the file type bits. A file that cannot be examined gives -1, which equals no
    // mode and so fails the comparison.
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(mode(tmp.path() / "data"), 0700);
  for (const char* f : {"tessarine.sqlite", "tessarine.sqlite-wal", "tessarine.sqlite-shm"}) {
    // A mismatch is printed in decimal: 0600 appears as 384 and 0700 as 448.
    EXPECT_EQ(mode(tmp.path() / "data" / f), 0600) << f;
  }
}

TEST(DatabaseOpen, FileThatIsNotADatabaseIsDatabaseError) {
  TempDir tmp;
  // The file needs real content with a wrong header, since SQLite takes an empty file for a new
  // database and would open it.
  std::ofstream(tmp.path() / "tessarine.sqlite") << std::string(4096, 'x');
  auto db = Database::open(tmp.path(), quick_options());
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error(), AppError::database("file is not a database"));
}

}  // namespace
}  // namespace tess::database
