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
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

namespace tess::database {
namespace {

using test_support::TempDir;

DatabaseOptions quick(std::size_t pool = 2) {
  DatabaseOptions o;
  o.pool_size = pool;
  o.connection_timeout = std::chrono::milliseconds(200);
  return o;
}

std::set<std::string> names_of(Connection& c, std::string_view type) {
  auto rows = c.query_all("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                          column<std::string>, type);
  EXPECT_TRUE(rows.has_value());
  return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
}

TEST(DatabaseOpen, FreshFolderGetsTheWholeSchema) {
  TempDir tmp;
  const auto data_dir = tmp.path() / "nested" / "data";
  telemetry::ScopedCapture logs;
  auto db = Database::open(data_dir, quick());
  ASSERT_THAT(db, IsOk());

  const auto file = data_dir / "tessarine.sqlite";
  EXPECT_EQ(db->path(), file);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(data_dir / "tessarine.sqlite-wal"));
  EXPECT_TRUE(std::filesystem::exists(data_dir / "tessarine.sqlite-shm"));

  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ((*conn)->query_row("PRAGMA journal_mode", column<std::string>).value(), "wal");

  const std::set<std::string> tables{
      "sessions",        "materials",          "paragraph_snapshots", "flashcards",    "recalls",
      "assessments",     "assessment_metrics", "recommendations",     "ai_request_queue", "sync_state",
      "kwl_charts",      "app_meta",           "note_folders",        "notes",         "concept_links",
      "learner_reflections", "fsrs_params",    "policy_transitions",  "card_exposure", "material_documents",
      "recall_backlog",  "schema_migrations", "material_reading", "material_totals", "sync_deferred_rows"};
  EXPECT_EQ(names_of(**conn, "table"), tables);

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
      "idx_paragraphs_material_order", "idx_material_totals_backlog"};
  EXPECT_EQ(names_of(**conn, "index"), indexes);

