/*
 * Exercises sessions, materials and the opening of sources and URLs, partly through direct store
 * calls and partly through named commands whose JSON results or errors come back from ok() and
 * err(). Tests seed rows with raw SQL where they need exact ids, times or flags, run one
 * operation, then read the tables again. Deleting marks rows with a deleted flag, so many checks
 * look at which calls still see such rows. The opening tests send their targets to a recording
 * opener, so they can compare what would have been launched and confirm that refused sources never
 * reach it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "content_fixture.hpp"
#include "database/sessions.hpp"

namespace tess::database {
namespace {

using json::Json;

// `n` rows through one recursive statement: "INSERT ... SELECT ... FROM seq".
std::string seq(int n) {
  // Returns only the leading WITH clause, so the caller appends an INSERT that selects from seq. i
  // runs from 1 to n: seq(600) with 's' || i makes s1 to s600, and using i as the time makes the
  // highest number the newest.
  return "WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < " + std::to_string(n) + ") ";
}

// Covers the life of a session row, including the flags that each step has to set again.
TEST_F(ContentStore, SessionOpensAndClosesDirty) {
  auto s = insert_session(db(), "firefox", std::nullopt);
  ASSERT_TRUE(s.has_value());
  // A version 4 UUID in text form has 36 characters, with the version digit at index 14.
  EXPECT_EQ(s->id.size(), 36u);
  EXPECT_EQ(s->id[14], '4');
  EXPECT_EQ(s->updated_at, s->started_at);
  EXPECT_FALSE(s->ended_at);
  EXPECT_TRUE(s->dirty);
  // Clears both columns so that the later checks can pass only if end_session itself sets them.
  exec("UPDATE sessions SET dirty = 0, updated_at = 0");
  ASSERT_TRUE(database::end_session(db(), s->id));
  auto rows = ok("db_get_recent_sessions", {{"limit", nullptr}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["app"], "firefox");
  EXPECT_EQ(rows[0]["title"], nullptr);
  EXPECT_TRUE(rows[0]["dirty"].get<bool>());
  EXPECT_GT(rows[0]["ended_at"].get<std::int64_t>(), 0);
  // Closing uses one timestamp for both columns.
  EXPECT_EQ(rows[0]["updated_at"], rows[0]["ended_at"]);
  // An unknown id is no error and changes nothing.
  EXPECT_TRUE(database::end_session(db(), "nope"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 1);
}

TEST_F(ContentStore, SessionListLimitsAndCountIgnoreTombstones) {
  exec(seq(600) + "INSERT INTO sessions (id, started_at, updated_at) SELECT 's' || i, i, i FROM seq");
  // Tombstones the newest row, so a listing that forgot the filter would start with s600 instead
  // of s599.
  exec("UPDATE sessions SET deleted = 1 WHERE id = 's600'");
  // An absent or null limit means 50. Other values are clamped to 1 through 500, so 0 and -3 still
  // return one row and 10000 returns 500 of the 599 live ones.
  struct Case {
    Json limit;
    std::size_t rows;
  } cases[] = {{nullptr, 50}, {0, 1}, {-3, 1}, {7, 7}, {10000, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    auto rows = ok("db_get_recent_sessions", {{"limit", c.limit}});
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0]["id"], "s599");  // newest live first
  }
  EXPECT_EQ(ok("db_get_recent_sessions", Json::object()).size(), 50u);  // absent key
  EXPECT_EQ(ok("db_count_sessions"), 599);
}

TEST_F(ContentStore, FindOrCreateMaterialByKey) {
  auto a = find_or_create_material(db(), "web", "First", "https://a.example", "https://a.example");
  // The last argument is the key and decides the match alone. The new title and address are
  // ignored, and the existing material comes back unchanged.
  auto b = find_or_create_material(db(), "web", "Other title", "https://b.example", "https://a.example");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(b->title, "First");
  EXPECT_EQ(a->source, "system");
  EXPECT_TRUE(a->dirty);
  // Case-sensitive key; no key always creates.
  auto c = find_or_create_material(db(), "web", std::nullopt, std::nullopt, "HTTPS://A.EXAMPLE");
  auto d = find_or_create_material(db(), "web", std::nullopt, std::nullopt, std::nullopt);
  auto e = find_or_create_material(db(), "web", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_NE(c->id, a->id);
  EXPECT_NE(d->id, e->id);
  // After a delete the same key makes a new material.
  ok("db_delete_material", {{"materialId", a->id}});
  // Created without an address, so it cannot satisfy the lookup by source that follows.
  auto f = find_or_create_material(db(), "web", "Again", std::nullopt, "https://a.example");
  EXPECT_NE(f->id, a->id);
  EXPECT_EQ(f->title, "Again");
  auto by_source = MaterialsRepo::find_by_source(db(), "https://a.example");
  // Two layers: the outer value says that the query ran, the inner one whether a material was
  // found. Finding nothing is a success with an empty inner value.
  ASSERT_TRUE(by_source.has_value());
  EXPECT_FALSE(by_source->has_value());  // the only material with that URI is tombstoned
}

TEST_F(ContentStore, SqlLikeTextRoundTrips) {
  // Mixes quotes, a semicolon, comment marks and whole statements. Such text must be stored as
  // data and come back byte for byte, and the session inserted with it must still be there.
  const std::string tricky = "O'Brien\"; DELETE FROM sessions; -- SELECT * FROM materials WHERE 'a'='a' /* ; */";
  auto s = insert_session(db(), tricky, tricky);
  ASSERT_TRUE(s.has_value());
  auto rows = ok("db_get_recent_sessions");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["app"], tricky);
  EXPECT_EQ(rows[0]["title"], tricky);
  auto m = find_or_create_material(db(), tricky, tricky, tricky, tricky);
  // Asks with the kind "web" although the material was stored under another kind, which shows that
  // the kind is not part of the match.
  auto again = find_or_create_material(db(), "web", std::nullopt, std::nullopt, tricky);
  ASSERT_TRUE(m && again);
  EXPECT_EQ(again->id, m->id);
  auto stored = MaterialsRepo::get(db(), m->id);
  EXPECT_EQ(json::to_json(**stored), json::to_json(*m));
  auto by_source = MaterialsRepo::find_by_source(db(), tricky);
  ASSERT_TRUE(by_source && *by_source);
  EXPECT_EQ((*by_source)->id, m->id);
}

