// Writes that name another row (a material, session, card, paragraph, assessment or
// recommendation) answer NotFound when no live row has that id, and store nothing: no row is left
// pointing at nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "support/commands.hpp"
#include "support/store_fixture.hpp"

namespace tess::commands {
namespace {

using contract::Reply;
using json::Json;

// Runs commands on a small seeded store. Sessions and materials each have a live row and a deleted
// one, so a case can name an id that never existed or one whose row is still there but marked
// deleted.
class UnknownReferences : public test_support::StoreTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the lines below register and fill the store it
    // prepares.
    StoreTest::SetUp();
    state_.manage(db());
    // One of each, live, and a material that was deleted.
    sql("INSERT INTO sessions (id, started_at, app, updated_at) VALUES ('s1', 1, 'reader', 1);"
        "INSERT INTO sessions (id, started_at, app, updated_at, deleted) VALUES ('s-gone', 1, 'reader', 2, 1);"
        "INSERT INTO materials (id, kind, title, created_at, updated_at) VALUES ('m1', 'web', 'M', 1, 1);"
        "INSERT INTO materials (id, kind, title, created_at, updated_at, deleted) VALUES ('gone', 'web', 'G', 1, 2, 1);"
        "INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at) "
        "VALUES ('p1', 's1', 'm1', 'text', 'h', 1, 1);"
        "INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at) "
        "VALUES ('c1', 'm1', 'q', 'a', 1, 1, 1);");
  }
  // Invokes the command's own definition with the fixture's state, so arguments are parsed and
  // errors shaped as for any other caller.
  Reply call(std::string_view name, const Json& args) {
    const auto& def = test_support::command_named(name);
    return def.invoke(def, state_, args);
  }
  // The text is pasted after FROM, so a case may add a condition, as in "flashcards WHERE id <>
  // 'c1'", to leave out the seeded row. It is meant only for the fixed strings written in these
  // tests.
  std::int64_t rows(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }

  // Holds nothing but the store, which is all the commands run here need.
  contract::ManagedState state_;
};

// Builds the arguments for db_record_exposure. A reference that is not given is sent as null, not
// left out. The cases below add one reference at a time, from card to session, so only the last
// one named is unknown and a refusal can be traced to it.
Json exposure(std::string card, std::optional<std::string> material = std::nullopt,
              std::optional<std::string> paragraph = std::nullopt, std::optional<std::string> session = std::nullopt) {
  auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  return Json{{"exposure",
               {{"flashcard_id", card}, {"material_id", opt(material)}, {"paragraph_id", opt(paragraph)},
                {"session_id", opt(session)}, {"dwell_ms", 10}, {"reread_count", 0}, {"session_pos", 0.5},
                {"source_chars", 4}, {"capture_source", "system"}}}};
}

