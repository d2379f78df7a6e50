// The long list replies are written straight from the rows: the same text as the records read
// and written, for every list record, odd values included, and the same failure for a row that
// cannot be read.

#include <gtest/gtest.h>

#include <string>

#include "database/content_records.hpp"
#include "database/learning_records.hpp"
#include "database/records.hpp"
#include "json/codec.hpp"
#include "support/store_fixture.hpp"

namespace tess::database::written_test {
namespace {

class WrittenLists : public test_support::StoreTest {
 protected:
  template <class T>
  void expect_same(const std::string& from) {
    auto c = db().conn();
    ASSERT_TRUE(c.has_value());
    const std::string sql = "SELECT " + select_list<T>() + " FROM " + from;
    auto records = (*c)->query_all(sql, read_record<T>);
    auto written = query_written<T>(**c, sql);
    ASSERT_EQ(records.has_value(), written.has_value()) << from;
    if (!records) {
      EXPECT_EQ(written.error(), records.error()) << from;
      return;
    }
    EXPECT_GT(records->size(), 0u) << from;
    EXPECT_EQ(written->text, json::write(*records)) << from;
  }
};

TEST_F(WrittenLists, SameTextAsTheRecordsWritten) {
  // Quotes, controls, backslashes, multi-byte and broken UTF-8, NULLs, reals stored as integers,
  // non-zero flags other than 1, extreme integers.
  sql(R"sql(
INSERT INTO sessions (id, started_at, ended_at, app, title, updated_at, deleted, dirty) VALUES
  ('s1', -9223372036854775808, NULL, 'a "quoted" app', 'tab	and
line', 9223372036854775807, 0, 7),
  ('s2', 0, 5, NULL, CAST(X'E2828C' AS TEXT), 1, 0, 0);
INSERT INTO materials (id, kind, title, source_uri, content_hash, created_at, updated_at, source) VALUES
  ('m1', 'web', 'Żółw 🧠 \ back', NULL, 'k', 1, 2, 'system'),
  ('m2', 'book', CAST(X'C0AF61' AS TEXT), 'file:///a%20b', NULL, 3, 4, 'hardcopy');
INSERT INTO paragraph_snapshots (id, session_id, material_id, page, text, hash, captured_at, updated_at) VALUES
  ('p1', 's1', 'm1', NULL, char(1, 31, 127) || 'x', 'h', 1, 1), ('p2', 's2', NULL, 3, '', 'h2', 2, 2);
INSERT INTO flashcards (id, material_id, prompt, answer, ease, interval_days, repetitions, due_at, created_at,
  updated_at, stability, difficulty, last_reviewed_at) VALUES
  ('c1', NULL, 'Q?', 'A.', 2, 0, 0, 0, 1, 1, 1e300, 0.1, NULL),
  ('c2', 'm1', 'Q2', 'A2', 2.5, 3, 1, 2, 2, 2, 3.2602, -0.0, 5);
INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r1', 'c1', 3, 1, 1);
INSERT INTO assessments (id, material_id, kind, payload_json, created_at, updated_at) VALUES
  ('a1', NULL, 'quiz', '{"q":"\u00e9"}', 1, 1);
INSERT INTO assessment_metrics (id, assessment_id, score, completed_at, updated_at, report_json, answers_json)
  VALUES ('x1', 'a1', 1, 1, 1, NULL, '{}');
INSERT INTO notes (id, source_text, title, body_md, created_at, updated_at) VALUES
  ('n1', 'sel', NULL, '# T' || char(10) || '- a\b', 1, 1);
)sql");
  expect_same<Session>("sessions ORDER BY id");
  expect_same<Material>("materials ORDER BY id");
  expect_same<ParagraphSnapshot>("paragraph_snapshots ORDER BY id");
  expect_same<Flashcard>("flashcards ORDER BY id");
  expect_same<Recall>("recalls");
  expect_same<Assessment>("assessments");
  expect_same<AssessmentMetric>("assessment_metrics");
  expect_same<Note>("notes");
}

TEST_F(WrittenLists, RowThatCannotBeReadIsLeftOutAlike) {
  sql("INSERT INTO materials (id, kind, title, created_at, updated_at) VALUES ('m1', 'web', 'T', 1, 2), "
      "('m2', 'web', 'T', 'not a time', 2), ('m3', 'web', 'T', 3, 4)");
  auto c = db().conn();
  ASSERT_TRUE(c.has_value());
  const std::string sql = "SELECT " + select_list<Material>() + " FROM materials ORDER BY id";
  // The rows around the unreadable one are written as the list reader gives them.
  expect_same<Material>("materials ORDER BY id");
  auto written = query_written<Material>(**c, sql);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->text.find("\"m2\""), std::string::npos);
  EXPECT_NE(written->text.find("\"m3\""), std::string::npos);
  // And the empty list.
  EXPECT_EQ(query_written<Material>(**c, sql + " LIMIT 0").value().text, "[]");
}

}  // namespace
}  // namespace tess::database::written_test
