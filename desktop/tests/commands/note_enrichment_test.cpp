// Note enrichment: the draft filed into the note, its folder and links; the offline queue entry;
// and what a failing step leaves behind.

#include "commands/note_enrichment.hpp"

#include "commands/ai_fixture.hpp"
#include "database/notes.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

// Inserts a highlight straight through the repository, without a capture, so every test starts
// from a note that has source text but no draft. The tests then run the command by name and look
// at the reply, the tables and the tasks it spawned.
class NoteEnrichment : public test_support::AiCommandTest {
 protected:
  void SetUp() override {
    AiCommandTest::SetUp();
    database::NewNote n;
    n.source_text = "Mitochondria make ATP.";
    note_ = database::NotesRepo::insert_highlight(db(), n).value();
  }
  // The id is passed on untouched, so a test can wrap it in blanks to see that the command trims
  // it.
  std::string args(const std::string& id) const {
    return Json{{"noteId", id}, {"req", {{"text", "Mitochondria make ATP."}, {"context", "chapter 2"}}}}.dump();
  }
  std::int64_t count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }

  // The note as it was inserted. It is not refreshed, which lets the offline test compare the
  // stored row with it.
  database::Note note_;
};

TEST_F(NoteEnrichment, DraftIsAppliedToTheNoteFolderAndLinks) {
  // The reply names this folder as " biology ". It has to be trimmed and compared without regard
  // to case to land here.
  auto existing = database::NotesRepo::find_or_create_folder(db(), "Biology").value();
  // Deleted, clean, manual and with weight 0.2, so that each of these values must change for the
  // checks below to pass. Its relation is 'related', which the first link of the reply leaves out:
  // the default has to be the same word for that link to find this row.
  sql("INSERT INTO concept_links (id, from_concept, to_concept, relation, weight, source, created_at, updated_at, "
      "deleted, dirty) VALUES ('dead', 'atp', 'energy', 'related', 0.2, 'manual', 1, 1, 1, 0)");
  // Three links make two rows. The first revives the dead one; the second and third agree in both
  // concepts and the relation, so the third overwrites the weight with 0.5.
  rig_.backend.on("POST", "/v1/ai/note",
                  FakeReply::json(R"({"title":"  Powerhouse ","summary_md":" **ATP** \n","folder":" biology ",
                    "tags":["cell","energy"],"concepts":["mito","atp"],
                    "links":[{"from_concept":" atp ","to_concept":"energy","weight":0.9},
                             {"from_concept":"mito","to_concept":"atp","relation":"makes"},
                             {"from_concept":"mito","to_concept":"atp","relation":"makes","weight":0.5}]})"));

  const Json out = ok("ai_generate_note", args("  " + note_.id + "\n"));
  ASSERT_EQ(out["status"], "ok");
  // The folder list is not filled in from the database: "Biology" is stored by now, yet
  // existing_folders goes out empty because the request gave none.
  EXPECT_EQ(bodies("/v1/ai/note")[0],
            R"({"text":"Mitochondria make ATP.","context":"chapter 2","existing_folders":[],"topic_hints":[]})");
  const Json& note = out["data"];
  EXPECT_EQ(note["id"], note_.id);
  EXPECT_EQ(note["folder_id"], existing.id);  // letter case ignored, no second folder
  EXPECT_EQ(count("note_folders"), 1);
  EXPECT_EQ(note["title"], "Powerhouse");
  EXPECT_EQ(note["body_md"], "**ATP**");
  EXPECT_EQ(note["tags_json"], R"(["cell","energy"])");
  EXPECT_EQ(note["concept_ids_json"], R"(["mito","atp"])");
  EXPECT_EQ(note["source_text"], "Mitochondria make ATP.");
  EXPECT_EQ(note["dirty"], true);

  // The dead link is revived with the agent's weight; the repeated link is one row, last weight.
  EXPECT_EQ(count("concept_links"), 2);
  auto revived = database::NotesRepo::get_concept_link(db(), "dead").value();
  ASSERT_TRUE(revived);
  EXPECT_FALSE(revived->deleted);
  EXPECT_TRUE(revived->dirty);
  EXPECT_DOUBLE_EQ(revived->weight, 0.9);
  EXPECT_EQ(revived->source, "note_agent");
  EXPECT_EQ(db().query_row("SELECT weight FROM concept_links WHERE from_concept = 'mito' AND relation = 'makes'",
                           database::column<double>)
                .value(),
            0.5);
  // One background task for the whole draft, not one for each link.
  EXPECT_EQ(spawned_.size(), 1u);
  EXPECT_EQ(queued_rows(), 0);
}