TEST_F(ContentStore, ConcurrentFindOrCreateMakesOneMaterial) {
  constexpr int kThreads = 8;
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int round = 0; round < 5; ++round) {
    // A new key for each round means that the threads compete to create the material every time,
    // not just in the first round.
    const std::string key = "video:" + std::to_string(round);
    threads.clear();
    for (int i = 0; i < kThreads; ++i) {
      // i is captured by value because the loop changes it while threads run. Each thread writes
      // only its own slot of ids, so the vector needs no lock, and key outlives the threads
      // because they are joined within the round.
      threads.emplace_back([&, i] {
        auto m = find_or_create_material(db(), "video", "t", std::nullopt, key);
        ids[i] = m ? m->id : "error: " + m.error().debug();
      });
    }
    for (auto& t : threads) t.join();
    // An error text in one slot makes the set larger than one. Eight identical errors would still
    // form a single entry, so the row count is checked as well.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0];
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM materials WHERE content_hash = '" + key + "'"), 1);
  }
}

TEST_F(ContentStore, CreateMaterialSources) {
  // The source is trimmed and lowercased, and null or blank becomes "hardcopy". That source makes
  // the kind "book", and the others here make it "document". The last case needs lowercasing
  // beyond ASCII.
  struct Case {
    Json source;
    const char* stored;
    const char* kind;
  } cases[] = {{nullptr, "hardcopy", "book"},
               {"  HardCopy  ", "hardcopy", "book"},
               {"Mobile", "mobile", "document"},
               {"   ", "hardcopy", "book"},
               {"ÉCRAN", "écran", "document"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.dump());
    auto m = ok("db_create_material", {{"title", "  A book  "}, {"source", c.source}});
    EXPECT_EQ(m["source"], c.stored);
    EXPECT_EQ(m["kind"], c.kind);
    EXPECT_EQ(m["title"], "A book");
    // The key is built from the material's own id, so two books entered by hand with the same
    // title remain separate materials.
    EXPECT_EQ(m["content_hash"], "manual:" + m["id"].get<std::string>());
    EXPECT_EQ(m["source_uri"], nullptr);
    EXPECT_EQ(m["created_at"], m["updated_at"]);
    EXPECT_TRUE(m["dirty"].get<bool>());
    auto stored = MaterialsRepo::get(db(), m["id"].get<std::string>());
    ASSERT_TRUE(stored && *stored);
    // Compares the whole stored row with the returned JSON, so a field that was set in the reply
    // but not saved would show.
    EXPECT_EQ(json::to_json(**stored), m);
  }
  EXPECT_EQ(err("db_create_material", {{"title", " \t "}, {"source", nullptr}}), invalid("title must not be empty"));
}

