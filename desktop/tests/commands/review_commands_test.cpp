// The review and learning-record commands as a page calls them: JSON arguments in, JSON out.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "support/commands.hpp"
#include "support/store_fixture.hpp"

namespace tess::commands {
namespace {

using contract::CommandDef;
using contract::Reply;
using json::Json;

const CommandDef& find(std::string_view name) { return test_support::command_named(name); }

// Each helper looks a command up by name and invokes it with `state_`, so arguments and results
// cross the same JSON boundary a page uses. Failures come in two shapes: a plain string when the
// arguments are refused before the body, and an object with a `kind` when the body itself refuses.
class ReviewCommands : public test_support::StoreTest {
 protected:
  // The base set-up runs first, because the store handed to `state_` comes from it.
  void SetUp() override {
    StoreTest::SetUp();
    state_.manage(db());
  }
  Reply call(std::string_view name, const std::string& args = "null") {
    const auto& def = find(name);
    return def.invoke(def, state_, Json::parse(args));
  }
  // A failed command is recorded without ending the test, and a null Json is returned in place of
  // the missing result.
  Json ok(std::string_view name, const std::string& args = "null") {
    Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args << " -> " << r.error.dump();
    return r.ok ? Json::parse(r.ok_json) : Json();
  }
  // Returns the whole error as text, so the tests pin the kind and the exact message together.
  std::string error(std::string_view name, const std::string& args) {
    Reply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << args;
    return r.error.dump();
  }
  contract::ManagedState state_;
};

TEST_F(ReviewCommands, CardsAndReviewsThroughJson) {
  sql("INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m', 'web', 1, 1)");
  // The three cards cover the forms of `material_id`: absent, null and set. The second also
  // carries an unknown key, `x`, which must not get the list refused.
  auto cards = ok("db_create_flashcards",
                  R"({"cards":[{"prompt":"p1","answer":"a1"},{"prompt":"p2","answer":"a2","material_id":null,"x":1},
                               {"prompt":"p3","answer":"a3","material_id":"m"}]})");
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0]["prompt"], "p1");
  EXPECT_TRUE(cards[0]["material_id"].is_null());
  EXPECT_TRUE(cards[0]["last_reviewed_at"].is_null());
  EXPECT_EQ(cards[2]["material_id"], "m");
  EXPECT_EQ(cards[0]["ease"], 2.5);
  // An empty list is a valid request and answers with an empty array.
  EXPECT_EQ(ok("db_create_flashcards", R"({"cards":[]})"), Json::array());
  EXPECT_EQ(error("db_create_flashcards", R"({"cards":[{"prompt":"p","answer":" "}]})"),
            R"({"kind":"InvalidInput","message":"prompt and answer are required"})");

  const std::string id = cards[0]["id"];
  // A fractional rating is refused before the body; out of range reaches it.
  EXPECT_EQ(call("db_record_recall", R"({"flashcardId":")" + id + R"(","rating":2.5})").error.is_string(), true);
  EXPECT_EQ(error("db_record_recall", R"({"flashcardId":")" + id + R"(","rating":5})"),
            R"x({"kind":"InvalidInput","message":"rating must be 1..=4 (Again/Hard/Good/Easy)"})x");
  EXPECT_EQ(error("db_record_recall", R"({"flashcardId":"nope","rating":3})"), R"({"kind":"NotFound"})");
  auto recall = ok("db_record_recall", R"({"flashcardId":")" + id + R"(","rating":3})");
  EXPECT_EQ(recall["flashcard_id"], id);
  EXPECT_EQ(recall["quality"], 3);
  EXPECT_EQ(recall["dirty"], true);
  // One recall is listed, so the refused ratings and the unknown card above left no record behind.
  EXPECT_EQ(ok("db_get_recent_recalls", R"({"limit":null})").size(), 1u);

  auto all = ok("db_get_all_flashcards", "{}");
  EXPECT_EQ(all.size(), 3u);
  // A limit of 0 is raised to 1: one card comes back out of three, neither none nor all of them.
  EXPECT_EQ(ok("db_get_all_flashcards", R"({"limit":0})").size(), 1u);
  EXPECT_EQ(ok("db_get_due_flashcards", R"({"limit":10000})").size(), 2u);  // the reviewed one is not due

  // Only a reviewed card has an entry, so one of the three appears, as a pair of id and number.
  auto r = ok("db_get_retrievability");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], id);
  EXPECT_TRUE(r[0][1].is_number());
}

TEST_F(ReviewCommands, ParametersThroughJson) {
  auto fresh = ok("db_get_fsrs_params");
  EXPECT_EQ(fresh["weights"], Json::array());
  EXPECT_TRUE(fresh["fitted_at"].is_null());
  // Retention is held within 0.7 to 0.97 instead of being refused: 0.5 comes back as 0.7, and 0.99
  // as 0.97.
  EXPECT_EQ(ok("db_set_desired_retention", R"({"retention":0.5})")["desired_retention"], 0.7);
  EXPECT_EQ(ok("db_set_desired_retention", R"({"retention":0.99})")["desired_retention"], 0.97);
  Json w = Json::array();
  // Twenty weights are one short of the required 21, so the fit is refused by the body. The push
  // of 0.2 further down completes the same array.
  for (int i = 0; i < 20; ++i) w.push_back(0.5);
  EXPECT_EQ(error("db_apply_fsrs_fit", R"({"weights":)" + w.dump() + R"(,"reviewCount":10,"logLoss":null})"),
            R"({"kind":"InvalidInput","message":"expected 21 finite FSRS-6 weights, got 20"})");
  w.push_back(0.2);
  auto fit = ok("db_apply_fsrs_fit", R"({"weights":)" + w.dump() + R"(,"reviewCount":10,"logLoss":0.3,"rmse":null})");
  EXPECT_EQ(fit["weights"].size(), 21u);
  // The fit replaces the weights but keeps the retention set earlier in this test, 0.97.
  EXPECT_EQ(fit["desired_retention"], 0.97);
  EXPECT_EQ(fit["log_loss"], 0.3);
  // Fitted weights alone produce no entries: no card has been reviewed here.
  EXPECT_EQ(ok("db_get_retrievability"), Json::array());
}