  struct Seed {
    std::string id, weights;
    double retention;
    std::optional<std::int64_t> fitted_at;
    std::int64_t review_count, updated_at, deleted, dirty;
  };
  auto seed = (*conn)->query_all(
      "SELECT id, weights_json, desired_retention, fitted_at, review_count, updated_at, deleted, dirty "
      "FROM fsrs_params",
      [](const Row& r) -> Result<Seed> {
        Seed s;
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
  EXPECT_FALSE(seed->at(0).fitted_at.has_value());
  EXPECT_EQ(seed->at(0).review_count, 0);
  EXPECT_EQ(seed->at(0).updated_at, 0);
  EXPECT_EQ(seed->at(0).deleted, 0);
  EXPECT_EQ(seed->at(0).dirty, 0);

  auto history = applied_migrations(**conn);
  ASSERT_TRUE(history.has_value());
  const auto compiled = schema_migrations();
  ASSERT_GE(compiled.size(), 18u);
  ASSERT_EQ(history->size(), compiled.size());
  const char* words[] = {"init", "fsrs", "assessment_review", "paragraph_refs", "kwl_charts", "app_meta", "notes",
                         "material_source", "learner_reflections", "fsrs6_and_policy", "material_documents",
                         "recall_backlog", "paragraph_material_hash", "list_order_indexes", "backlog_totals",
                         "paragraph_document_order", "sync_deferred_rows", "backlog_listing"};
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    const auto& h = history->at(i);
    EXPECT_EQ(h.version, static_cast<int>(i + 1));
    EXPECT_EQ(h.name, i < std::size(words) ? words[i] : compiled[i].name);
    EXPECT_EQ(h.checksum, std::to_string(compiled[i].checksum()));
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
  std::vector<AppliedMigration> first;
  {
    auto db = Database::open(tmp.path(), quick());
    ASSERT_TRUE(db.has_value());
    auto conn = db->conn();
    ASSERT_TRUE(conn && (*conn)->execute("INSERT INTO app_meta (key, value) VALUES ('last_user', ?)", "a@b.c"));
    first = applied_migrations(**conn).value();
  }
  auto db = Database::open(tmp.path(), quick());
  ASSERT_THAT(db, IsOk());
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  auto second = applied_migrations(**conn).value();
  ASSERT_EQ(second.size(), schema_migrations().size());
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i].applied_on, first[i].applied_on);
  EXPECT_EQ((*conn)->query_row("SELECT value FROM app_meta WHERE key = 'last_user'", column<std::string>).value(),
            "a@b.c");
}

// A store from an earlier build gets its missing migrations and the learner is told when that
// takes a while (here: at once); an up-to-date store has nothing to tell.
TEST(DatabaseOpen, AnUpdateThatTakesAWhileIsAnnouncedAndNoneOtherwise) {
  TempDir tmp;
  {
    auto conn = open_pooled_connection(tmp.path() / "tessarine.sqlite");
    ASSERT_THAT(conn, IsOk());
    ASSERT_THAT(run_migrations(*conn, schema_migrations().first(13)), IsOk());
  }
  telemetry::ScopedCapture logs;
  int told = 0;
  DatabaseOptions o = quick();
  o.long_update_after = std::chrono::milliseconds(0);
  o.on_long_update = [&] { ++told; };
  {
    auto db = Database::open(tmp.path(), o);
    ASSERT_THAT(db, IsOk());
    EXPECT_EQ(applied_migrations(**db->conn()).value().size(), schema_migrations().size());
  }
  EXPECT_EQ(told, 1);
  const auto updating = logs.find("updating the local database");
  ASSERT_EQ(updating.size(), 1u);

  ASSERT_THAT(Database::open(tmp.path(), o), IsOk());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(logs.find("updating the local database").size(), 1u);
}

TEST(DatabaseOpen, HistoryThatDisagreesWithTheBuildRefusesToOpen) {
  struct Case {
    const char* edit;
    const char* error;
  };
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
    TempDir tmp;
    {
      auto db = Database::open(tmp.path(), quick());
      ASSERT_TRUE(db.has_value());
      ASSERT_TRUE(db->execute(c.edit).has_value()) << c.edit;
    }
    telemetry::ScopedCapture logs;
    auto db = Database::open(tmp.path(), quick());
    ASSERT_FALSE(db.has_value()) << c.edit;
    EXPECT_EQ(db.error(), AppError::database(c.error));
    EXPECT_FALSE(logs.contains(telemetry::Level::Info, "local database ready"));
  }
}

// Copies the database files as they are on disk right now: what a process that died at this
// moment leaves behind.
void copy_files(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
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
    ASSERT_EQ(conn->query_row("PRAGMA journal_mode = WAL", column<std::string>).value(), "wal");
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
    ASSERT_TRUE(conn->execute_batch(all[9].sql).has_value());
    copy_files(before, crashed);
  }

  auto db = Database::open(crashed, quick());
  ASSERT_THAT(db, IsOk());
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(applied_migrations(**conn).value().size(), schema_migrations().size());
  auto last = (*conn)->query_all("SELECT last_reviewed_at FROM flashcards ORDER BY id",
                                 column<std::optional<std::int64_t>>);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, (std::vector<std::optional<std::int64_t>>{300, std::nullopt}));
  EXPECT_EQ((*conn)->query_row("SELECT source FROM materials", column<std::string>).value(), "system");
}

