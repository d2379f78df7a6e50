// The backend records: how each reads and writes under the record conventions (defaults, null,
// numbers, left-out members), and the request paths built from outside values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cloud/api/endpoints.hpp"
#include "cloud/api/types.hpp"
#include "support/result_matchers.hpp"

namespace tess::cloud::api {
namespace {

// Reading and writing back makes defaults visible: a member missing from the input appears in the
// output with the value the record gave it. Errors come back as text with a fixed prefix, so one
// string comparison serves both outcomes.
template <class T>
std::string roundtrip(std::string_view text) {
  auto v = json::read<T>(text);
  if (!v) return "ERR " + v.error().message;
  return json::write(*v);
}

// One row of the table. The record type is hidden behind a function pointer, which lets a single
// array hold cases for many different records.
struct Case {
  const char* name;
  // An instantiation of roundtrip for the record under check; all of them share this signature.
  std::string (*run)(std::string_view);
  const char* input;
  // Compared in full, so it also fixes the order in which members are written, which is that of
  // the record and not of the input.
  const char* expected;  // the record written back, or "ERR <message>"
};

// Rules the cases pin down: a left-out member with a default is filled in, and one without is an
// error. Null does not stand for left out where a list or text is expected, so null tags are
// refused. Unknown members are dropped, and a repeated one is refused. Optional members come in
// two kinds: material_id of a flashcard request is written as null, while prior_performance of an
// assessment request is left out.
TEST(BackendRecords, ReadAndWriteByTheConventions) {
  // Numbers are strict in one direction: a whole number is accepted for a real and written with a
  // fraction, 1 becoming 1.0, but 3.0 is refused for an integer. The integer limit is checked as
  // well, 9223372036854775808 being one past the largest i64. Values are otherwise taken as given:
  // a count of -3, a question type of odd and an id with spaces around it all pass through
  // unchanged.
  const Case cases[] = {
      // requests as the pages give them
      {"flashcards defaults", roundtrip<FlashcardRequest>, R"({"chunk":"c"})",
       R"({"chunk":"c","count":10,"material_id":null})"},
      {"flashcards negative count", roundtrip<FlashcardRequest>, R"({"chunk":"c","count":-3,"material_id":null})",
       R"({"chunk":"c","count":-3,"material_id":null})"},
      {"flashcards count 3.0", roundtrip<FlashcardRequest>, R"({"chunk":"c","count":3.0})",
       "ERR invalid type: floating point `3.0`, expected i64"},
      {"flashcards count as text", roundtrip<FlashcardRequest>, R"({"chunk":"c","count":"3"})",
       "ERR invalid type: string \"3\", expected i64"},
      {"flashcards without chunk", roundtrip<FlashcardRequest>, R"({"count":3})", "ERR missing field `chunk`"},
      {"assessment defaults", roundtrip<AssessmentRequest>, R"({"materials":["a"]})",
       R"({"materials":["a"],"question_types":[],"count":10})"},
      {"assessment prior null", roundtrip<AssessmentRequest>, R"({"materials":[],"prior_performance":null})",
       R"({"materials":[],"question_types":[],"count":10})"},
      {"assessment prior text last", roundtrip<AssessmentRequest>,
       R"({"prior_performance":"p","count":2,"materials":[]})",
       R"({"materials":[],"question_types":[],"count":2,"prior_performance":"p"})"},
      {"document defaults", roundtrip<DocumentRequest>, R"({"material_id":" m ","segments":[{"text":"t"},{"id":"s","page":3,"text":"u"}]})",
       R"({"material_id":" m ","segments":[{"id":"","text":"t"},{"id":"s","page":3,"text":"u"}],"force":false})"},
      {"kwl request without title", roundtrip<KwlRequest>, R"({"material_id":"m"})",
       R"({"material_id":"m","force":false})"},
      {"note request", roundtrip<NoteAgentRequest>, R"({"text":"t"})",
       R"({"text":"t","existing_folders":[],"topic_hints":[]})"},
      {"reflection request", roundtrip<ReflectionRequest>, R"({"period":"weekly","range_start":0,"range_end":604800000})",
       R"({"period":"weekly","range_start":0,"range_end":604800000,"force":false})"},
      // replies
      {"card without tags", roundtrip<FlashcardResponse>, R"({"cards":[{"front":"f","back":"b","id":7}],"x":1})",
       R"({"cards":[{"front":"f","back":"b","tags":[]}]})"},
      {"card with null tags", roundtrip<FlashcardResponse>, R"({"cards":[{"front":"f","back":"b","tags":null}]})",
       "ERR invalid type: null, expected a sequence"},
      {"card given front twice", roundtrip<FlashcardResponse>, R"({"cards":[{"front":"f","front":"g","back":"b"}]})",
       "ERR duplicate field `front`"},
      {"empty reply object", roundtrip<FlashcardResponse>, "{}", "ERR missing field `cards`"},
      {"question minimal", roundtrip<GeneratedAssessment>, R"({"title":"T","questions":[{"id":"1","type":"odd","prompt":"p","choices":null}]})",
       R"({"title":"T","questions":[{"id":"1","type":"odd","prompt":"p","choices":null,"correct":null,"answers":null,"pairs":null,"difficulty":null,"concept":null,"rationale":null}]})"},
      {"pair right first", roundtrip<MatchPair>, R"({"right":"1","left":"A"})", R"({"left":"A","right":"1"})"},
      {"choice not text", roundtrip<Question>, R"({"id":"1","type":"t","prompt":"p","choices":[1]})",
       "ERR invalid type: integer `1`, expected a string"},
      {"grading whole score", roundtrip<GradingReport>,
       R"({"score":1,"feedback":[{"question_id":"q","correct":false,"explanation":"e","credit":1.4},{"question_id":"r","correct":true,"explanation":"e","credit":null}],"comprehension_summary":"s"})",
       R"({"score":1.0,"feedback":[{"question_id":"q","correct":false,"explanation":"e","suggested_review":null,"credit":1.4},{"question_id":"r","correct":true,"explanation":"e","suggested_review":null,"credit":null}],"comprehension_summary":"s"})"},
      {"grading correct as text", roundtrip<GradingReport>,
       R"({"score":1,"feedback":[{"question_id":"q","correct":"yes","explanation":"e"}],"comprehension_summary":"s"})",
       "ERR invalid type: string \"yes\", expected a boolean"},
      {"document minimal", roundtrip<DocumentResponse>, R"({"document":{"material_id":"m"}})",
       R"({"document":{"material_id":"m","material_title":"","title":"","doc_type":"","outline":{"doc_type":"","rationale":"","sections":[],"conventions":[]},"markdown":"","source_sig":"","segment_count":0,"computed_at":0},"computed":false})"},
      {"section without heading", roundtrip<DocumentOutline>, R"({"sections":[{"purpose":"p"}]})",
       "ERR missing field `heading`"},
      {"kwl chart minimal", roundtrip<KwlResponse>, R"({"chart":{"material_id":"m","material_title":"t","mastery":1,"know":[{"text":"k","note":null}]}})",
       R"({"chart":{"material_id":"m","material_title":"t","mastery":1.0,"policy_action":"","status_sig":"","computed_at":0,"know":[{"text":"k","note":null}],"want":[],"learned":[],"summary":""},"computed":false})"},
      {"kwl policy_action null", roundtrip<KwlChart>, R"({"material_id":"m","material_title":"t","policy_action":null})",
       "ERR invalid type: null, expected a string"},
      {"kwl computed_at with fraction", roundtrip<KwlChart>, R"({"material_id":"m","material_title":"t","computed_at":1.5})",
       "ERR invalid type: floating point `1.5`, expected i64"},
      {"note draft minimal", roundtrip<NoteDraft>, R"({"title":"t","summary_md":"s","folder":"f","links":[{"from_concept":"a","to_concept":"b","weight":2}]})",
       R"({"title":"t","summary_md":"s","folder":"f","tags":[],"concepts":[],"links":[{"from_concept":"a","to_concept":"b","relation":"related","weight":2.0}]})"},
      {"note weight as text", roundtrip<ConceptLinkDraft>, R"({"from_concept":"a","to_concept":"b","weight":"1"})",
       "ERR invalid type: string \"1\", expected f64"},
      {"reflection minimal", roundtrip<ReflectionResponse>, R"({"record":{"metrics":{},"reflection":{}}})",
       R"({"record":{"id":"","period":"","range_start":0,"range_end":0,"range_label":"","status_sig":"","computed_at":0,"metrics":{"time_read_ms":0,"passages_read":0,"materials_read":0,"reviews":0,"avg_recall":0.0,"retention":0.0,"assessment_avg":null,"assessment_count":0,"active_days":0,"new_flashcards":0,"notes_created":0,"readings":[],"focus_materials":[]},"reflection":{"headline":"","summary":"","learned":[],"slipping":[],"focus_next":[]}},"computed":false})"},
      {"reading minimal", roundtrip<ReflectionReading>, R"({"material_title":"t"})",
       R"({"material_id":"","material_title":"t","passages":0,"source":"","source_uri":null,"mastery":null,"status":""})"},
      {"metrics time with fraction", roundtrip<ReflectionMetrics>, R"({"time_read_ms":1.5})",
       "ERR invalid type: floating point `1.5`, expected i64"},
      {"token pair default type", roundtrip<TokenPair>, R"({"access":"a","refresh":"r"})",
       R"({"access":"a","refresh":"r","token_type":"bearer"})"},
      {"token pair without refresh", roundtrip<TokenPair>, R"({"access":"a"})", "ERR missing field `refresh`"},
      {"usage empty lists", roundtrip<UsageSummary>,
       R"({"days":7,"start":"s","end":"e","total_tokens":0,"total_calls":0,"series":[],"breakdown":[]})",
       R"({"days":7,"start":"s","end":"e","total_tokens":0,"total_calls":0,"series":[],"breakdown":[]})"},
      {"usage without breakdown", roundtrip<UsageSummary>,
       R"({"days":7,"start":"s","end":"e","total_tokens":0,"total_calls":0,"series":[]})", "ERR missing field `breakdown`"},
      {"push without rejected", roundtrip<PushResponse>, R"({"accepted":2})", R"({"accepted":2,"rejected":0})"},
      {"push accepted past i64", roundtrip<PushResponse>, R"({"accepted":9223372036854775808})",
       "ERR invalid value: integer `9223372036854775808`, expected i64"},
      {"pull rows must be objects", roundtrip<PullResponse>, R"({"table":"notes","rows":[1],"next_cursor":0,"has_more":false})",
       "ERR invalid type: integer `1`, expected a map"},
      {"pull without has_more", roundtrip<PullResponse>, R"({"table":"notes","rows":[],"next_cursor":0})",
       "ERR missing field `has_more`"},
      {"queue event", roundtrip<AiQueueEvent>, R"({"request_id":"r","kind":"grade"})", R"({"request_id":"r","kind":"grade"})"},
      {"trailing text", roundtrip<PushResponse>, R"({"accepted":1} {})", "ERR *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = c.run(c.input);
    // For text after the record only the fact of an error is fixed, not its message. This
    // comparison has to come first, as the marker is not a message any case would produce.
    if (std::string_view(c.expected) == "ERR *") {
      // A prefix check: rfind with position 0 can match only at the start. The actual text is
      // printed when it fails.
      EXPECT_EQ(got.rfind("ERR ", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// A missing email or name is written as null rather than left out, both when signed out and when
// the account has no name, so a reader finds the same three keys in either state.
TEST(BackendRecords, AuthStatusAlwaysWritesBothOptionalKeys) {
  EXPECT_EQ(json::write(AuthStatus::signed_out()), R"({"signed_in":false,"email":null,"name":null})");
  auto me = json::read<MeResponse>(R"({"id":"1","email":"e@x","name":null,"created_at":"c"})");
  ASSERT_TRUE(me);
  // Only email and name are carried over from the account record; its id and creation time do not
  // appear in the status.
  EXPECT_EQ(json::write(AuthStatus::from_me(*me)), R"({"signed_in":true,"email":"e@x","name":null})");
}

// JSON has no notation for NaN or infinity, so null takes their place, and the text stays valid
// JSON.
TEST(BackendRecords, NonFiniteRealsAreWrittenAsNull) {
  GradingReport r;
  r.score = std::numeric_limits<double>::quiet_NaN();
  // The credit holds a value here, infinity, yet is written just as an empty one would be. After
  // writing, the two cases can no longer be told apart.
  r.feedback.push_back({"q", true, "e", std::nullopt, std::numeric_limits<double>::infinity()});
  EXPECT_EQ(json::write(r),
            R"({"score":null,"feedback":[{"question_id":"q","correct":true,"explanation":"e","suggested_review":null,"credit":null}],"comprehension_summary":""})");
}

// Writing and then reading must give an equal record, including entries with a note and without,
// and lists that are empty.
TEST(BackendRecords, CachedPayloadsReadBackTheSame) {
  // Filled by position, so the values follow the member order of the record. Adding or moving a
  // member there shifts what each value means here, and between members of the same type the
  // compiler would not object.
  KwlChart chart{"m", "t", 0.25, "review", "sig", 5, {{"k", std::nullopt}}, {}, {{"l", "n"}}, "s"};
  EXPECT_EQ(json::read<KwlChart>(json::write(chart)).value(), chart);
  // Covers both forms of entry again, and the empty list between two filled ones shows that
  // neighbouring lists are not mixed up.
  LearnerReflection refl{"h", "s", {{"a", std::nullopt}}, {}, {{"b", "c"}}};
  EXPECT_EQ(json::read<LearnerReflection>(json::write(refl)).value(), refl);
}

TEST(BackendWires, AuthBodies) {
  // The name is set but holds only spaces, which has to count as no name. The spaces around the
  // email are there to show that it is not trimmed.
  Credentials c{"  a@b.c ", "pw", std::string("   ")};
  EXPECT_EQ(json::write(login_body(c)), R"({"email":"  a@b.c ","password":"pw"})");
  // Trimming leaves nothing of the name, so the member is left out altogether instead of being
  // sent as empty text or null.
  EXPECT_EQ(json::write(register_body(c)), R"({"email":"  a@b.c ","password":"pw"})");
  c.name = "  Ada  ";
  // Now the name survives trimming, from two spaces on either side to Ada, and is sent. The email
  // goes out as typed in both bodies.
  EXPECT_EQ(json::write(register_body(c)), R"({"email":"  a@b.c ","password":"pw","name":"Ada"})");
  // The same credentials still give a login body without a name: only registration sends it.
  EXPECT_EQ(json::write(login_body(c)), R"({"email":"  a@b.c ","password":"pw"})");
}

TEST(BackendWires, PathsFromOutsideValues) {
  // A cursor of 0 is written out like any other, and the page size of 200 is part of the path, not
  // an argument of the caller.
  EXPECT_EQ(sync_pull_path("notes", 0), "/v1/sync/pull/notes?since=0&limit=200");
  EXPECT_EQ(usage_days_path(30), "/v1/me/usage?days=30");
  // 2024 is a leap year, so 29 February is a real date here, while the same day of 2023 is among
  // the refused ones below.
  EXPECT_EQ(usage_range_path("2024-02-29", "2024-03-31").value(), "/v1/me/usage?start=2024-02-29&end=2024-03-31");
  // Dates are checked for form and for the calendar: month 13 or 00, 31 April, a one-digit month,
  // a letter, missing hyphens and empty text are all refused. So is a date with more text behind
  // it: the tail with days=9 would otherwise add a parameter of its own to the query.
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "2024-1-01", "2024-01-01&days=9",
                          "2024-01-0a", "", "20240101", "2024-04-31"}) {
    SCOPED_TRACE(bad);
    auto p = usage_range_path(bad, "2024-01-02");
    ASSERT_FALSE(p);
    EXPECT_THAT(p, ErrorIs(ErrorKind::InvalidInput));
    // The same value is tried as the end date, since each side needs its own check.
    EXPECT_FALSE(usage_range_path("2024-01-02", bad));
  }
  // The counts are fixed on purpose to the present schema: adding a synced table, or a column to
  // notes, has to be matched here.
  EXPECT_EQ(synced_tables().size(), 17u);
  // An unknown name gives a null pointer, so this check must stop the test before the next line
  // follows the pointer.
  ASSERT_NE(find_synced_table("notes"), nullptr);
  EXPECT_EQ(find_synced_table("notes")->columns.size(), 14u);
  // The request queue is not among the synced tables: parked requests stay in the local store.
  EXPECT_EQ(find_synced_table("ai_request_queue"), nullptr);
  // Every table the store marks as synced travels with its key and its tombstone.
  for (const auto& t : synced_tables()) {
    SCOPED_TRACE(t.name);
    // Calling front() or back() on an empty list is undefined, so an empty one ends the test here.
    ASSERT_FALSE(t.columns.empty());
    // The position matters, not just the presence: the key comes first and the deleted flag last,
    // in each table.
    EXPECT_EQ(t.columns.front(), "id");
    EXPECT_EQ(t.columns.back(), "deleted");
  }
}

}  // namespace
}  // namespace tess::cloud::api
