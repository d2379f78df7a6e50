/*
 * Runs persist_transcript on a fixture database and checks both the returned outcome and the rows
 * it leaves. A test may first plant snapshots with chosen hashes, then passes a list of chunks for
 * material m1 and session s1. The outcome pairs the number of chunks stored with the end time of
 * the last one stored, and is {0, 0} when nothing was. Duplicates are judged by the distance
 * between 64-bit fingerprints, so the parser of stored hashes is tested as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/simhash.hpp"
#include "database/paragraphs.hpp"
#include "media/pipeline/persist.hpp"
#include "support/result_matchers.hpp"
#include "support/store_fixture.hpp"

namespace tess {
namespace {

using media::TranscriptChunk;
using media::pipeline::parse_fingerprint;
using media::pipeline::persist_transcript;
using media::pipeline::PersistOutcome;

const std::string kA = "Graphs are made of vertices joined by edges, and a path walks along them.";
const std::string kB = "A tree is a connected graph without cycles; removing any edge disconnects it.";
const std::string kC = "Breadth-first search visits every vertex at distance one before distance two.";

class PersistTranscript : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Session s0 is there so that a test can file a snapshot under a session other than the one
    // being written.
    sql("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1), ('s0', 1, 1);"
        "INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'video', 1, 1)");
  }
  // A stored snapshot of s1 with any hash text.
  void stored(const std::string& id, const std::string& text, const std::string& hash, const std::string& session = "s1") {
    // A failed ASSERT in this helper returns from the helper only; the test that called it records
    // the failure and runs on.
    ASSERT_TRUE(db().execute("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, "
                             "updated_at) VALUES (?1, ?2, 'm1', ?3, ?4, 1, 1)",
                             id, session, text, hash));
  }
  std::int64_t rows() { return scalar("SELECT COUNT(*) FROM paragraph_snapshots"); }
};

TEST(TranscriptFingerprint, ReadsStoredHashes) {
  EXPECT_EQ(parse_fingerprint("00000000000000ff"), 0xffu);
  EXPECT_EQ(parse_fingerprint("DEADbeefDEADbeef"), 0xdeadbeefdeadbeefULL);
  EXPECT_EQ(parse_fingerprint("0000ffffffffffffffff"), 0xffffffffffffffffULL);  // leading zeros fit
  EXPECT_FALSE(parse_fingerprint("1ffffffffffffffff"));                          // 65 bits
  EXPECT_FALSE(parse_fingerprint(std::string(64, 'a')));
  EXPECT_FALSE(parse_fingerprint(""));
  // std::stoull in base 16 would take both a sign and a 0x prefix, so the parser has to insist on
  // hex digits alone.
  EXPECT_FALSE(parse_fingerprint("+ff"));
  EXPECT_FALSE(parse_fingerprint("0x1f"));
}

TEST_F(PersistTranscript, StoresEachChunkOnceAcrossCalls) {
  const std::vector<TranscriptChunk> chunks = {{kA, 0, 40}, {kB, 41, 95}, {kC, 125, 180}};
  auto first = persist_transcript(db(), "m1", "s1", chunks);
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(*first, (PersistOutcome{3, 180}));
  auto again = persist_transcript(db(), "m1", "s1", chunks);
  ASSERT_TRUE(again);
  // Each chunk now matches its own stored row, so neither the count nor the end time moves; the
  // end is 0, not 180.
  EXPECT_EQ(*again, (PersistOutcome{0, 0}));
  EXPECT_EQ(rows(), 3);

  auto list = database::ParagraphsRepo::list_for_session(db(), "s1", 10);
  ASSERT_TRUE(list);
  const auto& c = *std::find_if(list->begin(), list->end(), [](const auto& p) { return p.text == kC; });
  // The chunk's start time is kept in the page column.
  EXPECT_EQ(c.page, 125);
  EXPECT_EQ(c.material_id, "m1");
  EXPECT_EQ(c.hash, text::hex_fingerprint(kC));
}

TEST_F(PersistTranscript, NearDuplicatesWithinSevenBitsAreSkipped) {
  const auto fa = text::fingerprint(kA);
  const auto fb = text::fingerprint(kB);
  stored("p8", "other", text::to_hex(fa ^ 0xFFull));  // 8 bits away from A: A is stored
  std::string seven = text::to_hex(fb ^ 0x7Full);      // 7 bits away from B, in upper case
  // Upper case shows that the stored hash is compared as a number, not as text. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  for (auto& ch : seven) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  stored("p7", "other too", seven);
  stored("p64", "long hash", std::string(64, '0'));       // unreadable: not compared with anything

  auto out = persist_transcript(db(), "m1", "s1", {{kA, 1, 2}, {kB, 3, 4}, {kA, 5, 6}, {std::string(kC), 7, 8}});
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(*out, (PersistOutcome{2, 8}));  // A and C; B is near p7, the second A near the first
  // Three planted rows plus A and C.
  EXPECT_EQ(rows(), 5);
}

TEST_F(PersistTranscript, AMatchInAnotherSessionIsNotCountedForThisOne) {
  // The same text stored by another session of the material: the store answers that row, which
  // this session does not own, so nothing counts (no recall for a session without paragraphs).
  stored("old", kA, text::hex_fingerprint(kA), "s0");
  auto out = persist_transcript(db(), "m1", "s1", {{kA, 0, 30}, {kB, 30, 60}});
  ASSERT_TRUE(out);
  // B alone counts, and 60 is its end.
  EXPECT_EQ(*out, (PersistOutcome{1, 60}));
  EXPECT_EQ(rows(), 2);
}

TEST_F(PersistTranscript, StoreErrorEndsTheCallAndKeepsEarlierChunks) {
  // RAISE(ABORT) undoes the failing statement only, so the row already inserted for A survives.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON paragraph_snapshots WHEN NEW.text LIKE 'poison%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto out = persist_transcript(db(), "m1", "s1", {{kA, 0, 10}, {"poison " + kB, 10, 20}, {kC, 20, 30}});
  ASSERT_FALSE(out);
  EXPECT_THAT(out, ErrorIs(ErrorKind::Database));
  // The row is A. The trigger would have let C through, so its absence shows that the loop stopped
  // at the error.
  EXPECT_EQ(rows(), 1);

  auto empty = persist_transcript(db(), "m1", "s1", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (PersistOutcome{0, 0}));
}

}  // namespace
}  // namespace tess
