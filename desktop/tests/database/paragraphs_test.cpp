/*
 * Checks when saving a paragraph returns a snapshot already stored and when it adds a row, then
 * covers the commands that save, list, update and delete paragraphs. Matching runs by hash and
 * text, by hash alone for lossy text, and by closeness for lossy text of a material. To test one
 * of these at a time, the tests pick hashes and capture times themselves: stored plants a row with
 * a known id, save is called, and the returned id and the row count tell a match from an
 * insertion. The sample texts come from seeded helpers, so each run compares the same strings.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>
#include <thread>

#include "text/similarity.hpp"
#include "content_fixture.hpp"
#include "database/paragraphs.hpp"

namespace tess::database {
namespace {

using json::Json;

// A text of `bytes` lower-case letters and spaces, different for every seed.
std::string text_of(std::size_t bytes, unsigned seed) {
  // The engine's sequence is fixed by the standard and is used without a distribution, so a seed
  // gives the same text on each platform. bytes must be at least 1, because back() on an empty
  // string is undefined.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < bytes) s += (s.size() % 6 == 5) ? ' ' : static_cast<char>('a' + rng() % 26);
  // Every sixth character is a space, so a length that is a multiple of 6 would end in one (at 300
  // bytes, index 299). Replacing it keeps the length the same whether or not the text is trimmed.
  if (s.back() == ' ') s.back() = 'q';
  return s;
}
// `n` letters replaced by another letter, one in each word from the start, as recognition
// misreads a letter here and there.
std::string with_substitutions(std::string s, std::size_t n) {
  // Steps through indices 0, 6, 12 and so on, the first letter of each word made by text_of. This
  // caps the changes at one a word: 80 bytes offer 14 places, and a larger n quietly gives 14.
  std::size_t done = 0;
  for (std::size_t i = 0; i < s.size() && done < n; i += 6) {
    if (s[i] == ' ') continue;
    // The new letter always differs from the old, even for z, and the length stays the same, so n
    // changes mean n differing positions.
    s[i] = s[i] == 'z' ? 'y' : 'z';
    ++done;
  }
  return s;
}

NewParagraph para(std::string session, std::optional<std::string> material, std::string text, std::string hash,
                  bool lossy = false, std::optional<std::int64_t> page = std::nullopt) {
  // Here page sits in the record's own field order, third; para takes it last so that most calls
  // can leave it out.
  return {std::move(session), std::move(material), page, std::move(text), std::move(hash), lossy};
}

// Adds two sessions and a material to the store, which the snapshots below refer to.
class Paragraphs : public ContentStore {
 protected:
  void SetUp() override {
    // Has to come first, since the inserts go to the store that the base class prepares.
    ContentStore::SetUp();
    exec("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s1', 1, 1), ('s2', 2, 2);"
         "INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 1, 1)");
  }
  // A stored snapshot of m1 with an explicit capture time.
  void stored(const std::string& id, const std::string& text, std::int64_t at) {
    // ?1 serves as both id and hash, so a planted row cannot match by hash unless a test passes
    // its id as the hash. An ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(db().execute("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, "
                             "updated_at) VALUES (?1, 's1', 'm1', ?2, ?1, ?3, ?3)",
                             id, text, at));
  }
  // Counts tombstones as well as live rows.
  std::int64_t rows() { return scalar("SELECT COUNT(*) FROM paragraph_snapshots"); }
};

TEST_F(Paragraphs, ExactMatchPerMaterialOrPerSession) {
  auto a = ParagraphsRepo::save(db(), para("s1", "m1", "Same text", "h1", false, 3));
  // Another session and another page, but the same material, text and hash: this is a match, and
  // the first row's page 3 stays.
  auto b = ParagraphsRepo::save(db(), para("s2", "m1", "Same text", "h1", false, 9));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(b->page, 3);  // the page takes no part in the match
  EXPECT_TRUE(a->dirty);
  EXPECT_EQ(a->captured_at, a->updated_at);
  EXPECT_EQ(rows(), 1);
  // Without a material the match is limited to the session: c and d share a row, while e in s2
  // gets its own. With the first snapshot that makes three rows.
  auto c = ParagraphsRepo::save(db(), para("s1", std::nullopt, "Loose", "h2"));
  auto d = ParagraphsRepo::save(db(), para("s1", std::nullopt, "Loose", "h2"));
  auto e = ParagraphsRepo::save(db(), para("s2", std::nullopt, "Loose", "h2"));
  EXPECT_EQ(c->id, d->id);
  EXPECT_NE(c->id, e->id);
  EXPECT_EQ(rows(), 3);
  // A tombstoned snapshot takes no part: the paragraph is stored anew.
  ok("db_delete_paragraph", {{"paragraphId", a->id}});
  // Same material, text and hash as a, so only the tombstone explains the new id.
  auto f = ParagraphsRepo::save(db(), para("s1", "m1", "Same text", "h1"));
  EXPECT_NE(f->id, a->id);
}

TEST_F(Paragraphs, TextReadExactlyMatchesOnlyTheSameText) {
  // The same hash (it folds punctuation), two code blocks: both kept. OCR text, which never
  // reproduces exactly, still matches by its hash alone.
  auto a = ParagraphsRepo::save(db(), para("s1", "m1", "dict(sape=4139, guido=4127)", "h3"));
  // Same hash and not lossy, so the texts are compared as well and a second row is stored.
  auto b = ParagraphsRepo::save(db(), para("s1", "m1", "dict([('sape', 4139), ('guido', 4127)])", "h3"));
  auto again = ParagraphsRepo::save(db(), para("s2", "m1", "dict(sape=4139, guido=4127)", "h3"));
  // One comma read as a full stop. As lossy text it needs no equal text, only the hash h3.
  auto ocr = ParagraphsRepo::save(db(), para("s2", "m1", "dict(sape=4139. guido=4127)", "h3", true));
  ASSERT_TRUE(a && b && again && ocr);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(again->id, a->id);
  // Both a and b carry this hash, so either id passes.
  EXPECT_TRUE(ocr->id == a->id || ocr->id == b->id) << "the newest with the hash";
  EXPECT_EQ(rows(), 2);
}

TEST_F(Paragraphs, NearDuplicateOnlyForLossyTextOfAMaterial) {
  // 200 bytes is well inside the range of lengths that near matching considers.
  const auto base = text_of(200, 1);
  stored("old", base, 10);
  const auto one_off = with_substitutions(base, 1);
  // One letter off and a new hash, but not lossy, so it is stored as a paragraph of its own.
  auto plain = ParagraphsRepo::save(db(), para("s2", "m1", one_off, "new-hash", false));
  EXPECT_NE(plain->id, "old");
  // The row just saved holds exactly one_off and would be a closer match than old in the next
  // step.
  exec("DELETE FROM paragraph_snapshots WHERE id != 'old'");
  // The padding does not spoil the match, and the stored text stays as it was instead of taking on
  // the new reading.
  auto lossy = ParagraphsRepo::save(db(), para("s2", "m1", "  " + one_off + "\n", "other-hash", true));
  EXPECT_EQ(lossy->id, "old");
  EXPECT_EQ(lossy->text, base);
  // With no material there is no search for near duplicates, even for lossy text.
  auto no_material = ParagraphsRepo::save(db(), para("s1", std::nullopt, one_off, "x-hash", true));
  EXPECT_NE(no_material->id, "old");
}

// Two sections of a reference manual recognised one after the other are two paragraphs, however
// alike; the first recognised again is the first.
TEST_F(Paragraphs, NeighbouringParagraphsAreBothStoredAndAReReadIsNot) {
  const std::string lower =
      "The routine glp_get_row_lb returns the lower bound of i-th row, i.e. the lower bound of corresponding "
      "auxiliary variable. However, if the row has no lower bound, the routine returns -DBL_MAX.";
  // Differs from lower in 11 of 191 characters: one in the routine name, three in each of three
  // "lower"/"upper" pairs, and the sign. That has to count as another paragraph.
  const std::string upper =
      "The routine glp_get_row_ub returns the upper bound of i-th row, i.e. the upper bound of corresponding "
      "auxiliary variable. However, if the row has no upper bound, the routine returns +DBL_MAX.";
  // Three edits away from lower: two l read as I, and the final full stop lost. That has to count
  // as the same paragraph.
  const std::string lower_again =
      "The routine glp_get_row_Ib returns the Iower bound of i-th row, i.e. the lower bound of corresponding "
      "auxiliary variable. However, if the row has no lower bound, the routine returns -DBL_MAX";
  // All three hashes differ, so only the comparison of texts can join any of them.
  auto a = ParagraphsRepo::save(db(), para("s1", "m1", lower, "h-lower", true));
  auto b = ParagraphsRepo::save(db(), para("s1", "m1", upper, "h-upper", true));
  auto c = ParagraphsRepo::save(db(), para("s2", "m1", lower_again, "h-again", true));
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(b->id, a->id);
  EXPECT_EQ(c->id, a->id);
  EXPECT_EQ(rows(), 2);
}

TEST_F(Paragraphs, NearDuplicateLooksAtTheFortyNewest) {
  const auto base = text_of(300, 2);
  // With 39 newer snapshots the target is the 40th newest and is still compared; with 40 it is the
  // 41st and is passed over.
  struct Case {
    int newer;  // unrelated snapshots captured after the near duplicate
    bool found;
  } cases[] = {{39, true}, {40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newer);
    exec("DELETE FROM paragraph_snapshots");
    stored("target", base, 100);
    // Times from 200 upwards put these after the target at 100. They have the target's length but
    // random content, so none is a near duplicate itself.
    for (int i = 0; i < c.newer; ++i) stored("n" + std::to_string(i), text_of(300, 1000 + i), 200 + i);
    auto r = ParagraphsRepo::save(db(), para("s2", "m1", with_substitutions(base, 2), "fresh", true));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->id == "target", c.found);
    // Found: 39 + 1 = 40 rows. Not found: 40 + 1 + 1 = 42, as the new paragraph is added.
    EXPECT_EQ(rows(), c.newer + 1 + (c.found ? 0 : 1));
  }
}

TEST_F(Paragraphs, NearDuplicateByteWindowAndThreshold) {
  struct Case {
    std::size_t bytes;
    std::size_t substitutions;  // npos: the largest distance that passes, npos - 1: one more
    bool found;
  };
  // The two largest values of the type stand for "at the limit" and "one past it". A failing case
  // therefore shows a huge number in its trace, not the real count.
  constexpr std::size_t kPass = static_cast<std::size_t>(-1), kFail = static_cast<std::size_t>(-2);
  // The first four cases pin the length window, 80 to 1200 bytes with both ends included; the
  // others pin the distance limit in mid-range and at the shortest length.
  const Case cases[] = {{79, 1, false}, {80, 1, true},     {1200, 1, true},    {1201, 1, false},
                        {400, kPass, true}, {400, kFail, false}, {80, kPass, true}, {80, kFail, false}};
  unsigned seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + "/" + std::to_string(c.substitutions));
    exec("DELETE FROM paragraph_snapshots");
    const auto base = text_of(c.bytes, ++seed);
    std::size_t n = c.substitutions;
    // The limit is taken from the similarity code itself, so these cases follow it if it changes.
    // They need limit + 1 to stay within the one change a word that with_substitutions can make.
    if (n == kPass) n = text::max_passing_distance(c.bytes);
    if (n == kFail) n = text::max_passing_distance(c.bytes) + 1;
    stored("target", base, 1);
    auto r = ParagraphsRepo::save(db(), para("s2", "m1", with_substitutions(base, n), "fresh", true));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->id == "target", c.found);
  }
}

TEST_F(Paragraphs, ConcurrentSavesOfOneParagraphStoreItOnce) {
  constexpr int kThreads = 8;
  // Exact text has to match by hash and text, lossy text by closeness, so both paths are raced.
  for (bool lossy : {false, true}) {
    exec("DELETE FROM paragraph_snapshots");
    std::vector<std::string> ids(kThreads);
    std::vector<std::thread> threads;
    const auto base = text_of(300, 77);
    for (int i = 0; i < kThreads; ++i) {
      // base, ids and lossy are captured by reference, which holds only because the threads are
      // joined before this round ends; i changes meanwhile and is copied.
      threads.emplace_back([&, i] {
        // Lossy: every thread reads the paragraph slightly differently (another hash each).
        auto text = lossy ? with_substitutions(base, static_cast<std::size_t>(i % 2)) : base;
        // Sessions alternate between s1 and s2, which the shared material makes irrelevant. In the
        // lossy round the eight hashes all differ, so only near matching can bring the threads to
        // one row.
        auto r = ParagraphsRepo::save(db(), para("s" + std::to_string(1 + i % 2), "m1", text,
                                                 lossy ? "h" + std::to_string(i) : "h", lossy));
        // A failed save puts its error text here, which makes the set below larger than one and is
        // printed if it comes first.
        ids[i] = r ? r->id : "error: " + r.error().debug();
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0];
    EXPECT_EQ(rows(), 1);
  }
}

TEST_F(Paragraphs, SaveCommandChecksAndDecoding) {
  Json p = {{"session_id", "s1"}, {"material_id", nullptr}, {"page", nullptr},
            {"text", " 'quoted'; DROP TABLE paragraph_snapshots; -- \"x\" "}, {"hash", "h"}, {"lossy", false}};
  auto saved = ok("db_save_paragraph", {{"paragraph", p}});
  EXPECT_EQ(saved["text"], p["text"]);  // stored exactly as given
  // The session id is trimmed before the lookup, while the stored text keeps its outer spaces.
  EXPECT_EQ(ok("db_get_session_paragraphs", {{"sessionId", " s1 "}, {"limit", nullptr}})[0]["text"], p["text"]);
  // The array form of the record.
  auto again = ok("db_save_paragraph", {{"paragraph", Json::array({"s1", nullptr, nullptr, p["text"], "h", false})}});
  // The array holds the same values in field order, so it matches the row saved from the object.
  EXPECT_EQ(again["id"], saved["id"]);

  Json blank = p;
  blank["text"] = "  ";
  blank["hash"] = " ";
  // Text and hash are both blank here, and text is reported: it is checked first.
  EXPECT_EQ(err("db_save_paragraph", {{"paragraph", blank}}), invalid("text must not be empty"));
  blank["text"] = "t";
  EXPECT_EQ(err("db_save_paragraph", {{"paragraph", blank}}), invalid("hash must not be empty"));
  // A session that does not exist is reported as NotFound, not as a database error.
  Json orphan = p;
  orphan["session_id"] = "no-such-session";
  EXPECT_EQ(err("db_save_paragraph", {{"paragraph", orphan}}), Json({{"kind", "NotFound"}}));
  Json no_lossy = p;
  no_lossy.erase("lossy");
  EXPECT_TRUE(err("db_save_paragraph", {{"paragraph", no_lossy}}).is_string());  // refused before the body
  // U+00A0, the no-break space, counts as blank too.
  EXPECT_EQ(err("db_get_session_paragraphs", {{"sessionId", "\u00a0"}}), invalid("session_id must not be empty"));
}

TEST_F(Paragraphs, ListingsOrderAndLimits) {
  // Every third row has no page and the rest have pages 0 to 4, so many rows share a page and the
  // order within a page is tested. Capture times are all different.
  exec("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 2100) "
       "INSERT INTO paragraph_snapshots (id, session_id, material_id, page, text, hash, captured_at, updated_at) "
       "SELECT 'p' || i, 's1', 'm1', CASE WHEN i % 3 = 0 THEN NULL ELSE i % 5 END, 't', 'h' || i, i, i FROM seq");
  exec("UPDATE paragraph_snapshots SET deleted = 1 WHERE id = 'p2100'");
  // 2099 live rows remain after the tombstone, more than the cap of 2000.
  auto all = ok("db_get_material_paragraphs", {{"materialId", "m1"}, {"limit", 5000}});
  ASSERT_EQ(all.size(), 2000u);
  // Page-less first, then by page, equal pages in capture order.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto& a = all[i - 1];
    const auto& b = all[i];
    // Page-less rows count as -1, which sorts below page 0, the lowest page used here.
    const auto pa = a["page"].is_null() ? -1 : a["page"].get<int>();
    const auto pb = b["page"].is_null() ? -1 : b["page"].get<int>();
    ASSERT_TRUE(pa < pb || (pa == pb && a["captured_at"] < b["captured_at"])) << i;
  }
  EXPECT_EQ(ok("db_get_material_paragraphs", {{"materialId", "m1"}, {"limit", nullptr}}).size(), 500u);
  EXPECT_EQ(ok("db_get_material_paragraphs", {{"materialId", "m1"}, {"limit", 0}}).size(), 1u);
  // Session listings are capped lower, at 1000 with 200 by default, and start with the newest
  // snapshot.
  auto session = ok("db_get_session_paragraphs", {{"sessionId", "s1"}, {"limit", 5000}});
  ASSERT_EQ(session.size(), 1000u);
  EXPECT_EQ(session[0]["id"], "p2099");
  EXPECT_EQ(ok("db_get_session_paragraphs", {{"sessionId", "s1"}, {"limit", nullptr}}).size(), 200u);
  EXPECT_EQ(err("db_get_material_paragraphs", {{"materialId", ""}}), invalid("material_id must not be empty"));
}

TEST_F(Paragraphs, UpdateAndDelete) {
  stored("p1", "old text", 5);
  exec("UPDATE paragraph_snapshots SET dirty = 0");
  // An update trims the text, unlike a save, which stores it as given.
  auto up = ok("db_update_paragraph", {{"paragraphId", " p1 "}, {"text", "  Corrected 'text'; SELECT 1;  "}});
  EXPECT_EQ(up["text"], "Corrected 'text'; SELECT 1;");
  // The planted row had p1 as its hash, so sixteen hex digits show that the hash was computed
  // again from the new text.
  EXPECT_TRUE(std::regex_match(up["hash"].get<std::string>(), std::regex("[0-9a-f]{16}")));
  EXPECT_TRUE(up["dirty"].get<bool>());
  EXPECT_GT(up["updated_at"].get<std::int64_t>(), 5);
  // Correcting the text does not change when it was captured.
  EXPECT_EQ(up["captured_at"], 5);
  EXPECT_EQ(err("db_update_paragraph", {{"paragraphId", " "}, {"text", " "}}), invalid("paragraph_id must not be empty"));
  EXPECT_EQ(err("db_update_paragraph", {{"paragraphId", "p1"}, {"text", " "}}), invalid("text must not be empty"));

  EXPECT_EQ(ok("db_delete_paragraph", {{"paragraphId", "p1"}}), nullptr);
  // Clears both marks of the first deletion, so the checks below can only pass if the second one
  // writes them again.
  exec("UPDATE paragraph_snapshots SET dirty = 0, updated_at = 0");
  EXPECT_EQ(ok("db_delete_paragraph", {{"paragraphId", "p1"}}), nullptr);  // again: the tombstone is rewritten
  EXPECT_EQ(scalar("SELECT dirty FROM paragraph_snapshots WHERE id = 'p1'"), 1);
  EXPECT_GT(scalar("SELECT updated_at FROM paragraph_snapshots WHERE id = 'p1'"), 0);
  // A tombstone can be deleted again but not updated.
  EXPECT_EQ(err("db_update_paragraph", {{"paragraphId", "p1"}, {"text", "x"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_delete_paragraph", {{"paragraphId", "nope"}})["kind"], "NotFound");
  EXPECT_EQ(err("db_delete_paragraph", {{"paragraphId", "\t"}}), invalid("paragraph_id must not be empty"));
}

}  // namespace
}  // namespace tess::database
