// Every kind of request the AI commands park, parked as a page's call parks it and replayed by the
// queue worker with the application's handlers: the reply is stored as the page stores a direct
// reply, in one transaction with the row's completion, and "ai:completed" follows only then.

#include <gtest/gtest.h>

#include "cloud/api/queue_worker.hpp"
#include "commands/ai.hpp"
#include "commands/ai_fixture.hpp"
#include "database/notes.hpp"

namespace tess::commands {
namespace {

using json::Json;
using test_support::FakeReply;

constexpr const char* kAssessment =
    R"({"title":"Cells","questions":[{"id":"q1","type":"true_false","prompt":"Cells divide.","correct":"true"}]})";

// Every test takes the same path: park() runs the real command against a dropped connection, the
// test then sets the reply the backend will give, and pass() lets the worker replay the row.
// Nothing is put into the queue table by hand, so the command and the replay handler are checked
// against each other.
class QueueReplay : public test_support::AiCommandTest {
 protected:
  // The command's call while the backend is unreachable: it parks the request.
  std::string park(const std::string& command, const std::string& path, const std::string& args) {
    // A scripted reply is used up by one call and goes ahead of a standing one set with on(). That
    // is why a test can park a second request after it has set the good reply, and still have that
    // reply for the next pass.
    rig_.backend.script("POST", path, FakeReply::drop());
    const Json out = ok(command, args);
    EXPECT_EQ(out["status"], "queued") << out.dump();
    return out.value("request_id", "");
  }
  // A new worker for each pass, so what carries over from one pass to the next is what the
  // database holds.
  Status pass() { return cloud::api::QueueWorker(db(), api_, bus_, queue_replay_handlers(), clock_).run_pass(); }
  std::string text(const std::string& query) { return db().query_row(query, database::column<std::string>).value(); }
  std::string status(const std::string& id) {
    return db().query_row("SELECT status FROM ai_request_queue WHERE request_id = ?1", database::column<std::string>, id)
        .value();
  }
  // Can be called several times for one material: the session and the material are inserted only
  // if they are not there yet. The words are spliced into the SQL, so they must not contain a
  // single quote.
  void paragraph(const std::string& material, const std::string& words) {
    // Runs on across calls, which keeps the ids and hashes of the snapshots distinct.
    static int n = 0;
    const std::string id = std::to_string(++n);
    sql("INSERT OR IGNORE INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)");
    sql("INSERT OR IGNORE INTO materials (id, kind, created_at, updated_at) VALUES ('" + material + "', 'web', 1, 1)");
    sql("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at) VALUES ('p" +
        id + "', 's', '" + material + "', '" + words + "', 'h" + id + "', 1, 1)");
  }
};

TEST_F(QueueReplay, FlashcardsAreStoredForTheirMaterial) {
  sql("INSERT INTO materials (id, kind, title, created_at, updated_at) VALUES ('m1', 'web', 'Cells', 1, 1)");
  const auto id = park("ai_generate_flashcards", "/v1/ai/flashcards",
                       R"({"req":{"chunk":"ATP powers the cell.","material_id":"m1"}})");
  // Parking alone stores no cards.
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), 0);

  // Two cards come back, but the front of the second is blank after trimming, so one row is
  // expected.
  rig_.backend.on("POST", "/v1/ai/flashcards",
                  FakeReply::json(R"({"cards":[{"front":"What is ATP?","back":"The energy carrier"},)"
                                  R"({"front":"  ","back":"blank front is skipped"}]})"));
  ASSERT_TRUE(pass());
  // The first body is the call that was dropped, the second is the replay: the worker sends what
  // was parked, unchanged.
  EXPECT_EQ(bodies("/v1/ai/flashcards")[0], bodies("/v1/ai/flashcards")[1]);
  EXPECT_EQ(text("SELECT prompt || '|' || answer || '|' || material_id || '|' || dirty FROM flashcards"),
            "What is ATP?|The energy carrier|m1|1");
  EXPECT_EQ(status(id), "completed");
  EXPECT_EQ(bus_.named("ai:completed").size(), 1u);
}