TEST(DatabaseOpen, FailingMigrationLeavesEarlierOnesAndNothingOfItself) {
  TempDir tmp;
  auto conn = open_pooled_connection(tmp.path() / "tessarine.sqlite");
  ASSERT_TRUE(conn.has_value());
  const Migration list[] = {
      {1, "first", "CREATE TABLE a (x INTEGER);"},
      {2, "broken", "CREATE TABLE b (x INTEGER);\nINSERT INTO nowhere VALUES (1);"},
  };
  auto run = run_migrations(*conn, list);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), AppError::database("`error applying update`, `no such table: nowhere`"));
  EXPECT_EQ(applied_migrations(*conn).value().size(), 1u);
  EXPECT_EQ(conn->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'", column<int>).value(), 0);
  EXPECT_EQ(conn->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'", column<int>).value(), 1);

  // A fixed build applies it on the next start.
  const Migration fixed[] = {list[0], {2, "broken", "CREATE TABLE b (x INTEGER);"}};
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
  ASSERT_TRUE(run_migrations(*conn, std::span(list).first(1)).has_value());
  // The history row of migration 2 cannot be written, after its statements ran.
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TRIGGER no_history BEFORE INSERT ON schema_migrations WHEN NEW.version = 2 "
      "BEGIN SELECT RAISE(ABORT, 'history is read-only'); END;"));
  auto run = run_migrations(*conn, list);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), AppError::database("`error applying update`, `history is read-only`"));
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
  EXPECT_EQ(siphash13(bytes("a")), 4644417185603328019ULL);
  EXPECT_EQ(siphash13(bytes("abcdefgh")), 4574395652268504554ULL);
  EXPECT_EQ(siphash13(bytes("hello world, this is siphash")), 5423525549321838369ULL);
  const Migration m{1, "init", "CREATE TABLE t(x);"};
  EXPECT_EQ(m.checksum(), 11495623815880342745ULL);
  EXPECT_EQ(m.full_name(), "V0001__init");
}

TEST(DatabaseOpen, FolderThatCannotBeCreatedIsInternal) {
  TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  auto db = Database::open(tmp.path() / "file" / "data", quick());
  ASSERT_FALSE(db.has_value());
  EXPECT_THAT(db, ErrorIs(ErrorKind::Internal));
}

TEST(DatabaseOpen, TheFolderAndTheFilesAreTheOwnersAloneWhateverTheUmask) {
  TempDir tmp;
  const mode_t old = ::umask(0);
  auto db = Database::open(tmp.path() / "data", quick());
  ::umask(old);
  ASSERT_TRUE(db.has_value()) << db.error().fmt();
  ASSERT_TRUE(db->execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)"));
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(mode(tmp.path() / "data"), 0700);
  for (const char* f : {"tessarine.sqlite", "tessarine.sqlite-wal", "tessarine.sqlite-shm"}) {
    EXPECT_EQ(mode(tmp.path() / "data" / f), 0600) << f;
  }
}

TEST(DatabaseOpen, FileThatIsNotADatabaseIsDatabaseError) {
  TempDir tmp;
  std::ofstream(tmp.path() / "tessarine.sqlite") << std::string(4096, 'x');
  auto db = Database::open(tmp.path(), quick());
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error(), AppError::database("file is not a database"));
}

// ---------------------------------------------------------------------------------------------
// Pool

TEST(DatabasePool, EveryConnectionIsSetUp) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick(3));
  ASSERT_TRUE(db.has_value());
  std::vector<PooledConnection> held;
  for (int i = 0; i < 3; ++i) {
    auto c = db->conn();
    ASSERT_THAT(c, IsOk());
    EXPECT_EQ((*c)->query_row("PRAGMA foreign_keys", column<int>).value(), 1);
    // The busy time-out is the store's own handler (tests/database/write_gate_test.cpp).
    EXPECT_EQ((*c)->query_row("PRAGMA synchronous", column<int>).value(), 1);  // NORMAL
    held.push_back(std::move(*c));
  }
  // Foreign keys are enforced: removing a session takes its snapshots along.
  auto& c = *held[0];
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 0, 0);"
      "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) "
      "VALUES ('p1', 's1', 't', 'h', 0, 0);"
      "DELETE FROM sessions WHERE id = 's1';"));
  EXPECT_EQ(c.query_row("SELECT COUNT(*) FROM paragraph_snapshots", column<int>).value(), 0);
  auto orphan = c.execute(
      "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) "
      "VALUES ('p2', 'none', 't', 'h', 0, 0)");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error(), AppError::database("FOREIGN KEY constraint failed"));
}

