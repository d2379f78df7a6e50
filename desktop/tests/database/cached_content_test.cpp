/*
 * Runs the stores of computed content against a real database, writing through the repositories or
 * raw SQL and reading back through commands called by name with JSON payloads. Charts, documents
 * and reflections go through an upsert, a pause and a second upsert, which must keep the creation
 * stamp and move the update stamp. Lists are seeded with more rows than a reply may hold, so
 * default, lowest and highest limits all show. Steps within a test build on each other: later
 * expectations count rows, tombstones and flags left by earlier ones.
 */
#include <gtest/gtest.h>

#include <thread>

#include "content_fixture.hpp"
#include "database/cached.hpp"

namespace tess::database {
namespace {

using json::Json;

// Holds a single quote, a semicolon, an SQL comment mark and escaped double quotes, so text
// spliced into a statement or escaped twice would not come back identical.
const std::string kTricky = R"({"k": "it's; DROP TABLE kwl_charts; --", "q": "\"x\""})";

// The tests expect a strictly greater updated_at, so two writes must not land on the same clock
// reading.
void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

TEST_F(ContentStore, KwlUpsertKeepsCreationAndRevives) {
  EXPECT_EQ(ok("db_get_kwl", {{"materialId", "m1"}}), nullptr);
  auto first = KwlRepo::upsert(db(), "m1", "sig1", kTricky, 100);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->material_id, "m1");
  EXPECT_EQ(first->created_at, first->updated_at);
  tick();
  // Both flags are set to the opposite of what is expected after the second upsert, so that write
  // itself has to clear deleted and set dirty.
  exec("UPDATE kwl_charts SET deleted = 1, dirty = 0");
  EXPECT_EQ(ok("db_get_kwl", {{"materialId", "  m1  "}}), nullptr);  // tombstones read as none
  auto second = KwlRepo::upsert(db(), "m1", "sig2", "{}", 200);
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_GT(second->updated_at, first->updated_at);
  auto row = ok("db_get_kwl", {{"materialId", " m1 "}});
  EXPECT_EQ(row, json::to_json(*second));
  EXPECT_EQ(row["status_sig"], "sig2");
  EXPECT_FALSE(row["deleted"].get<bool>());
  EXPECT_TRUE(row["dirty"].get<bool>());
  // Ids are kept as given: a padded id is another row; a chart needs no material row.
  ASSERT_TRUE(KwlRepo::upsert(db(), " m1 ", "s", kTricky, 1));
  // The command trims its id and the repository does not. The rows are now "m1" and " m1 ", and
  // the command finds the first one for either spelling.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kwl_charts"), 2);
  EXPECT_EQ(ok("db_get_kwl", {{"materialId", "m1"}})["payload_json"], "{}");
  EXPECT_EQ(KwlRepo::get(db(), " m1 ").value()->payload_json, kTricky);
  EXPECT_EQ(err("db_get_kwl", {{"materialId", " "}}), invalid("material_id must not be empty"));
}

TEST_F(ContentStore, DocumentUpsertAndRead) {
  EXPECT_EQ(ok("db_get_material_document", {{"materialId", "m1"}}), nullptr);
  DocumentFields f{"Title; --", "notes", kTricky, "# Heading\n'quote'", "src", 7, 50};
  auto first = DocumentsRepo::upsert(db(), "m1", f);
  ASSERT_TRUE(first.has_value());
  tick();
  f.markdown = "second";
  f.segment_count = 9;
  auto second = DocumentsRepo::upsert(db(), "m1", f);
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_GT(second->updated_at, first->updated_at);
  auto row = ok("db_get_material_document", {{"materialId", " m1 "}});
  EXPECT_EQ(row, json::to_json(*second));
  EXPECT_EQ(row["outline_json"], kTricky);
  EXPECT_EQ(row["segment_count"], 9);
  EXPECT_EQ(err("db_get_material_document", {{"materialId", ""}}), invalid("material_id must not be empty"));
}

TEST_F(ContentStore, ReflectionsByWindowAndPeriod) {
  ReflectionFields f{"weekly", -604800000, 0, "sig", kTricky, "{\"m\":1}", 5};
  // The id joins period and start with a dash, so a negative start yields two dashes in a row.
  const auto id = ReflectionsRepo::id_for("weekly", -604800000);
  EXPECT_EQ(id, "weekly--604800000");
  auto first = ReflectionsRepo::upsert(db(), id, f);
  ASSERT_TRUE(first.has_value());
  auto row = ok("db_get_reflection", {{"period", "weekly"}, {"rangeStart", -604800000}});
  EXPECT_EQ(row, json::to_json(*first));
  EXPECT_EQ(row["payload_json"], kTricky);
  // The period is matched as given, unlike the material id: a leading space finds nothing and is
  // no error.
  EXPECT_EQ(ok("db_get_reflection", {{"period", " weekly"}, {"rangeStart", -604800000}}), nullptr);
  // A fractional start is refused with a plain string, not the object with kind and message.
  EXPECT_TRUE(err("db_get_reflection", {{"period", "weekly"}, {"rangeStart", 1.5}}).is_string());

  tick();
  f.status_sig = "sig2";
  auto second = ReflectionsRepo::upsert(db(), id, f);
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_GT(second->updated_at, first->updated_at);
  exec("UPDATE learner_reflections SET deleted = 1");
  EXPECT_EQ(ok("db_get_reflection", {{"period", "weekly"}, {"rangeStart", -604800000}}), nullptr);

  // Seeds 250 daily rows plus a monthly one with a later start, which would come first if the
  // period filter were lost. With daily-250 deleted, 249 daily rows stay live.
  exec("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 250) "
       "INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json, "
       "computed_at, created_at, updated_at) SELECT 'daily-' || i, 'daily', i, i + 1, 's', '{}', '{}', 1, 1, 1 FROM seq;"
       "INSERT INTO learner_reflections (id, period, range_start, range_end, status_sig, payload_json, metrics_json, "
       "computed_at, created_at, updated_at) VALUES ('monthly-999', 'monthly', 999, 1000, 's', '{}', '{}', 1, 1, 1);"
       "UPDATE learner_reflections SET deleted = 1 WHERE id = 'daily-250'");
  struct Case {
    // A null limit means 24, anything below 1 becomes 1, and 500 is cut to 200 although 249 rows
    // qualify.
    Json limit;
    std::size_t rows;
  } cases[] = {{nullptr, 24}, {0, 1}, {-2, 1}, {500, 200}};
  for (const auto& c : cases) {
    auto rows = ok("db_get_recent_reflections", {{"period", "daily"}, {"limit", c.limit}});
    ASSERT_EQ(rows.size(), c.rows);
    // Newest start first. The stamps are all equal, and by text daily-99 would sort above
    // daily-249.
    EXPECT_EQ(rows[0]["id"], "daily-249");
  }
  // The single weekly row was deleted above, so the list is empty rather than an error.
  EXPECT_EQ(ok("db_get_recent_reflections", {{"period", "weekly"}}).size(), 0u);
  EXPECT_EQ(ok("db_get_recent_reflections", {{"period", "monthly"}}).size(), 1u);
}

TEST_F(ContentStore, RecommendationsActiveAndDismissal) {
  // Stamps rise with the number. r260 is deleted and r259 dismissed, which leaves r258 as the
  // newest active row and 258 in all, more than the largest reply. Dirty starts at 0 so that a
  // dismissal leaves a visible mark.
  exec("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 260) "
       "INSERT INTO recommendations (id, kind, payload_json, created_at, updated_at, dirty) "
       "SELECT 'r' || i, 'focus', '{\"t\":\"it''s\"}', i, i, 0 FROM seq;"
       "UPDATE recommendations SET deleted = 1 WHERE id = 'r260';"
       "UPDATE recommendations SET dismissed = 1 WHERE id = 'r259'");
  struct Case {
    Json limit;
    std::size_t rows;
  } cases[] = {{nullptr, 20}, {0, 1}, {1000, 200}};
  for (const auto& c : cases) {
    auto rows = ok("db_get_recommendations", {{"limit", c.limit}});
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0]["id"], "r258");
    EXPECT_EQ(rows[0]["payload_json"], "{\"t\":\"it's\"}");
  }
  EXPECT_EQ(ok("db_dismiss_recommendation", {{"id", "  r258 "}}), nullptr);
  EXPECT_EQ(ok("db_get_recommendations")[0]["id"], "r257");
  // The sum is 2 when both flags are 1.
  EXPECT_EQ(scalar("SELECT dismissed + dirty FROM recommendations WHERE id = 'r258'"), 2);
  // Clearing the marks shows that a repeated dismissal writes again instead of being skipped.
  exec("UPDATE recommendations SET dirty = 0, updated_at = 0 WHERE id IN ('r258', 'r260')");
  EXPECT_EQ(ok("db_dismiss_recommendation", {{"id", "r258"}}), nullptr);  // twice
  EXPECT_EQ(ok("db_dismiss_recommendation", {{"id", "r260"}}), nullptr);  // a tombstone too
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recommendations WHERE id IN ('r258', 'r260') AND dirty = 1 AND updated_at > 0"),
            2);
  // An unknown id gives a kind without a message, while a blank one is refused as invalid input.
  EXPECT_EQ(err("db_dismiss_recommendation", {{"id", "nope"}}), Json({{"kind", "NotFound"}}));
  EXPECT_EQ(err("db_dismiss_recommendation", {{"id", " "}}), invalid("id must not be empty"));
}

}  // namespace
}  // namespace tess::database