TEST_F(NoteEnrichment, BlankFolderNameIsAFolderLikeAnyOther) {
  // The two blanks are trimmed to an empty name, and that name is still used to find or create a
  // folder. It is not taken to mean that the draft has no folder.
  rig_.backend.on("POST", "/v1/ai/note", FakeReply::json(R"({"title":"t","summary_md":"s","folder":"  "})"));
  const Json out = ok("ai_generate_note", args(note_.id));
  auto folder = database::NotesRepo::get_folder(db(), out["data"]["folder_id"].get<std::string>()).value();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->name, "");
  EXPECT_EQ(spawned_.size(), 1u);  // no links, still synced
}

// The folder is filed before the note is updated, and the two do not share a transaction. When the
// update finds the note deleted, the new folder therefore stays, and no sync task is started.
TEST_F(NoteEnrichment, DeletedNoteIsNotFoundAfterTheFolderStep) {
  sql("UPDATE notes SET deleted = 1");
  rig_.backend.on("POST", "/v1/ai/note", FakeReply::json(R"({"title":"t","summary_md":"s","folder":"New"})"));
  EXPECT_EQ(error("ai_generate_note", args(note_.id)), R"({"kind":"NotFound"})");
  EXPECT_EQ(count("note_folders"), 1);
  EXPECT_TRUE(spawned_.empty());
}

// The note is written before its links and is not rolled back with them. The caller gets the
// Database error although the title has already been stored, and no sync task is started.
TEST_F(NoteEnrichment, FailingLinkKeepsTheNoteUpdate) {
  sql("DROP TABLE concept_links");
  rig_.backend.on("POST", "/v1/ai/note", FakeReply::json(R"({"title":"Kept","summary_md":"s","folder":"F",
                    "links":[{"from_concept":"a","to_concept":"b"}]})"));
  EXPECT_EQ(call("ai_generate_note", args(note_.id)).error["kind"], "Database");
  EXPECT_EQ(database::NotesRepo::get_note(db(), note_.id).value()->title, "Kept");
  EXPECT_TRUE(spawned_.empty());
}

TEST_F(NoteEnrichment, OfflineParksTheNoteAndTheRequestUnchanged) {
  rig_.backend.on("POST", "/v1/ai/note", FakeReply::drop());
  const Json out = ok("ai_generate_note", args(" " + note_.id + " "));
  ASSERT_EQ(out["status"], "queued");
  // Kind and payload are joined in the query so that one comparison covers both.
  const auto row = db().query_row("SELECT kind || '|' || payload_json FROM ai_request_queue WHERE request_id = ?1",
                                  database::column<std::string>, out["request_id"].get<std::string>())
                       .value();
  // The id is parked trimmed, and the request is the very body that was sent, byte for byte, so a
  // replay can repeat it.
  EXPECT_EQ(row, "note|{\"note_id\":\"" + note_.id + "\",\"request\":" + bodies("/v1/ai/note")[0] + "}");
  EXPECT_EQ(bus_.named("ai:queued").size(), 1u);
  const auto after = database::NotesRepo::get_note(db(), note_.id).value();
  EXPECT_EQ(after->source_text, note_.source_text);
  EXPECT_EQ(after->title, note_.title);
  // Parking must not touch the note at all, not even its time of change.
  EXPECT_EQ(after->updated_at, note_.updated_at);
  EXPECT_TRUE(spawned_.empty());
}

TEST_F(NoteEnrichment, RefusalsBeforeSending) {
  EXPECT_EQ(error("ai_generate_note", args(" ")), R"({"kind":"InvalidInput","message":"note_id must not be empty"})");
  // The missing text is caught while the arguments are decoded. Such an error is a plain string,
  // not an object with a kind.
  EXPECT_TRUE(call("ai_generate_note", R"({"noteId":"n","req":{}})").error.is_string());
  // The arguments are valid this time, so the missing sign-in is the one thing left to refuse. The
  // empty request log below covers all three refusals.
  sign_out();
  EXPECT_EQ(error("ai_generate_note", args(note_.id)), R"({"kind":"Unauthorized"})");
  EXPECT_TRUE(rig_.backend.requests().empty());
}

}  // namespace
}  // namespace tess::commands