TEST_F(ReviewCommands, AssessmentsThroughJson) {
  // The kind is stored trimmed, so ` quiz ` becomes `quiz`. The blank kind at the end of the test
  // trims to nothing and is refused.
  auto a = ok("db_save_assessment", R"({"materialId":null,"kind":" quiz ","payloadJson":"{}"})");
  EXPECT_EQ(a["kind"], "quiz");
  auto m = ok("db_record_assessment_metric", R"({"assessmentId":")" + a["id"].get<std::string>() +
                                                 R"(","score":1.3,"reportJson":null,"answersJson":null})");
  // A score above the range is lowered to its top: 1.3 is kept as 1.0.
  EXPECT_EQ(m["score"], 1.0);
  EXPECT_TRUE(m["report_json"].is_null());
  EXPECT_EQ(ok("db_get_assessments", R"({"limit":null})").size(), 1u);
  EXPECT_EQ(ok("db_get_assessment_metrics", "{}").size(), 1u);
  EXPECT_EQ(error("db_save_assessment", R"({"materialId":null,"kind":"  ","payloadJson":"{}"})"),
            R"({"kind":"InvalidInput","message":"kind must not be empty"})");
}

TEST_F(ReviewCommands, LearningRecordsThroughJson) {
  // The exposures below name card c1 and the backlog calls name material m, so both rows are put
  // in place first.
  sql("INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m', 'web', 1, 1);"
      "INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('c1', 'q', 'a', 1, 1, 1)");
  // Comparing the dumped text also pins the order of the keys, not just their values.
  EXPECT_EQ(ok("db_get_streak").dump(), R"({"current":0,"best":0,"today_active":false})");
  EXPECT_EQ(ok("db_backlog_list", R"({"limit":null})"), Json::array());
  EXPECT_EQ(ok("db_backlog_count"), 0);

  const std::string ev =
      R"({"flashcard_id":"c1","dwell_ms":10,"reread_count":1,"session_pos":0.5,"source_chars":40,"capture_source":"system"})";
  // Sending the same exposure twice must return the same id, so a repeat does not count as a new
  // exposure.
  auto first = ok("db_record_exposure", R"({"exposure":)" + ev + "}");
  auto second = ok("db_record_exposure", R"({"exposure":)" + ev + "}");
  EXPECT_EQ(first["id"], second["id"]);
  EXPECT_TRUE(first["material_id"].is_null());
  EXPECT_TRUE(call("db_record_exposure", R"({"exposure":{"flashcard_id":"c1","dwell_ms":1,"reread_count":1,)"
                                         R"("session_pos":0.5,"source_chars":40}})")
                  .error.is_string());  // no capture_source: refused before the body

  auto d = ok("db_log_policy_decision", R"({"decision":{"state_json":"{}","action":"rest","retention":0.9,)"
                                        R"("propensity":0,"explored":false,"policy_version":"v2"}})");
  // A propensity of 0 is raised to 0.000001, so the logged value stays above zero.
  EXPECT_EQ(d["propensity"], 0.000001);
  EXPECT_TRUE(d["reward"].is_null());
  // The same decision without `policy_version` is refused before the body, hence the string error.
  EXPECT_TRUE(call("db_log_policy_decision", R"({"decision":{"state_json":"{}","action":"rest","retention":0.9,)"
                                             R"("propensity":0,"explored":false}})")
                  .error.is_string());
  EXPECT_EQ(ok("db_get_policy_transitions", R"({"limit":0})").size(), 1u);

  EXPECT_EQ(error("db_backlog_defer", R"({"materialId":"  "})"),
            R"({"kind":"InvalidInput","message":"material_id must not be empty"})");
  // The padded ` m ` is trimmed and reaches the row for m, which the last check of the test reads.
  EXPECT_TRUE(ok("db_backlog_defer", R"({"materialId":" m "})").is_null());
  EXPECT_TRUE(ok("db_backlog_set_muted", R"({"materialId":"m","muted":false})").is_null());
  // The id `none` is unknown at first and gives NotFound. Once the session row is inserted, the
  // same call succeeds.
  EXPECT_EQ(error("db_backlog_defer_session", R"({"sessionId":"none"})"), R"({"kind":"NotFound"})");
  sql("INSERT INTO sessions (id, started_at, updated_at) VALUES ('none', 1, 1)");
  EXPECT_TRUE(ok("db_backlog_defer_session", R"({"sessionId":"none"})").is_null());  // nothing captured
  EXPECT_EQ(error("db_backlog_defer_session", R"({"sessionId":""})"),
            R"({"kind":"InvalidInput","message":"session_id must not be empty"})");
  // The count is 1 from the single successful defer of m. Neither the refused blank id, the mute
  // call nor the session with nothing captured may add to it.
  EXPECT_EQ(scalar("SELECT defer_count FROM recall_backlog WHERE material_id = 'm'"), 1);
}

}  // namespace
}  // namespace tess::commands