TEST_F(ContentStore, MaterialListAndRename) {
  exec(seq(1100) + "INSERT INTO materials (id, kind, created_at, updated_at) SELECT 'm' || i, 'web', i, i FROM seq");
  exec("UPDATE materials SET deleted = 1 WHERE id = 'm1100'");
  // The same clamping as for sessions with other bounds: null gives 200, -5 gives 1 and 5000 gives
  // 1000. The newest row, m1100, is tombstoned, so each list starts at m1099.
  struct Case {
    Json limit;
    std::size_t rows;
  } cases[] = {{nullptr, 200}, {-5, 1}, {5000, 1000}};
  for (const auto& c : cases) {
    auto rows = ok("db_get_materials", {{"limit", c.limit}});
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0]["id"], "m1099");
  }
  // Both the id and the title are trimmed, which is why the title comes back without its trailing
  // space.
  auto renamed = ok("db_rename_material", {{"materialId", " m5 "}, {"title", " New; DROP TABLE materials; -- "}});
  EXPECT_EQ(renamed["title"], "New; DROP TABLE materials; --");
  EXPECT_TRUE(renamed["dirty"].get<bool>());
  // m5 was seeded with the time 5, so a value above 1000 shows that the rename stamped the current
  // time.
  EXPECT_GT(renamed["updated_at"].get<std::int64_t>(), 1000);
  EXPECT_EQ(err("db_rename_material", {{"materialId", "m1100"}, {"title", "x"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_rename_material", {{"materialId", "m1"}, {"title", "  "}}), invalid("title must not be empty"));
  // With both arguments blank, the id is reported, so it is checked before the title.
  EXPECT_EQ(err("db_rename_material", {{"materialId", " "}, {"title", " "}}),
            invalid("material_id must not be empty"));
}

TEST_F(ContentStore, DeleteMaterialTombstonesEverythingAttachedAtOnce) {
  // m1 owns rows directly and through other rows. c2 has no material of its own and belongs to m1
  // only through paragraph p1; recall r1 and exposure e1 hang on c2, and metric x1 on assessment
  // a1. The rows of m2 are the control group. The dirty flags of three tables are cleared so that
  // the delete has to set them again.
  exec(R"sql(
INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1);
INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 1, 1), ('m2', 'web', 1, 1);
INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at)
  VALUES ('p1', 's1', 'm1', 't', 'h', 1, 1), ('p2', 's1', 'm2', 't', 'h', 1, 1);
INSERT INTO flashcards (id, material_id, paragraph_id, prompt, answer, due_at, created_at, updated_at)
  VALUES ('c1', 'm1', NULL, 'q', 'a', 1, 1, 1), ('c2', NULL, 'p1', 'q', 'a', 1, 1, 1), ('c3', 'm2', NULL, 'q', 'a', 1, 1, 1);
INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r1', 'c2', 3, 1, 1), ('r3', 'c3', 3, 1, 1);
INSERT INTO assessments (id, material_id, kind, payload_json, created_at, updated_at) VALUES ('a1', 'm1', 'quiz', '{}', 1, 1);
INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at) VALUES ('x1', 'a1', 1, 1, 1);
INSERT INTO kwl_charts (id, material_id, status_sig, payload_json, computed_at, created_at, updated_at)
  VALUES ('m1', 'm1', 's', '{}', 1, 1, 1);
INSERT INTO material_documents (id, material_id, source_sig, computed_at, created_at, updated_at) VALUES ('m1', 'm1', 's', 1, 1, 1);
INSERT INTO notes (id, material_id, source_text, created_at, updated_at) VALUES ('n1', 'm1', 'sel', 1, 1);
INSERT INTO card_exposure (id, flashcard_id, material_id, created_at, updated_at) VALUES ('e1', 'c2', NULL, 1, 1);
INSERT INTO recall_backlog (material_id, defer_count, created_at, updated_at) VALUES ('m1', 2, 1, 1);
UPDATE materials SET dirty = 0; UPDATE paragraph_snapshots SET dirty = 0; UPDATE flashcards SET dirty = 0;
)sql");
  // A failed lookup must not tombstone anything, so this runs before the real delete.
  EXPECT_EQ(err("db_delete_material", {{"materialId", "unknown"}})["kind"], "NotFound");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM materials WHERE deleted = 1"), 0);

  EXPECT_EQ(ok("db_delete_material", {{"materialId", " m1 "}}), nullptr);
  // One delete stamps one time on all the rows it touches, so the material's updated_at serves as
  // the reference for the rest.
  const std::int64_t t = scalar("SELECT updated_at FROM materials WHERE id = 'm1'");
  EXPECT_GT(t, 1);
  // Each entry is a table name with its WHERE clause. The query adds a condition that counts rows
  // still live, not dirty or stamped with another time, so 0 means that they were all handled
  // together.
  for (const char* row : {"materials WHERE id = 'm1'", "paragraph_snapshots WHERE id = 'p1'",
                          "flashcards WHERE id IN ('c1', 'c2')", "recalls WHERE id = 'r1'", "assessments WHERE id = 'a1'",
                          "assessment_metrics WHERE id = 'x1'", "kwl_charts WHERE id = 'm1'",
                          "material_documents WHERE id = 'm1'", "notes WHERE id = 'n1'", "card_exposure WHERE id = 'e1'"}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + row + " AND (deleted = 0 OR dirty = 0 OR updated_at != " +
                     std::to_string(t) + ")"),
              0);
  }
  // Backlog rows are removed outright and get no tombstone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_backlog"), 0);
  // The other material's rows are untouched.
  EXPECT_EQ(scalar("SELECT deleted + dirty FROM materials WHERE id = 'm2'"), 0);
  // Each flag is 0 or 1, so a sum of 0 means that neither row was deleted.
  EXPECT_EQ(scalar("SELECT deleted FROM flashcards WHERE id = 'c3'") + scalar("SELECT deleted FROM recalls WHERE id = 'r3'"), 0);
  // Already deleted: NotFound.
  EXPECT_EQ(err("db_delete_material", {{"materialId", "m1"}})["kind"], "NotFound");
}