// The request carries nothing but text, no material id. The handler has to find the material by
// matching the pieces between blank lines with the stored paragraphs.
TEST_F(QueueReplay, AnAssessmentIsStoredUnderTheMaterialItWasMadeFrom) {
  paragraph("m-cells", "Cells divide by mitosis.");
  paragraph("m-cells", "Each daughter cell gets a copy.");
  // A second material, so that picking just any stored material would not do.
  paragraph("m-other", "Rivers run to the sea.");
  // The page sends the material's paragraphs, several of them joined by a blank line.
  const auto id = park("ai_generate_assessment", "/v1/ai/assessment",
                       R"({"req":{"materials":["Cells divide by mitosis.\n\nEach daughter cell gets a copy."]}})");

  // This reply stands for the rest of the test and also answers the second request below.
  rig_.backend.on("POST", "/v1/ai/assessment", FakeReply::json(kAssessment));
  ASSERT_TRUE(pass());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assessments"), 1);
  EXPECT_EQ(text("SELECT material_id || '|' || kind || '|' || dirty FROM assessments"), "m-cells|quiz|1");
  // The payload is the reply as the page receives it, as the page stores it.
  auto stored = json::read<cloud::api::GeneratedAssessment>(text("SELECT payload_json FROM assessments"));
  // Read back through the type and not compared as text, since the stored payload need not be
  // spelled like the reply.
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->questions.at(0).prompt, "Cells divide.");
  EXPECT_EQ(status(id), "completed");

  // Texts that are not one material's paragraphs file the assessment under no material.
  park("ai_generate_assessment", "/v1/ai/assessment", R"({"req":{"materials":["Something never captured"]}})");
  // The first row is completed by now, so this pass adds just the assessment without a material.
  ASSERT_TRUE(pass());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assessments WHERE material_id IS NULL"), 1);
}

TEST_F(QueueReplay, AGradeIsRecordedAsAnAttemptOfItsAssessment) {
  // Spelled with its null fields, as it is both the stored payload and the assessment sent for
  // grading. The grade request has no assessment id, so the content is what leads back to the
  // stored row.
  const std::string assessment = R"({"title":"Cells","questions":[{"id":"q1","type":"true_false",)"
                                 R"("prompt":"Cells divide.","choices":null,"correct":"true","answers":null,)"
                                 R"("pairs":null,"difficulty":null,"concept":null,"rationale":null}]})";
  // The page stored the generated assessment before it asked for the grade.
  sql("INSERT INTO assessments (id, material_id, kind, payload_json, created_at, updated_at) VALUES "
      "('a-older', NULL, 'quiz', '{\"title\":\"Other\",\"questions\":[]}', 1, 1), "
      "('a-this', NULL, 'quiz', '" + assessment + "', 2, 2)");
  // Two assessments are stored at this point. The attempt must go to 'a-this' and not to
  // 'a-older', which has other content.
  const auto id = park("ai_grade_assessment", "/v1/ai/grade",
                       Json{{"req", {{"assessment", Json::parse(assessment)},
                                     {"answers", {{{"question_id", "q1"}, {"answer", "true"}}}}}}}
                           .dump());

  rig_.backend.on("POST", "/v1/ai/grade",
                  FakeReply::json(R"({"score":1.0,"feedback":[{"question_id":"q1","correct":true,)"
                                  R"("explanation":"yes"}],"comprehension_summary":"ok"})"));
  ASSERT_TRUE(pass());
  // The request lists its answers as objects with a question_id and an answer. The attempt stores
  // them as one object keyed by question, so q1 with "true" becomes {"q1":"true"}.
  EXPECT_EQ(text("SELECT assessment_id || '|' || score || '|' || answers_json FROM assessment_metrics"),
            R"(a-this|1.0|{"q1":"true"})");
  auto report = json::read<cloud::api::GradingReport>(text("SELECT report_json FROM assessment_metrics"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->comprehension_summary, "ok");
  EXPECT_EQ(status(id), "completed");

  // An assessment that is not stored here is kept with its attempt, so the grade is not lost.
  park("ai_grade_assessment", "/v1/ai/grade",
       R"({"req":{"assessment":{"title":"Unseen","questions":[]},"answers":[]}})");
  ASSERT_TRUE(pass());
  // The join finds a row only if the assessment was stored and the attempt points at it, so one
  // count checks both.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assessments a JOIN assessment_metrics m ON m.assessment_id = a.id "
                   "WHERE a.payload_json LIKE '%Unseen%'"),
            1);
}