TEST_F(UnknownReferences, AWriteThatNamesNothingIsNotFoundAndStoresNothing) {
  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* table;  // where nothing may appear
  };
  // A deleted row must count as missing, so several commands are tried with both kinds of id. The
  // flashcard batch puts a good card before the bad one and still expects no new row: a batch is
  // stored whole or not at all. Where seeded rows share the table, the condition leaves them out,
  // so zero is the right count in every case.
  const std::vector<Case> cases = {
      {"assessment of an unknown material", "db_save_assessment",
       {{"materialId", "nope"}, {"kind", "quiz"}, {"payloadJson", "{}"}}, "assessments"},
      {"assessment of a deleted material", "db_save_assessment",
       {{"materialId", "gone"}, {"kind", "quiz"}, {"payloadJson", "{}"}}, "assessments"},
      {"attempt at an unknown assessment", "db_record_assessment_metric",
       {{"assessmentId", "nope"}, {"score", 0.5}, {"reportJson", nullptr}, {"answersJson", nullptr}},
       "assessment_metrics"},
      {"evidence of an unknown card", "db_record_exposure", exposure("nope"), "card_exposure"},
      {"evidence naming an unknown material", "db_record_exposure", exposure("c1", "nope"), "card_exposure"},
      {"evidence naming an unknown paragraph", "db_record_exposure", exposure("c1", "m1", "nope"), "card_exposure"},
      {"evidence naming an unknown session", "db_record_exposure", exposure("c1", "m1", "p1", "nope"),
       "card_exposure"},
      {"note of an unknown material", "db_save_note", {{"input", {{"source_text", "x"}, {"material_id", "nope"}}}},
       "notes"},
      {"note of an unknown session", "db_save_note",
       {{"input", {{"source_text", "x"}, {"material_id", "m1"}, {"session_id", "nope"}}}}, "notes"},
      {"cards of an unknown material, after a good one", "db_create_flashcards",
       {{"cards", {{{"prompt", "p"}, {"answer", "a"}, {"material_id", "m1"}},
                   {{"prompt", "p"}, {"answer", "a"}, {"material_id", "nope"}}}}},
       "flashcards WHERE id <> 'c1'"},
      {"paragraph of an unknown material", "db_save_paragraph",
       {{"paragraph", {{"session_id", "s1"}, {"material_id", "nope"}, {"text", "fresh words"}, {"hash", "h2"}, {"lossy", false}}}},
       "paragraph_snapshots WHERE id <> 'p1'"},
      {"paragraph of a deleted session", "db_save_paragraph",
       {{"paragraph", {{"session_id", "s-gone"}, {"material_id", "m1"}, {"text", "fresh words"}, {"hash", "h3"}, {"lossy", false}}}},
       "paragraph_snapshots WHERE id <> 'p1'"},
      {"deferring an unknown material", "db_backlog_defer", {{"materialId", "nope"}}, "recall_backlog"},
      {"deferring a deleted material", "db_backlog_defer", {{"materialId", "gone"}}, "recall_backlog"},
      {"deferring an unknown session", "db_backlog_defer_session", {{"sessionId", "nope"}}, "recall_backlog"},
      {"muting an unknown material", "db_backlog_set_muted", {{"materialId", "nope"}, {"muted", true}},
       "recall_backlog"},
      {"dismissing an unknown recommendation", "db_dismiss_recommendation", {{"id", "nope"}},
       "recommendations WHERE dismissed = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = call(c.command, c.args);
    ASSERT_FALSE(r.ok) << r.ok_json;
    // The whole error is compared, so it carries the kind alone and does not tell an unknown id
    // from a deleted one.
    EXPECT_EQ(r.error, Json({{"kind", "NotFound"}}));
    // All cases share one store, so a row wrongly stored by one would also fail the later ones
    // that count the same table.
    EXPECT_EQ(rows(c.table), 0);
  }
}

// The counterpart of the refusals: the same kinds of write with live ids must pass, or a check
// that refused everything would go unnoticed. A null materialId is accepted too, since it names no
// row at all. The id " m1 " shows that blanks are trimmed before the row is looked up.
TEST_F(UnknownReferences, WritesThatNameLiveRowsGoThrough) {
  for (const auto& [command, args] : std::vector<std::pair<const char*, Json>>{
           {"db_save_assessment", {{"materialId", "m1"}, {"kind", "quiz"}, {"payloadJson", "{}"}}},
           {"db_save_assessment", {{"materialId", nullptr}, {"kind", "quiz"}, {"payloadJson", "{}"}}},
           {"db_record_exposure", exposure("c1", "m1", "p1", "s1")},
           {"db_save_note", {{"input", {{"source_text", "x"}, {"material_id", "m1"}, {"session_id", "s1"}}}}},
           {"db_create_flashcards", {{"cards", {{{"prompt", "p"}, {"answer", "a"}, {"material_id", "m1"}}}}}},
           {"db_save_paragraph",
            {{"paragraph", {{"session_id", "s1"}, {"material_id", "m1"}, {"text", "fresh words"}, {"hash", "h4"}, {"lossy", false}}}}},
           {"db_backlog_defer", {{"materialId", " m1 "}}},
           {"db_backlog_defer_session", {{"sessionId", "s1"}}},
           {"db_backlog_set_muted", {{"materialId", "m1"}, {"muted", false}}},
       }) {
    SCOPED_TRACE(command);
    Reply r = call(command, args);
    EXPECT_TRUE(r.ok) << r.error.dump();
  }
  // The recommendation is added here because no other test needs a live one.
  sql("INSERT INTO recommendations (id, kind, payload_json, created_at, updated_at) VALUES ('r1', 'focus', '{}', 1, 1)");
  EXPECT_TRUE(call("db_dismiss_recommendation", {{"id", " r1 "}}).ok);
  // The dismissed row must also be marked dirty. Counting on both columns fails if either is left
  // unset.
  EXPECT_EQ(rows("recommendations WHERE dismissed = 1 AND dirty = 1"), 1);
}

}  // namespace
}  // namespace tess::commands