TEST(DatabasePool, SizeFollowsTheProcessorCount) {
  EXPECT_EQ(pool_size_for(0), 2u);
  EXPECT_EQ(pool_size_for(1), 2u);
  EXPECT_EQ(pool_size_for(2), 2u);
  EXPECT_EQ(pool_size_for(8), 8u);
  TempDir tmp;
  DatabaseOptions o;
  o.connection_timeout = std::chrono::milliseconds(500);
  auto db = Database::open(tmp.path(), o);
  ASSERT_TRUE(db.has_value());
  const std::size_t expected = std::max(2u, std::thread::hardware_concurrency());
  EXPECT_EQ(db->pool().max_size(), expected);
  EXPECT_EQ(db->pool().open_count(), expected);
}

TEST(DatabasePool, ExhaustedPoolTimesOut) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick(2));
  ASSERT_TRUE(db.has_value());
  auto a = db->conn();
  auto b = db->conn();
  ASSERT_TRUE(a && b);
  auto c = db->conn();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), AppError::database("timed out waiting for connection"));

  // A waiter gets the connection given back meanwhile (so a full pool is waited on, not refused).
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto released = std::move(*a);
  });
  auto d = db->conn();
  giver.join();
  EXPECT_TRUE(d.has_value());

  // Assigning over a held connection gives it back first.
  d = std::move(b);
  auto e = db->conn();
  EXPECT_TRUE(e.has_value());
}

TEST(DatabasePool, ThreadsShareThePool) {
  TempDir tmp;
  DatabaseOptions o;
  o.pool_size = 2;
  auto db = Database::open(tmp.path(), o);
  ASSERT_TRUE(db.has_value());
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, copy = *db] {
      for (int i = 0; i < kEach; ++i) {
        auto n = copy.transaction([&](Connection& c) -> Status {
          auto r = c.execute("INSERT INTO app_meta (key, value) VALUES (?, ?)",
                             std::to_string(t) + ":" + std::to_string(i), i);
          if (!r) return fail(r.error());
          return {};
        });
        if (!n) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(db->query_row("SELECT COUNT(*) FROM app_meta", column<int>).value(), kThreads * kEach);
  EXPECT_EQ(db->pool().open_count(), 2u);
}

TEST(DatabasePool, FailedConnectionAttemptsAreNamedInTheTimeout) {
  int attempts = 0;
  PoolOptions o;
  o.max_size = 2;
  o.connection_timeout = std::chrono::milliseconds(100);
  auto pool = Pool::build(
      [&]() -> Result<Connection> {
        ++attempts;
        return fail(AppError::database("unable to open database file"));
      },
      o);
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error(), AppError::database("timed out waiting for connection: unable to open database file"));
  EXPECT_GT(attempts, 1);  // retried until the time-out
}

TEST(DatabasePool, ConnectionLeftInATransactionIsRolledBackWhenReturned) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick(2));
  ASSERT_TRUE(db.has_value());
  {
    auto c = db->conn();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->execute_batch("BEGIN IMMEDIATE; INSERT INTO app_meta VALUES ('k', 'v');"));
  }
  for (int i = 0; i < 2; ++i) {
    auto c = db->conn();
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE((*c)->autocommit());
    EXPECT_EQ((*c)->query_row("SELECT COUNT(*) FROM app_meta", column<int>).value(), 0);
  }
}