TEST_F(QueueReplay, ANoteDraftFillsOnlyWhatTheLearnerLeftAlone) {
  database::NewNote n;
  n.source_text = "Mitochondria make ATP.";
  // Both notes have the same text and get the same draft. What differs in the end comes from the
  // learner's edit alone.
  const auto untouched = database::NotesRepo::insert_highlight(db(), n).value();
  const auto edited = database::NotesRepo::insert_highlight(db(), n).value();
  const auto args = [](const std::string& note) {
    return Json{{"noteId", note}, {"req", {{"text", "Mitochondria make ATP."}}}}.dump();
  };
  park("ai_generate_note", "/v1/ai/note", args(untouched.id));
  park("ai_generate_note", "/v1/ai/note", args(edited.id));

  // Meanwhile the learner gives the second note a title and files it.
  const auto mine = database::NotesRepo::find_or_create_folder(db(), "Mine").value();
  // The edit is written in plain SQL, so it moves updated_at forward itself. It comes after
  // parking and before the pass, which is the order the handler has to cope with.
  sql("UPDATE notes SET title = 'My title', folder_id = '" + mine.id + "', updated_at = updated_at + 1 WHERE id = '" +
      edited.id + "'");

  rig_.backend.on("POST", "/v1/ai/note",
                  FakeReply::json(R"({"title":"Powerhouse","summary_md":"ATP","folder":"Biology","tags":["cell"],)"
                                  R"("links":[{"from_concept":"mito","to_concept":"atp"}]})"));
  ASSERT_TRUE(pass());
  EXPECT_EQ(bus_.named("ai:completed").size(), 2u);

  auto a = database::NotesRepo::get_note(db(), untouched.id).value().value();
  EXPECT_EQ(a.title, "Powerhouse");
  EXPECT_EQ(a.body_md, "ATP");
  EXPECT_EQ(a.tags_json, R"(["cell"])");
  // The first note was never filed by the learner, so it gets the draft's folder.
  EXPECT_NE(a.folder_id, mine.id);

  auto b = database::NotesRepo::get_note(db(), edited.id).value().value();
  EXPECT_EQ(b.title, "My title");     // the learner's
  EXPECT_EQ(b.folder_id, mine.id);    // the learner's
  EXPECT_EQ(b.body_md, "ATP");        // untouched since parking: the agent's
  EXPECT_EQ(b.tags_json, R"(["cell"])");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM note_folders"), 2);  // "Mine" and the one the first note got
  // Both drafts bring the same link, and the second finds the row the first one made.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM concept_links"), 1);
}