TEST_F(ContentStore, DeleteMaterialIsAllOrNothing) {
  // Refuses the removal of the backlog row, which makes the delete fail in one of its tables. A
  // SQLite trigger fires per affected row, so the backlog row for m1 has to exist for it to act.
  exec(R"sql(
INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 1, 1);
INSERT INTO notes (id, material_id, source_text, created_at, updated_at) VALUES ('n1', 'm1', 'sel', 1, 1);
CREATE TRIGGER refuse BEFORE DELETE ON recall_backlog BEGIN SELECT RAISE(ABORT, 'backlog locked'); END;
INSERT INTO recall_backlog (material_id, created_at, updated_at) VALUES ('m1', 1, 1);
)sql");
  EXPECT_EQ(err("db_delete_material", {{"materialId", "m1"}}), Json({{"kind", "Database"}, {"message", "backlog locked"}}));
  // Neither the material nor its note may keep a tombstone from the failed attempt.
  EXPECT_EQ(scalar("SELECT deleted FROM materials WHERE id = 'm1'") + scalar("SELECT deleted FROM notes"), 0);
}

TEST_F(ContentStore, OpenMaterialSourceOnlyWebAndExistingFiles) {
  const auto doc = tmp_ / "notes on memory.pdf";
  std::ofstream(doc) << "x";
  // A space and an uppercase extension: the name has to be percent-decoded and the file type
  // matched without regard to case.
  const auto book = tmp_ / "Chapter 1.EPUB";
  std::ofstream(book) << "PK";
  // The launcher marker appears inside the page but does not open it, so this file must still
  // count as a document.
  const auto page = tmp_ / "library.html";
  std::ofstream(page) << "<!DOCTYPE html><title>[Desktop Entry]</title>";
  // 'file' holds the path with plain spaces and 'filepct' the same path percent-encoded; both must
  // open one file. 'gone' is tombstoned, yet its source can still be opened.
  exec("INSERT INTO materials (id, kind, source_uri, created_at, updated_at, deleted) VALUES "
       "('web', 'web', '  https://example.org/a?x=1&y=2|z  ', 1, 1, 0),"
       "('gone', 'web', 'http://example.org/', 1, 1, 1),"
       "('file', 'document', 'file://" + doc.string() + "', 1, 1, 0),"
       "('filepct', 'document', 'file://" + (tmp_.path() / "notes%20on%20memory.pdf").string() + "', 1, 1, 0),"
       "('book', 'document', 'file://" + (tmp_.path() / "Chapter%201.EPUB").string() + "', 1, 1, 0),"
       "('page', 'document', 'file://" + page.string() + "', 1, 1, 0)");
  struct Case {
    const char* id;
    platform::opener::RecordingOpener::Kind kind;
    std::string target;
  } opened[] = {{"web", platform::opener::RecordingOpener::Kind::Url, "https://example.org/a?x=1&y=2|z"},
                {"gone", platform::opener::RecordingOpener::Kind::Url, "http://example.org/"},
                {"file", platform::opener::RecordingOpener::Kind::File, doc.string()},
                {"filepct", platform::opener::RecordingOpener::Kind::File, doc.string()},
                {"book", platform::opener::RecordingOpener::Kind::File, book.string()},
                {"page", platform::opener::RecordingOpener::Kind::File, page.string()}};
  for (const auto& c : opened) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ok("db_open_material_source", {{"materialId", c.id}}), nullptr);
    // Stops the test here if nothing was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(opener_.calls().empty());
    EXPECT_EQ(opener_.calls().back(), (platform::opener::RecordingOpener::Call{c.kind, c.target}));
  }
  // Taken after the successful opens, so that the refusals below can be shown to add no call.
  const auto before = opener_.calls().size();

  // 'cmd' has no scheme, 'dir' names a directory instead of a file, and 'remote' carries a host
  // name in its file address.
  exec("INSERT INTO materials (id, kind, source_uri, created_at, updated_at) VALUES "
       "('none', 'web', NULL, 1, 1), ('blank', 'web', '  ', 1, 1),"
       "('js', 'web', 'javascript:alert(1)', 1, 1), ('cmd', 'web', 'calc.exe & rm -rf /', 1, 1),"
       "('missing', 'document', 'file:///no/such/file.pdf', 1, 1), ('dir', 'document', 'file://" +
       tmp_.path().string() + "', 1, 1), ('remote', 'document', 'file://server/share/a.pdf', 1, 1)");
  // Files that are not documents, files that would start a program whatever their name, and
  // paths that only reach a file through ".." segments.
  struct File {
    const char* name;
    // The ELF bytes are written as two adjacent literals because E is a hex digit and would
    // otherwise be read as part of the \x7f escape.
    std::string content;
    bool executable;
  } files[] = {
      {"tool.pdf", "%PDF", true},
      {"launcher.desktop", "[Desktop Entry]\nExec=sh\n", false},
      {"launcher.pdf", "\xEF\xBB\xBF# made by hand\n\n  [Desktop Entry]\nExec=sh\n", false},
      {"readme.txt", "#!/bin/sh\nrm -rf ~\n", false},
      {"setup.SH", "echo\n", false},
      {"program.txt", "\x7f" "ELF\x02\x01", false},
      {"setup.pdf", "MZ\x90\x00", false},
      {"passwd", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"settings.conf", "a=1\n", false},
      {"macro.docm", "PK", false},
  };
  for (const auto& f : files) {
    // Binary mode keeps the bytes as given, since the leading bytes decide how a file is judged.
    std::ofstream(tmp_ / f.name, std::ios::binary) << f.content;
    if (f.executable) {
      // Adds the owner's execute bit and keeps the other permissions. It is the only thing that
      // marks "tool.pdf" as a program, as its content starts like a normal PDF.
      std::filesystem::permissions(tmp_ / f.name, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    }
  }
  // Returns a complete SQL string literal, quotes included, so it can be placed directly in the
  // VALUES list.
  const auto uri = [&](const std::string& name) { return "'file://" + (tmp_.path() / name).string() + "'"; };
  std::string rows;
  for (const auto& f : files) {
    rows += std::string(rows.empty() ? "" : ", ") + "('" + f.name + "', 'document', " + uri(f.name) + ", 1, 1)";
  }
  // %2e%2e decodes to "..", so 'proc' checks the path after decoding. 'dev' exists but is a
  // device, not a regular file.
  exec("INSERT INTO materials (id, kind, source_uri, created_at, updated_at) VALUES " + rows +
       ", ('proc', 'document', 'file:///%2e%2e/proc/self/status', 1, 1), ('dev', 'document', 'file:///dev/null', 1, 1)");
  const std::string no_file = "the material's source file does not exist on this computer";
  const std::string not_web = "the material's source is not a web address or a local file";
  const std::string runs = "the material's source is a program or script and is not opened";
  const std::string not_doc =
      "the material's source is not a document, e-book, picture, sound or video file, so it is not opened";
  // The message shows which rule refused the source. "readme.txt" has an ordinary document
  // extension but is refused as a program because its content starts with "#!". "setup.SH" has no
  // such start, so it is refused for its type instead.
  struct Refused {
    const char* id;
    std::string message;
  } refused[] = {{"none", "material has no source to open"}, {"blank", "material has no source to open"},
                 {"js", not_web}, {"cmd", not_web}, {"missing", no_file}, {"dir", no_file}, {"remote", no_file},
                 {"tool.pdf", runs}, {"launcher.desktop", runs}, {"launcher.pdf", runs}, {"readme.txt", runs},
                 {"setup.SH", not_doc}, {"program.txt", runs}, {"setup.pdf", runs}, {"passwd", not_doc},
                 {"settings.conf", not_doc}, {"macro.docm", not_doc}, {"proc", no_file}, {"dev", no_file}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(err("db_open_material_source", {{"materialId", c.id}}), invalid(c.message));
  }
  // A blank id is simply not found here, whereas renaming reports it as invalid input.
  EXPECT_EQ(err("db_open_material_source", {{"materialId", "  "}})["kind"], "NotFound");
  EXPECT_EQ(opener_.calls().size(), before);

  // Reuses the 'web' row that opened before, so the only difference is the opener's failure, which
  // comes back as an Internal error with a prefix.
  opener_.fail_with("No such file or directory");
  EXPECT_EQ(err("db_open_material_source", {{"materialId", "web"}}),
            Json({{"kind", "Internal"}, {"message", "failed to open source: No such file or directory"}}));
}