TEST(DatabasePool, MaintenanceReplacesExpiredConnections) {
  TempDir tmp;
  const auto path = tmp.path() / "x.sqlite";
  int opened = 0;
  PoolOptions o;
  o.max_size = 2;
  o.idle_timeout = std::chrono::milliseconds(20);
  o.maintenance_interval = std::chrono::milliseconds(0);  // passes run by hand below
  auto pool = Pool::build(
      [&] {
        ++opened;
        return open_pooled_connection(path);
      },
      o);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(opened, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  (*pool)->maintain();
  EXPECT_EQ(opened, 4);
  EXPECT_EQ((*pool)->open_count(), 2u);
  EXPECT_EQ((*pool)->idle_count(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Statements, rows and transactions

TEST(DatabaseStatements, RowsMapWithTypeChecks) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick());
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->execute("INSERT INTO app_meta (key, value) VALUES (?, ?)", "k1", std::nullopt));
  ASSERT_TRUE(db->execute("INSERT INTO app_meta (key, value) VALUES (?, ?)", std::string("k2"),
                          std::optional<std::string>("v2")));

  auto none = db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "k1");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), AppError::database("Invalid column type Null at index: 0, name: value"));
  EXPECT_EQ(db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::optional<std::string>>, "k1").value(),
            std::nullopt);
  EXPECT_EQ(db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "k2").value(), "v2");

  auto missing = db->query_row("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::not_found());
  EXPECT_EQ(db->query_optional("SELECT value FROM app_meta WHERE key = ?", column<std::string>, "nope").value(),
            std::nullopt);

  auto wrong = db->query_row("SELECT key FROM app_meta WHERE key = ?", column<std::int64_t>, "k2");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), AppError::database("Invalid column type Text at index: 0, name: key"));

  auto count = db->execute("DELETE FROM app_meta WHERE key = ?");
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error(), AppError::database("Wrong number of parameters passed to query. Got 0, needed 1"));

  // Text that looks like SQL stays a value.
  ASSERT_TRUE(db->execute("INSERT INTO app_meta (key, value) VALUES (?, ?)", "k3", "x'); DROP TABLE notes; --"));
  EXPECT_EQ(db->query_row("SELECT value FROM app_meta WHERE key = 'k3'", column<std::string>).value(),
            "x'); DROP TABLE notes; --");
  EXPECT_EQ(db->query_row("SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes'", column<int>).value(), 1);
}

TEST(DatabaseStatements, CacheKeepsSixteenStatements) {
  TempDir tmp;
  auto conn = open_pooled_connection(tmp.path() / "x.sqlite");
  ASSERT_TRUE(conn.has_value());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(conn->query_row("SELECT " + std::to_string(i), column<int>).has_value());
  }
  EXPECT_EQ(conn->cached_statements(), 16u);
  // The most recent ones are kept and reused.
  ASSERT_TRUE(conn->query_row("SELECT 19", column<int>).has_value());
  EXPECT_EQ(conn->cached_statements(), 16u);
}

TEST(DatabaseStatements, ABorrowedStatementGoesBackToAConnectionThatMoved) {
  TempDir tmp;
  auto opened = open_pooled_connection(tmp.path() / "x.sqlite");
  ASSERT_TRUE(opened.has_value());
  std::optional<Connection> moved;
  {
    auto stmt = opened->prepare_cached("SELECT 7");
    ASSERT_TRUE(stmt.has_value());
    moved.emplace(std::move(*opened));  // e.g. the pool re-seats its connection while one is borrowed
    ASSERT_TRUE((*stmt)->step().has_value());
  }  // the statement goes back here
  EXPECT_EQ(moved->cached_statements(), 1u);
  EXPECT_EQ(moved->query_row("SELECT 7", column<int>).value(), 7);
  EXPECT_EQ(moved->cached_statements(), 1u);
}

TEST(DatabaseStatements, TransactionCommitsOrRollsBack) {
  TempDir tmp;
  auto db = Database::open(tmp.path(), quick());
  ASSERT_TRUE(db.has_value());
  auto ok = db->transaction([](Connection& c) -> Result<int> {
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('a', '1')"); !n) return fail(n.error());
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('b', '2')"); !n) return fail(n.error());
    return 2;
  });
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 2);

  auto bad = db->transaction([](Connection& c) -> Status {
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('c', '3')"); !n) return fail(n.error());
    if (auto n = c.execute("INSERT INTO app_meta VALUES ('a', 'again')"); !n) return fail(n.error());
    return {};
  });
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), AppError::database("UNIQUE constraint failed: app_meta.key"));
  EXPECT_EQ(db->query_row("SELECT COUNT(*) FROM app_meta", column<int>).value(), 2);
}

}  // namespace
}  // namespace tess::database