// The learner deleted what a parked request was for: it is ended with that said, and the
// backend is not asked.
TEST_F(QueueReplay, ARequestForWhatTheLearnerDeletedIsEndedUnsent) {
  sql("INSERT INTO materials (id, kind, title, created_at, updated_at) VALUES ('m1', 'web', 'Cells', 1, 1)");
  database::NewNote n;
  n.source_text = "Mitochondria make ATP.";
  const auto note = database::NotesRepo::insert_highlight(db(), n).value();
  const std::string assessment = R"({"title":"Cells","questions":[]})";
  sql("INSERT INTO assessments (id, kind, payload_json, created_at, updated_at) VALUES ('a1', 'quiz', '" + assessment +
      "', 1, 1)");
  // The first three fields park the request and `deletion` then marks its subject as deleted.
  // `said` is the exact message expected both in the row's error column and in the event.
  struct Case {
    const char* command;
    const char* path;
    std::string args;
    const char* deletion;
    const char* said;
  };
  // Each kind finds its subject in its own way: the note by the noteId of the command, the cards
  // by material_id, the grade by the content of its assessment.
  const Case cases[] = {
      {"ai_generate_note", "/v1/ai/note",
       Json{{"noteId", note.id}, {"req", {{"text", "Mitochondria make ATP."}}}}.dump(),
       "UPDATE notes SET deleted = 1", "The note this request was for has been deleted."},
      {"ai_generate_flashcards", "/v1/ai/flashcards", R"({"req":{"chunk":"ATP","material_id":"m1"}})",
       "UPDATE materials SET deleted = 1", "The material these flashcards were for has been deleted."},
      {"ai_grade_assessment", "/v1/ai/grade",
       R"({"req":{"assessment":)" + assessment + R"(,"answers":[]}})",
       "UPDATE assessments SET deleted = 1", "The assessment this grade was for has been deleted."},
  };
  std::vector<std::string> ids;
  // All three are parked before anything is deleted, so each command still finds its subject and
  // one pass meets all the deletions together.
  for (const auto& c : cases) ids.push_back(park(c.command, c.path, c.args));
  for (const auto& c : cases) sql(c.deletion);
  // The parking calls did reach the fake backend and are in its log. Without this the check for no
  // requests would fail on them.
  rig_.backend.clear_log();
  ASSERT_TRUE(pass());
  // The second pass shows that the rows are finished: a row taken up again would raise the number
  // of failures above three.
  ASSERT_TRUE(pass());
  EXPECT_TRUE(rig_.backend.requests().empty());
  const auto failed = bus_.named("ai:failed");
  ASSERT_EQ(failed.size(), std::size(cases));
  // The failures are matched by index, which relies on the worker taking the rows in the order
  // they were parked.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].command);
    // A row ended this way has the same status as one that succeeded. The error column tells them
    // apart.
    EXPECT_EQ(status(ids[i]), "completed");
    EXPECT_EQ(text("SELECT error FROM ai_request_queue WHERE request_id = '" + ids[i] + "'"), cases[i].said);
    EXPECT_EQ(failed[i].json()["error"], cases[i].said);
  }
  EXPECT_EQ(bus_.named("ai:completed").size(), 0u);
  // Neither count can be negative, so a sum of zero means both tables are empty.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards") + scalar("SELECT COUNT(*) FROM assessment_metrics"), 0);
}

TEST_F(QueueReplay, AReplyIsStoredOnceEvenWhenItsCompletionFailsFirst) {
  const auto id = park("ai_generate_flashcards", "/v1/ai/flashcards", R"({"req":{"chunk":"ATP"}})");
  rig_.backend.on("POST", "/v1/ai/flashcards", FakeReply::json(R"({"cards":[{"front":"f","back":"b"}]})"));
  // The completion fails after the cards were written: they go with it.
  sql("CREATE TRIGGER no_completion BEFORE UPDATE OF status ON ai_request_queue "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // The pass itself succeeds. The trouble with one row is reported through "ai:failed", not
  // through the returned status.
  ASSERT_TRUE(pass());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), 0);
  EXPECT_EQ(bus_.named("ai:completed").size(), 0u);
  EXPECT_EQ(bus_.named("ai:failed").size(), 1u);

  sql("DROP TRIGGER no_completion");
  // This pass asks the backend again, since the earlier reply was rolled back and not kept. The
  // one after it finds the row completed and sends nothing, which is why the count below is three
  // and not four.
  ASSERT_TRUE(pass());
  ASSERT_TRUE(pass());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), 1);
  EXPECT_EQ(status(id), "completed");
  EXPECT_EQ(bus_.named("ai:completed").size(), 1u);
  EXPECT_EQ(rig_.backend.count("POST", "/v1/ai/flashcards"), 3u);  // the parking call and two replays
}

}  // namespace
}  // namespace tess::commands
