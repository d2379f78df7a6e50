// A stored row whose value does not fit its column (text in a time, say, left by a peer before
// pulled rows were checked) is left out of every list with a WARN; the other rows still come.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/command.hpp"
#include "database/records.hpp"
#include "support/commands.hpp"
#include "support/store_fixture.hpp"
#include "telemetry/log.hpp"

namespace tess::database {
namespace {

using json::Json;

// Rows every list below may point at.
constexpr std::string_view kParents = R"sql(
INSERT INTO sessions (id, started_at, updated_at) VALUES ('s-good', 1, 1);
INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m-good', 'web', 1, 1);
INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('c-good', 'p', 'a', 1, 1, 1);
INSERT INTO assessments (id, kind, payload_json, created_at, updated_at) VALUES ('a-good', 'quiz', '{}', 1, 1);
)sql";

struct Case {
  const char* command;
  Json args;
  const char* record;  // the record whose row is malformed
  const char* malformed;  // inserts one row with a value its column's record field cannot read
  const char* good_id;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"db_get_recent_sessions", Json::object(), "Session",
       "INSERT INTO sessions (id, started_at, updated_at) VALUES ('bad', 'now', 2)", "s-good"},
      {"db_get_materials", Json::object(), "Material",
       "INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('bad', 'web', 'yesterday', 2)", "m-good"},
      {"db_get_all_flashcards", Json::object(), "Flashcard",
       "INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('bad', 'p', 'a', 'soon', 2, 2)",
       "c-good"},
      {"db_get_due_flashcards", Json::object(), "Flashcard",
       "INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('bad', 'p', 'a', 0, 'x', 2)",
       "c-good"},
      {"db_get_notes", Json::object(), "Note",
       "INSERT INTO notes (id, source_text, created_at, updated_at) VALUES ('bad', 's', 3, 'soon')", "n-good"},
      {"db_get_note_folders", Json::object(), "NoteFolder",
       "INSERT INTO note_folders (id, name, created_at, updated_at) VALUES ('bad', 7, 1, 'later')", "f-good"},
      {"db_get_concept_links", Json::object(), "ConceptLink",
       "INSERT INTO concept_links (id, from_concept, to_concept, weight, created_at, updated_at) "
       "VALUES ('bad', 'a', 'z', 'heavy', 1, 1)",
       "l-good"},
      {"db_get_recent_recalls", Json::object(), "Recall",
       "INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('bad', 'c-good', 'good', 5, 5)",
       "r-good"},
      {"db_get_assessments", Json::object(), "Assessment",
       "INSERT INTO assessments (id, kind, payload_json, created_at, updated_at) VALUES ('bad', 'quiz', '{}', 2, 2.5)",
       "a-good"},
      {"db_get_assessment_metrics", Json::object(), "AssessmentMetric",
       "INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at) "
       "VALUES ('bad', 'a-good', 'full', 2, 2)",
       "x-good"},
      {"db_get_session_paragraphs", Json{{"sessionId", "s-good"}}, "ParagraphSnapshot",
       "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) "
       "VALUES ('bad', 's-good', 't', 'h2', 'now', 2)",
       "p-good"},
      {"db_get_material_paragraphs", Json{{"materialId", "m-good"}}, "ParagraphSnapshot",
       "INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at) "
       "VALUES ('bad', 's-good', 'm-good', 't', 'h2', 2, X'00')",
       "p-good"},
      {"db_get_recommendations", Json::object(), "Recommendation",
       "INSERT INTO recommendations (id, kind, payload_json, created_at, updated_at) VALUES ('bad', 'k', '{}', 'x', 2)",
       "rec-good"},
      {"db_get_recent_reflections", Json{{"period", "daily"}}, "LearnerReflectionRow",
       "INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json, "
       "computed_at, created_at, updated_at) VALUES ('bad', 'daily', 'monday', 1, 's', '{}', '{}', 1, 1, 1)",
       "daily-0"},
      {"db_get_policy_transitions", Json::object(), "PolicyTransition",
       "INSERT INTO policy_transitions (id, decided_at, state_json, action, created_at, updated_at) "
       "VALUES ('bad', 'then', '[]', 'review', 1, 1)",
       "d-good"},
  };
  return all;
}

// One good row of each list's table.
constexpr std::string_view kGood = R"sql(
INSERT INTO notes (id, source_text, created_at, updated_at) VALUES ('n-good', 's', 1, 1);
INSERT INTO note_folders (id, name, created_at, updated_at) VALUES ('f-good', 'F', 1, 1);
INSERT INTO concept_links (id, from_concept, to_concept, created_at, updated_at) VALUES ('l-good', 'a', 'b', 1, 1);
INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r-good', 'c-good', 3, 1, 1);
INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at) VALUES ('x-good', 'a-good', 1, 1, 1);
INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at)
  VALUES ('p-good', 's-good', 'm-good', 't', 'h', 1, 1);
INSERT INTO recommendations (id, kind, payload_json, created_at, updated_at) VALUES ('rec-good', 'k', '{}', 1, 1);
INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json,
  computed_at, created_at, updated_at) VALUES ('daily-0', 'daily', 0, 1, 's', '{}', '{}', 1, 1, 1);
INSERT INTO policy_transitions (id, decided_at, state_json, action, created_at, updated_at)
  VALUES ('d-good', 1, '[]', 'review', 1, 1);
)sql";

class MalformedRows : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sql(std::string(kParents));
    sql(std::string(kGood));
    state_.manage(db());
  }
  contract::ManagedState state_;
};

TEST_F(MalformedRows, AListLeavesOutTheRowItCannotReadAndSaysSo) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.command);
    sql(c.malformed);
    telemetry::ScopedCapture log;
    const auto& def = test_support::command_named(c.command);
    const auto reply = def.invoke(def, state_, c.args);
    ASSERT_TRUE(reply.ok) << reply.error.dump();
    std::vector<std::string> ids;
    for (const auto& row : Json::parse(reply.ok_json)) ids.push_back(row.at("id").get<std::string>());
    EXPECT_EQ(ids, std::vector<std::string>{c.good_id});
    const auto warned = log.find("skipped a stored row that cannot be read");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
    EXPECT_EQ(warned[0].fields["record"], c.record);
    EXPECT_EQ(warned[0].fields["id"], "bad");
    // The column is named; what the row holds is not.
    EXPECT_NE(warned[0].fields["error"].get<std::string>().find("name: "), std::string::npos);
    sql("DELETE FROM " + std::string(c.malformed).substr(12, std::string(c.malformed).find(' ', 12) - 12) +
        " WHERE id = 'bad'");
  }
}

TEST_F(MalformedRows, ASingleReadOfAMalformedRowIsAnErrorNotAGuess) {
  sql("INSERT INTO notes (id, source_text, created_at, updated_at) VALUES ('bad', 's', 3, 'soon')");
  auto row = db().query_optional(
      "SELECT " + select_list<Note>() + " FROM notes WHERE id = 'bad'", read_record<Note>);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().kind(), ErrorKind::Database);
  // A statement whose columns do not match the record is the program's fault, never skipped.
  auto wrong = db().query_all("SELECT id FROM notes", read_record<Note>);
  ASSERT_FALSE(wrong);
}

}  // namespace
}  // namespace tess::database
