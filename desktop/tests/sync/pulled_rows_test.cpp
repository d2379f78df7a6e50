// What a pulled row may name and hold: ids are plain names of rows, and a row holds at most
// kMaxRowTextBytes of text. A row that breaks either is refused with the WARN of every refused
// row and leaves nothing behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/api/endpoints.hpp"
#include "sync/cloud_fixture.hpp"
#include "sync/pulled_rows.hpp"
#include "sync/sync.hpp"
#include "telemetry/log.hpp"

namespace tess::sync {
namespace {

using json::Json;

class PulledRows : public test_support::CloudTest {
 protected:
  std::string text_of(const std::string& query) { return db().query_row(query, database::column<std::string>).value(); }
  // The WARN of a refused row, as (id, column, reason); none when the row was not refused.
  std::optional<std::tuple<Json, Json, Json>> refusal(const telemetry::ScopedCapture& log) {
    const auto warned = log.find("skipped a pulled row that cannot be stored");
    if (warned.empty()) return std::nullopt;
    EXPECT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
    return std::make_tuple(warned[0].fields["id"], warned[0].fields["column"], warned[0].fields["reason"]);
  }
};

TEST_F(PulledRows, IdsArePlainNamesOfRows) {
  const auto& sessions = *cloud::api::find_synced_table("sessions");
  const auto& notes = *cloud::api::find_synced_table("notes");
  const char* control = "id holds a control character";
  const char* separator = "id holds a path separator";
  const char* dots = "id holds a dot path";
  const char* foreign = "id holds a character ids never have";
  struct Case {
    std::string id;
    const char* refused;  // nullptr: stored
  };
  const std::vector<Case> cases = {
      {"3f2b8c9e-1a2b-4c3d-8e9f-0a1b2c3d4e5f", nullptr},
      {"local", nullptr},
      {"weekly-1700000000000", nullptr},
      {"A_b.c:D-9", nullptr},
      {std::string(kMaxIdBytes, 'a'), nullptr},
      {"", "empty id"},
      {std::string(kMaxIdBytes + 1, 'a'), "id longer than 128 bytes"},
      {"a\nb", control},
      {std::string("a\0b", 3), control},
      {"\x1b[31mred", control},
      {"a\tb", control},
      {"a\rb", control},
      {"a\x7f", control},
      {"../../etc/passwd", separator},
      {"a/b", separator},
      {"a\\b", separator},
      {"..", dots},
      {".hidden", dots},
      {"a..b", dots},
      {"a\u2028b", foreign},
      {"caf\u00e9", foreign},
      {"a b", foreign},
      {"a\"b", foreign},
      {"a%2Fb", foreign},
      {"a;b", foreign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Json(c.id).dump());
    telemetry::ScopedCapture log;
    // The row's own id, and an id it points at (a note's material).
    auto own = apply_pulled_row(db(), sessions, Json{{"id", c.id}, {"started_at", 1}, {"updated_at", 1}});
    auto pointed = apply_pulled_row(
        db(), notes,
        Json{{"id", "n-" + std::to_string(&c - cases.data())}, {"material_id", c.id}, {"source_text", "s"},
             {"created_at", 1}, {"updated_at", 1}});
    ASSERT_TRUE(own && pointed);
    if (c.refused == nullptr) {
      EXPECT_EQ(*own, PullOutcome::Changed);
      EXPECT_EQ(*pointed, PullOutcome::Changed);
      EXPECT_FALSE(refusal(log));
      continue;
    }
    EXPECT_EQ(*own, PullOutcome::Rejected);
    EXPECT_EQ(*pointed, PullOutcome::Rejected);
    const auto warned = log.find("skipped a pulled row that cannot be stored");
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_EQ(warned[0].fields["column"], "id");
    EXPECT_EQ(warned[0].fields["reason"], c.refused);
    EXPECT_EQ(warned[1].fields["column"], "material_id");
    EXPECT_EQ(warned[1].fields["reason"], c.refused);
  }
  EXPECT_EQ(count("sessions"), 5);
  EXPECT_EQ(count("notes"), 5);
}

// The limit holds for a row handed over as JSON (and so for one kept aside) and for one read
// from a pull reply, where it is judged before the row is read at all.
TEST_F(PulledRows, ARowHoldsAtMostAMebibyteOfText) {
  const auto note = [](const std::string& id, std::size_t extra) {
    Json row{{"id", id}, {"source_text", ""}, {"created_at", 1}, {"updated_at", 1}};
    const std::size_t frame = row_text_bytes(row);
    row["source_text"] = std::string(kMaxRowTextBytes - frame + extra, 'w');
    return row;
  };
  const auto& notes = *cloud::api::find_synced_table("notes");
  {
    telemetry::ScopedCapture log;
    auto at_limit = apply_pulled_row(db(), notes, note("at", 0));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(*at_limit, PullOutcome::Changed);
    auto over = apply_pulled_row(db(), notes, note("over", 1));
    ASSERT_TRUE(over);
    EXPECT_EQ(*over, PullOutcome::Rejected);
    EXPECT_EQ(refusal(log), std::make_tuple(Json("over"), Json("source_text"), Json("row holds more than 1 MiB of text")));
  }

  rig_.sign_in();
  remote_.put("notes", note("page-at", 0));
  remote_.put("notes", note("page-over", 1));
  telemetry::ScopedCapture log;
  auto r = run(db(), api_);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->pulled, 1u);
  EXPECT_EQ(refusal(log), std::make_tuple(Json("page-over"), Json(""), Json("row holds more than 1 MiB of text")));
  EXPECT_EQ(text_of("SELECT group_concat(id, ',') FROM (SELECT id FROM notes ORDER BY id)"), "at,page-at");
}

}  // namespace
}  // namespace tess::sync