TEST_F(ContentStore, OpenExternalUrl) {
  // The address is parsed and rebuilt before opening: outer spaces go, scheme and host become
  // lowercase, the default port 443 is dropped and the space in the path becomes %20.
  EXPECT_EQ(ok("open_external_url", {{"url", "  HTTPS://Example.ORG:443/a b?q=1  "}}), nullptr);
  EXPECT_EQ(opener_.calls().back().target, "https://example.org/a%20b?q=1");
  // Port 8080 is not the default for http and is kept, and an empty path becomes "/".
  EXPECT_EQ(ok("open_external_url", {{"url", "http://example.org:8080"}}), nullptr);
  EXPECT_EQ(opener_.calls().back().target, "http://example.org:8080/");
  // Parse errors are reported with their own messages; addresses that parse but use another scheme
  // get the http(s) message. A space is an error in the host although it is encoded in a path, and
  // 99999 is above the highest port, 65535.
  struct Case {
    const char* url;
    const char* message;
  } cases[] = {{"example.org/page", "relative URL without a base"},
               {"", "relative URL without a base"},
               {"https://", "empty host"},
               {"http://example.org:99999/", "invalid port number"},
               {"http://example.org:8x/", "invalid port number"},
               {"http://exa mple.org/", "invalid domain character"},
               {"mailto:someone@example.org", "only http(s) URLs allowed"},
               {"file:///etc/passwd", "only http(s) URLs allowed"},
               {"javascript:alert(1)", "only http(s) URLs allowed"},
               {"ftp://example.org/", "only http(s) URLs allowed"}};
  const auto before = opener_.calls().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(err("open_external_url", {{"url", c.url}}), invalid(c.message));
  }
  // None of the refused addresses may have been passed on to the opener.
  EXPECT_EQ(opener_.calls().size(), before);
}

}  // namespace
}  // namespace tess::database
