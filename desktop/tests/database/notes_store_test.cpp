/*
 * Drives the note, folder and concept link commands by name with JSON arguments, and checks both
 * the replies and the rows left in the store. Tests seed rows with plain SQL, call a command
 * through ok or err, then read back columns that the reply does not show with scalar. Seeded rows
 * carry tiny timestamps and often a cleared dirty flag, so a write by the command shows as a newer
 * time or a raised flag. Rows are deleted by setting a flag, so several tests check how such
 * tombstones are treated. The concurrency test calls NotesRepo directly from several threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "content_fixture.hpp"
#include "database/notes.hpp"

namespace tess::database {
namespace {

using json::Json;

// Holds a single quote, semicolons, a comment marker and double quotes, so text spliced into a
// statement instead of bound would break it or come back changed.
const std::string kTricky = "Robert'); DROP TABLE notes; -- \"quoted\" ; SELECT * FROM note_folders WHERE 1=1";

TEST_F(ContentStore, SaveNoteStoresItAsGiven) {
  exec("INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 1, 1)");
  auto n = ok("db_save_note", {{"input", {{"source_text", "  " + kTricky + "  "}}}});
  EXPECT_EQ(n["source_text"], "  " + kTricky + "  ");
  // Optional inputs left out of the call come back as null; streaming k names the column when one
  // fails.
  for (const char* k : {"folder_id", "material_id", "session_id", "page", "source_uri", "title", "body_md"})
    EXPECT_EQ(n[k], nullptr) << k;
  EXPECT_EQ(n["tags_json"], "[]");
  EXPECT_EQ(n["concept_ids_json"], "[]");
  EXPECT_TRUE(n["dirty"].get<bool>());
  // Both times are equal on a new note, so a later difference means an update.
  EXPECT_EQ(n["created_at"], n["updated_at"]);
  // Positions map to source_text, material_id, session_id, page and source_uri, as the checks
  // below confirm.
  auto full = ok("db_save_note",
                 {{"input", Json::array({"sel", "m1", "", 4, "https://example.org/a?b=c&d"})}});  // the array form
  EXPECT_EQ(full["material_id"], "m1");
  EXPECT_EQ(full["session_id"], "");  // optional texts unchanged, empty ones included
  EXPECT_EQ(full["page"], 4);
  EXPECT_EQ(full["source_uri"], "https://example.org/a?b=c&d");
  // Whitespace counts as empty for this check only: the padded text above was stored with its
  // spaces.
  EXPECT_EQ(err("db_save_note", {{"input", {{"source_text", " \n "}}}}), invalid("source_text must not be empty"));
  // A missing required key yields a bare JSON string, whereas errors raised by the command itself
  // are objects with a kind.
  EXPECT_TRUE(err("db_save_note", {{"input", {{"material_id", "m1"}}}}).is_string());  // refused before the body
}

TEST_F(ContentStore, NoteListUpdateAndDelete) {
  // Makes n1 to n2100 with the row number as both times, and files the even ones in f1. With n2100
  // tombstoned, 2099 live notes remain, 1049 of them in f1 (2, 4, ... 2098).
  exec("INSERT INTO note_folders (id, name, created_at, updated_at) VALUES ('f1', 'F', 1, 1);"
       "WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 2100) "
       "INSERT INTO notes (id, folder_id, source_text, created_at, updated_at) "
       "SELECT 'n' || i, CASE WHEN i % 2 = 0 THEN 'f1' END, 's', i, i FROM seq;"
       "UPDATE notes SET deleted = 1 WHERE id = 'n2100'");
  // A null limit means 500, 0 is raised to 1 and 5000 is cut to 2000. A blank folder means no
  // filter, " f1 " is trimmed, and an unknown folder gives an empty list, not an error.
  struct Case {
    Json folder;
    Json limit;
    std::size_t rows;
    const char* first;
  } cases[] = {{nullptr, nullptr, 500, "n2099"}, {"  ", 0, 1, "n2099"}, {nullptr, 5000, 2000, "n2099"},
               {" f1 ", 5000, 1049, "n2098"}, {"nope", nullptr, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.dump() + " " + c.limit.dump());
    auto rows = ok("db_get_notes", {{"folderId", c.folder}, {"limit", c.limit}});
    // Must be an ASSERT: reading rows[0] after a wrong size could index an empty list.
    ASSERT_EQ(rows.size(), c.rows);
    if (c.rows) {
      EXPECT_EQ(rows[0]["id"], c.first);
    }
  }
  EXPECT_EQ(ok("db_get_notes").size(), 500u);  // both keys absent

  // The id and title are trimmed but the body is kept as given, since leading spaces can matter
  // there.
  auto up = ok("db_update_note", {{"id", " n1 "}, {"title", "  " + kTricky + "  "}, {"bodyMd", "  body  "}});
  EXPECT_EQ(up["title"], kTricky);
  EXPECT_EQ(up["body_md"], "  body  ");
  EXPECT_GT(up["updated_at"].get<std::int64_t>(), 2100);
  // A blank title is stored as an empty string, not as null, and an empty body is accepted.
  EXPECT_EQ(ok("db_update_note", {{"id", "n1"}, {"title", "   "}, {"bodyMd", ""}})["title"], "");
  EXPECT_EQ(err("db_update_note", {{"id", "n2100"}, {"title", "t"}, {"bodyMd", "b"}})["kind"], "NotFound");
  // The title is still NULL, so the refused update did not touch the tombstone.
  EXPECT_EQ(scalar("SELECT title IS NULL FROM notes WHERE id = 'n2100'"), 1);
  EXPECT_EQ(err("db_update_note", {{"id", " "}, {"title", "t"}, {"bodyMd", "b"}}), invalid("id must not be empty"));

  EXPECT_EQ(ok("db_delete_note", {{"id", "n1"}}), nullptr);
  EXPECT_EQ(ok("db_delete_note", {{"id", "n1"}}), nullptr);  // a tombstone is rewritten
  EXPECT_EQ(err("db_delete_note", {{"id", "nope"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_delete_note", {{"id", ""}}), invalid("id must not be empty"));
}

TEST_F(ContentStore, MoveNoteOnlyIntoLiveFolders) {
  // n1 starts with dirty = 0 and time 1, so the move has to change both for the checks below to
  // pass.
  exec("INSERT INTO note_folders (id, name, created_at, updated_at, deleted) VALUES ('live', 'L', 1, 1, 0),"
       " ('gone', 'G', 1, 1, 1);"
       "INSERT INTO notes (id, source_text, created_at, updated_at, dirty) VALUES ('n1', 's', 1, 1, 0);"
       "INSERT INTO notes (id, source_text, created_at, updated_at, deleted) VALUES ('dead', 's', 1, 1, 1)");
  auto moved = ok("db_move_note", {{"id", " n1 "}, {"folderId", " live "}});
  EXPECT_EQ(moved["folder_id"], "live");
  EXPECT_TRUE(moved["dirty"].get<bool>());
  EXPECT_GT(moved["updated_at"].get<std::int64_t>(), 1);
  for (const Json& unfile : {Json(nullptr), Json(""), Json("  ")}) {
    // Files the note again before each round; otherwise the second and third values would pass on
    // a note already unfiled.
    exec("UPDATE notes SET folder_id = 'live' WHERE id = 'n1'");
    EXPECT_EQ(ok("db_move_note", {{"id", "n1"}, {"folderId", unfile}})["folder_id"], nullptr);
  }
  // Back to filed and clean, so that the query after the two refusals can show that neither wrote
  // anything.
  exec("UPDATE notes SET folder_id = 'live', dirty = 0 WHERE id = 'n1'");
  // A deleted folder and one that did not exist give the same NotFound.
  EXPECT_EQ(err("db_move_note", {{"id", "n1"}, {"folderId", "gone"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_move_note", {{"id", "n1"}, {"folderId", "never"}})["kind"], "NotFound");
  EXPECT_EQ(scalar("SELECT folder_id = 'live' AND dirty = 0 FROM notes WHERE id = 'n1'"), 1);
  EXPECT_EQ(err("db_move_note", {{"id", "dead"}, {"folderId", "live"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_move_note", {{"id", " "}, {"folderId", "live"}}), invalid("id must not be empty"));
}

TEST_F(ContentStore, FoldersFindOrCreateRenameAndList) {
  auto a = ok("db_create_note_folder", {{"name", "  Biology  "}});
  EXPECT_EQ(a["name"], "Biology");
  EXPECT_EQ(a["topic_seed"], nullptr);
  EXPECT_TRUE(a["dirty"].get<bool>());
  // Clears the flag left by the creation, so a write by the next call would show.
  exec("UPDATE note_folders SET dirty = 0");
  // The match ignores case, and the folder keeps its first spelling.
  auto same = ok("db_create_note_folder", {{"name", "BIOLOGY"}});
  EXPECT_EQ(same["id"], a["id"]);
  EXPECT_EQ(same["name"], "Biology");
  EXPECT_FALSE(same["dirty"].get<bool>());  // nothing written
  // U+3000 is the ideographic space: trimming covers Unicode whitespace, not just ASCII.
  EXPECT_EQ(err("db_create_note_folder", {{"name", "\u3000"}}), invalid("name must not be empty"));

  // A deleted folder no longer takes part in the name match, so the same name gives a new id.
  ok("db_delete_note_folder", {{"id", a["id"]}});
  auto fresh = ok("db_create_note_folder", {{"name", "biology"}});
  EXPECT_NE(fresh["id"], a["id"]);
  ok("db_create_note_folder", {{"name", kTricky}});
  ok("db_create_note_folder", {{"name", "alpha"}});
  ok("db_create_note_folder", {{"name", "Beta"}});
  std::vector<std::string> names;
  for (const auto& f : ok("db_get_note_folders")) names.push_back(f["name"]);
  // The order ignores case: by bytes, "Beta" and the text starting with "R" would come before
  // "alpha".
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "biology", kTricky}));

  // Renaming does not look for duplicates, so two live folders are now called "Beta".
  auto renamed = ok("db_rename_note_folder", {{"id", fresh["id"]}, {"name", " Beta "}});  // another folder's name
  EXPECT_EQ(renamed["name"], "Beta");
  EXPECT_EQ(err("db_rename_note_folder", {{"id", a["id"]}, {"name", "x"}})["kind"], "NotFound");
  // No folder has the id x, yet the blank name is reported: arguments are checked before the
  // lookup.
  EXPECT_EQ(err("db_rename_note_folder", {{"id", "x"}, {"name", " "}}), invalid("id and name must not be empty"));
  EXPECT_EQ(err("db_rename_note_folder", {{"id", " "}, {"name", "x"}}), invalid("id and name must not be empty"));
}

TEST_F(ContentStore, ConcurrentFolderCreationMakesOneFolder) {
  constexpr int kThreads = 8;
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes its own
    // element of a vector sized beforehand, so no lock is needed.
    threads.emplace_back([&, i] {
      auto f = NotesRepo::find_or_create_folder(db(), i % 2 ? "Physics" : "physics");
      // An error goes in as the id, so a single failing thread makes the set larger than one.
      ids[i] = f ? f->id : "error: " + f.error().debug();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0];
  // Also catches the case where all the threads fail with the same error, which the set alone
  // would accept.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM note_folders"), 1);
}

TEST_F(ContentStore, DeletingAFolderUnfilesItsNotesInOneTransaction) {
  exec("INSERT INTO note_folders (id, name, created_at, updated_at, dirty) VALUES ('f1', 'F', 1, 1, 0);"
       "INSERT INTO notes (id, folder_id, source_text, created_at, updated_at, dirty, deleted) VALUES"
       " ('live', 'f1', 's', 1, 1, 0, 0), ('dead', 'f1', 's', 1, 1, 0, 1)");
  // Makes the folder's own update fail, so the unfiling of its notes has to be undone with it.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF deleted ON note_folders BEGIN SELECT RAISE(ABORT, 'locked'); END");
  EXPECT_EQ(err("db_delete_note_folder", {{"id", "f1"}}), Json({{"kind", "Database"}, {"message", "locked"}}));
  EXPECT_EQ(scalar("SELECT folder_id = 'f1' AND dirty = 0 FROM notes WHERE id = 'live'"), 1);  // rolled back
  exec("DROP TRIGGER refuse");

  EXPECT_EQ(ok("db_delete_note_folder", {{"id", " f1 "}}), nullptr);
  EXPECT_EQ(scalar("SELECT folder_id IS NULL AND dirty = 1 AND updated_at > 1 AND deleted = 0 FROM notes WHERE id = 'live'"), 1);
  // Only live notes are unfiled; the tombstoned one keeps its folder.
  EXPECT_EQ(scalar("SELECT folder_id = 'f1' FROM notes WHERE id = 'dead'"), 1);
  EXPECT_EQ(scalar("SELECT deleted = 1 AND dirty = 1 AND updated_at > 1 FROM note_folders WHERE id = 'f1'"), 1);
  EXPECT_EQ(ok("db_delete_note_folder", {{"id", "f1"}}), nullptr);  // again
  EXPECT_EQ(err("db_delete_note_folder", {{"id", "nope"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_delete_note_folder", {{"id", ""}}), invalid("id must not be empty"));
}

TEST_F(ContentStore, ConceptLinksHeaviestFirst) {
  // Weights are i * 0.5, so l5100 would be heaviest at 2550 but is tombstoned, leaving l5099 at
  // 2549.5. The 5099 live links exceed the cap of 5000, so the cap is really reached.
  exec("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 5100) "
       "INSERT INTO concept_links (id, from_concept, to_concept, weight, created_at, updated_at) "
       "SELECT 'l' || i, 'a' || i, 'b', i * 0.5, i, i FROM seq;"
       "UPDATE concept_links SET deleted = 1 WHERE id = 'l5100'");
  struct Case {
    Json limit;
    std::size_t rows;
  } cases[] = {{nullptr, 1000}, {0, 1}, {9000, 5000}};
  for (const auto& c : cases) {
    auto rows = ok("db_get_concept_links", {{"limit", c.limit}});
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0]["id"], "l5099");
    // The insert names neither relation nor source, so these are default values.
    EXPECT_EQ(rows[0]["relation"], "related");
    EXPECT_EQ(rows[0]["source"], "note_agent");
    EXPECT_DOUBLE_EQ(rows[0]["weight"].get<double>(), 2549.5);
  }
  // Lookup by id returns tombstones too, unlike the listing. The outer value tells success, the
  // inner one whether a row was found.
  auto link = NotesRepo::get_concept_link(db(), "l5100");
  ASSERT_TRUE(link && *link);
  EXPECT_TRUE((*link)->deleted);
}

}  // namespace
}  // namespace tess::database
