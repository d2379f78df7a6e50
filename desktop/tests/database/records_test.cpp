/*
 * Pins down how the database records look as JSON, how strictly the input records are read, what
 * their type descriptions say and how table rows become records. The first three tests work on
 * values in memory; the last opens a real database in a temporary directory, fills each table with
 * one row and reads it back. All of this depends on the fields of a record, their names and their
 * order, so renaming or moving a field shows up here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "database/database.hpp"
#include "database/records.hpp"
#include "support/temp_dir.hpp"

namespace tess::database {
namespace {

// Whole strings are compared, so key order, null for empty optionals and number format all count.
// The records are built by position, and neighbouring fields mostly get different numbers, so that
// two swapped fields would show.
TEST(DatabaseRecords, JsonFormsMatchGoldenText) {
  EXPECT_EQ(json::write(Material{"m1", "web", std::nullopt, std::nullopt, std::nullopt, "system", 10, 20, false, true}),
            R"({"id":"m1","kind":"web","title":null,"source_uri":null,"content_hash":null,"source":"system",)"
            R"("created_at":10,"updated_at":20,"deleted":false,"dirty":true})");
  EXPECT_EQ(json::write(ParagraphSnapshot{"p1", "s1", "m1", 3, "Text", "h", 5, 6, true, false}),
            R"({"id":"p1","session_id":"s1","material_id":"m1","page":3,"text":"Text","hash":"h","captured_at":5,)"
            R"("updated_at":6,"deleted":true,"dirty":false})");
  // Doubles keep their fraction even when whole (5.0), while integers such as the interval of 4
  // have none.
  EXPECT_EQ(json::write(Flashcard{"c1", std::nullopt, "Q", "A", 2.5, 3.25, 5.0, 4, 2, 1000, std::nullopt, 1, 2,
                                  false, true}),
            R"({"id":"c1","material_id":null,"prompt":"Q","answer":"A","ease":2.5,"stability":3.25,"difficulty":5.0,)"
            R"("interval_days":4,"repetitions":2,"due_at":1000,"last_reviewed_at":null,"created_at":1,)"
            R"("updated_at":2,"deleted":false,"dirty":true})");
  EXPECT_EQ(json::write(Recall{"r1", "c1", 3, 7, 8, false, false}),
            R"({"id":"r1","flashcard_id":"c1","quality":3,"reviewed_at":7,"updated_at":8,"deleted":false,)"
            R"("dirty":false})");
  // payload_json is text that happens to hold JSON, so it is written as an escaped string and not
  // as a nested object.
  EXPECT_EQ(json::write(Assessment{"a1", "m1", "quiz", R"({"q":[]})", 1, 2, false, true}),
            R"({"id":"a1","material_id":"m1","kind":"quiz","payload_json":"{\"q\":[]}","created_at":1,)"
            R"("updated_at":2,"deleted":false,"dirty":true})");
  EXPECT_EQ(json::write(AssessmentMetric{"x1", "a1", 0.75, std::nullopt, "{}", 9, 9, false, true}),
            R"({"id":"x1","assessment_id":"a1","score":0.75,"report_json":null,"answers_json":"{}",)"
            R"("completed_at":9,"updated_at":9,"deleted":false,"dirty":true})");
  EXPECT_EQ(json::write(LearnerReflectionRow{"weekly-100", "weekly", 100, 200, "sig", "{}", "{}", 150, 160, 170,
                                             false, true}),
            R"({"id":"weekly-100","period":"weekly","range_start":100,"range_end":200,"status_sig":"sig",)"
            R"("payload_json":"{}","metrics_json":"{}","computed_at":150,"created_at":160,"updated_at":170,)"
            R"("deleted":false,"dirty":true})");
  EXPECT_EQ(json::write(NoteFolder{"f1", "Physics", std::nullopt, "#fff", std::nullopt, 1, 2, false, true}),
            R"({"id":"f1","name":"Physics","summary":null,"color":"#fff","topic_seed":null,"created_at":1,)"
            R"("updated_at":2,"deleted":false,"dirty":true})");
  EXPECT_EQ(json::write(Note{"n1", std::nullopt, "m1", "s1", std::nullopt, "https://e.org", "sel", std::nullopt,
                             std::nullopt, "[]", "[]", 1, 1, false, true}),
            R"({"id":"n1","folder_id":null,"material_id":"m1","session_id":"s1","page":null,)"
            R"("source_uri":"https://e.org","source_text":"sel","title":null,"body_md":null,"tags_json":"[]",)"
            R"("concept_ids_json":"[]","created_at":1,"updated_at":1,"deleted":false,"dirty":true})");
  // A default-made row already carries a desired retention of 0.9 with no weights, and its
  // measures are null.
  EXPECT_EQ(json::write(FsrsParamsRow{}),
            R"({"weights":[],"desired_retention":0.9,"fitted_at":null,"review_count":0,"log_loss":null,)"
            R"("rmse":null,"updated_at":0})");
  // JSON has no infinity, so the infinite rmse is written as null, just like an absent one, and
  // the difference is lost.
  EXPECT_EQ(json::write(FsrsParamsRow{{0.2, 1.0}, 0.85, 5, 400, 0.31, std::numeric_limits<double>::infinity(), 6}),
            R"({"weights":[0.2,1.0],"desired_retention":0.85,"fitted_at":5,"review_count":400,"log_loss":0.31,)"
            R"("rmse":null,"updated_at":6})");
  // state_json stays a string here as well: "[1,2]" does not become an array.
  EXPECT_EQ(json::write(PolicyTransition{"d1", 5, "[1,2]", "review", 0.9, 0.5, true, "heuristic-v1", std::nullopt,
                                         std::nullopt, std::nullopt, 5, 5, false, true}),
            R"({"id":"d1","decided_at":5,"state_json":"[1,2]","action":"review","retention":0.9,"propensity":0.5,)"
            R"("explored":true,"policy_version":"heuristic-v1","reward":null,"reward_at":null,"outcome_json":null,)"
            R"("created_at":5,"updated_at":5,"deleted":false,"dirty":true})");
  // The records that commands take as input can also be written, with the same rules.
  EXPECT_EQ(json::write(NewParagraph{"s1", std::nullopt, 2, "t", "h", true}),
            R"({"session_id":"s1","material_id":null,"page":2,"text":"t","hash":"h","lossy":true})");
  EXPECT_EQ(json::write(NewCardExposure{"c1", "m1", std::nullopt, "s1", 1200, 1, 0.5, 80, "system"}),
            R"({"flashcard_id":"c1","material_id":"m1","paragraph_id":null,"session_id":"s1","dwell_ms":1200,)"
            R"("reread_count":1,"session_pos":0.5,"source_chars":80,"capture_source":"system"})");
  EXPECT_EQ(json::write(NewPolicyTransition{"{}", "rest", 0.9, 1.0, false, "v2"}),
            R"({"state_json":"{}","action":"rest","retention":0.9,"propensity":1.0,"explored":false,)"
            R"("policy_version":"v2"})");
}

TEST(DatabaseRecords, InputRecordsReadStrictly) {
  // An unknown key such as extra is ignored, and the optional keys material_id and page may be
  // absent.
  auto para = json::read<NewParagraph>(R"({"session_id":"s","text":"t","hash":"h","lossy":false,"extra":1})");
  ASSERT_TRUE(para.has_value()) << para.error().message;
  EXPECT_EQ(para->session_id, "s");
  EXPECT_FALSE(para->material_id.has_value());
  EXPECT_FALSE(para->page.has_value());

  // An array is read by position in field order, here six values for six fields.
  auto arr = json::read<NewPolicyTransition>(R"(["{}","drill",0.8,0.25,true,"v1"])");
  ASSERT_TRUE(arr.has_value()) << arr.error().message;
  EXPECT_EQ(arr->action, "drill");
  EXPECT_TRUE(arr->explored);

  struct Case {
    const char* text;
    std::string error;
  };
  // The exact wording is part of the check. Required keys must be present, a string is not taken
  // as a number nor 1 as a boolean, and an array must have exactly six elements: five and seven
  // are refused with different messages.
  const Case paragraph_cases[] = {
      {R"({"session_id":"s","text":"t","hash":"h"})", "missing field `lossy`"},
      {R"({"session_id":"s","text":"t","lossy":true})", "missing field `hash`"},
      {R"({"session_id":"s","page":"2","text":"t","hash":"h","lossy":true})",
       "invalid type: string \"2\", expected i64"},
      {R"({"session_id":"s","text":"t","hash":"h","lossy":1})", "invalid type: integer `1`, expected a boolean"},
      {R"("paragraph")", "invalid type: string \"paragraph\", expected struct NewParagraph"},
      {R"(null)", "invalid type: null, expected struct NewParagraph"},
      {R"(["s",null,null,"t","h"])", "invalid length 5, expected struct NewParagraph with 6 elements"},
      {R"(["s",null,null,"t","h",true,1])", "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& c : paragraph_cases) {
    auto r = json::read<NewParagraph>(c.text);
    // Has to stop the test, because error() may only be read when there is no value.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }

  // One element short: the missing ninth, capture_source, is required and gets no default.
  auto exposure = json::read<NewCardExposure>(R"(["c",null,null,null,1,2,0.5,4])");
  ASSERT_FALSE(exposure.has_value());
  EXPECT_EQ(exposure.error().message, "invalid length 8, expected struct NewCardExposure with 9 elements");
  auto exposure_ok = json::read<NewCardExposure>(R"(["c",null,null,null,1,2,0.5,4,"hardcopy"])");
  ASSERT_TRUE(exposure_ok.has_value());
  EXPECT_EQ(exposure_ok->capture_source, "hardcopy");

  // propensity is a double but given as the integer 1, which draws no complaint; the missing
  // policy_version does.
  auto decision = json::read<NewPolicyTransition>(R"({"state_json":"{}","action":"rest","retention":0.9,)"
                                                  R"("propensity":1,"explored":false})");
  ASSERT_FALSE(decision.has_value());
  EXPECT_EQ(decision.error().message, "missing field `policy_version`");
  // An empty array is not an empty record: it fails on its length, 0 instead of 6.
  auto decision_type = json::read<NewPolicyTransition>("[]");
  ASSERT_FALSE(decision_type.has_value());
  EXPECT_EQ(decision_type.error().message, "invalid length 0, expected struct NewPolicyTransition with 6 elements");
}

TEST(DatabaseRecords, TypeDescriptionsCarryTheDocs) {
  // One catalogue collects several types, each found again by its record name.
  json::TypeCatalog catalog;
  json::describe<Material>(catalog);
  json::describe<FsrsParamsRow>(catalog);
  const auto* material = catalog.find("Material");
  // A failed lookup gives a null pointer, so the test must stop here before reading the fields.
  ASSERT_NE(material, nullptr);
  // Must be checked before fields[5] is read; the list follows the order of the fields in the
  // record.
  ASSERT_EQ(material->inner.fields.size(), 10u);
  EXPECT_EQ(material->inner.fields[5].name, "source");
  // The description comes through as it was written, including its line break and the space that
  // starts the next line.
  EXPECT_EQ(material->inner.fields[5].doc,
            "How this material was captured: `system` (on-screen AX/OCR),\n `hardcopy` (physical book via camera), "
            "or `mobile` (future app).");
  // Nullable and optional are separate notions: title may be null but its key is still written, so
  // no field counts as optional.
  for (const auto& f : material->inner.fields) EXPECT_FALSE(f.optional) << f.name;
  const auto* fsrs = catalog.find("FsrsParamsRow");
  ASSERT_NE(fsrs, nullptr);
  // Index 0 is weights and index 2 is fitted_at, which may be null and is described as such.
  EXPECT_EQ(fsrs->inner.fields[0].ty().kind, json::TypeKind::List);
  EXPECT_EQ(fsrs->inner.fields[2].ty().kind, json::TypeKind::Nullable);
}

// Every row record reads from its table's columns, selected by its field names.
TEST(DatabaseRecords, RowsOfTheRealSchemaMapIntoRecords) {
  // Declared before the database so that it is destroyed after it: locals go in reverse order, and
  // the directory must outlive the store that uses it.
  test_support::TempDir tmp;
  DatabaseOptions o;
  o.pool_size = 2;
  auto db = Database::open(tmp.path(), o);
  ASSERT_TRUE(db.has_value());
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  // Each table read below gets exactly one row, since read_all expects one. Rows that others refer
  // to come first, and many columns are left out so that their default values are tested too.
  ASSERT_TRUE((*conn)->execute_batch(
      "INSERT INTO materials (id, kind, created_at, updated_at, deleted, dirty) VALUES ('m1', 'web', 1, 2, 0, 1);"
      "INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1);"
      "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at, deleted) "
      "VALUES ('p1', 's1', 't', 'h', 3, 3, 2);"
      "INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('c1', 'q', 'a', 9, 1, 1);"
      "INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r1', 'c1', 3, 4, 4);"
      "INSERT INTO assessments (id, kind, payload_json, created_at, updated_at) VALUES ('a1', 'quiz', '{}', 1, 1);"
      "INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at) "
      "VALUES ('x1', 'a1', 1, 2, 2);"
      "INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json, "
      "computed_at, created_at, updated_at) VALUES ('daily-0', 'daily', 0, 1, 's', '{}', '{}', 1, 1, 1);"
      "INSERT INTO note_folders (id, name, created_at, updated_at) VALUES ('f1', 'F', 1, 1);"
      "INSERT INTO notes (id, source_text, created_at, updated_at) VALUES ('n1', 'sel', 1, 1);"
      "INSERT INTO policy_transitions (id, decided_at, state_json, action, created_at, updated_at) "
      "VALUES ('d1', 1, '[]', 'rest', 1, 1);"));
  // The first star opens the result, the second the connection it holds.
  auto& c = **conn;
  // T appears in no parameter, so it cannot be deduced and each call has to spell out
  // operator()<T>.
  auto read_all = [&]<class T>(const char* table) {
    // The column list is built from the record's field names, so a field without a column fails
    // the whole query. The reader then takes the columns by position, which works because both
    // follow the same order.
    auto rows = c.query_all("SELECT " + select_list<T>() + " FROM " + table, read_record<T>);
    EXPECT_TRUE(rows.has_value()) << table << ": " << (rows ? "" : rows.error().debug());
    // This count matters as much as the success above: query_all leaves out rows that do not fit
    // and still succeeds, so a bad mapping would show only as zero rows.
    EXPECT_EQ(rows ? rows->size() : 0u, 1u) << table;
    // After a failure an empty record is returned, so the remaining checks still run and front()
    // is not called on an empty list.
    return rows && !rows->empty() ? rows->front() : T{};
  };
  // The insert gave no source, so "system" is the table's default; the stored 0 and 1 come out as
  // false and true.
  EXPECT_EQ(json::write(read_all.operator()<Material>("materials")),
            R"({"id":"m1","kind":"web","title":null,"source_uri":null,"content_hash":null,"source":"system",)"
            R"("created_at":1,"updated_at":2,"deleted":false,"dirty":true})");
  EXPECT_TRUE(read_all.operator()<ParagraphSnapshot>("paragraph_snapshots").deleted);  // any non-zero value
  auto card = read_all.operator()<Flashcard>("flashcards");
  // The insert named only the texts and times, so ease, stability, difficulty and dirty show the
  // defaults of a new card.
  EXPECT_DOUBLE_EQ(card.ease, 2.5);
  EXPECT_DOUBLE_EQ(card.stability, 1.0);
  EXPECT_DOUBLE_EQ(card.difficulty, 5.0);
  EXPECT_FALSE(card.last_reviewed_at.has_value());
  EXPECT_TRUE(card.dirty);
  EXPECT_EQ(read_all.operator()<Recall>("recalls").quality, 3);
  EXPECT_EQ(read_all.operator()<Assessment>("assessments").kind, "quiz");
  EXPECT_DOUBLE_EQ(read_all.operator()<AssessmentMetric>("assessment_metrics").score, 1.0);
  EXPECT_EQ(read_all.operator()<LearnerReflectionRow>("learner_reflections").id, "daily-0");
  EXPECT_EQ(read_all.operator()<NoteFolder>("note_folders").name, "F");
  auto note = read_all.operator()<Note>("notes");
  // Both lists default to the text of an empty JSON array, not to null.
  EXPECT_EQ(note.tags_json, "[]");
  EXPECT_EQ(note.concept_ids_json, "[]");
  // The queue row is added on its own with bound values; status and retries are left to their
  // defaults.
  ASSERT_TRUE(c.execute("INSERT INTO ai_request_queue (request_id, kind, payload_json, created_at) VALUES (?, ?, ?, ?)",
                        "q1", "flashcards", "{}", 7));
  auto queued = read_all.operator()<AiQueueRow>("ai_request_queue");
  EXPECT_EQ(queued.status, "pending");
  EXPECT_EQ(queued.retries, 0);
  EXPECT_FALSE(queued.last_attempt_at.has_value());
  auto decision = read_all.operator()<PolicyTransition>("policy_transitions");
  // Version, propensity and explored were left out of the insert: by default a decision counts as
  // made by the heuristic, with certainty and without exploring.
  EXPECT_EQ(decision.policy_version, "heuristic-v1");
  EXPECT_DOUBLE_EQ(decision.propensity, 1.0);
  EXPECT_FALSE(decision.explored);

  // A row whose columns do not fit the record is refused, not half-read; a list leaves it out.
  const std::string misfit =
      "SELECT id, kind, title, source_uri, content_hash, source, created_at, updated_at, deleted, NULL FROM materials";
  // The tenth column, index 9 counting from 0, is NULL where dirty is expected. The record reads
  // by position, so the error names the column as the query does, NULL, and not the field.
  auto bad = c.query_row(misfit, read_record<Material>);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), AppError::database("Invalid column type Null at index: 9, name: NULL"));
  auto listed = c.query_all(misfit, read_record<Material>);
  // The list succeeds although its only row was dropped, so an empty list does not prove that the
  // table is empty. Use query_row where an unreadable row has to be noticed.
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

}  // namespace
}  // namespace tess::database
