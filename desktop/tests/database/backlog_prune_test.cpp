// The prune marks of the learner's answers (recall_backlog.prunable), kept by the writes that
// change them: after each kind of write the marks name exactly the rows the listing's prune drops
// by its own definition (material missing or deleted, or named by a live card), and a listing
// then leaves exactly the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "database/learning_store.hpp"
#include "database/review_store.hpp"
#include "database/sessions.hpp"
#include "database/wipe.hpp"
#include "support/store_fixture.hpp"
#include "todays_queries.hpp"

namespace tess::database::prune_test {
namespace {

// Compares the kept prune marks with a separate computation of the same rows. The using
// declarations make the inherited members public, because the lambdas of the cases reach them
// through a BacklogPrune reference.
class BacklogPrune : public test_support::StoreTest {
 public:
  using test_support::StoreTest::clock_;
  using test_support::StoreTest::db;
  using test_support::StoreTest::scalar;
  using test_support::StoreTest::sql;

  // The key decides which material is found or made, so callers pass a new key whenever they need
  // a separate material.
  std::string material(const std::string& key) {
    return find_or_create_material(db(), "web", "M", std::nullopt, key, clock_).value().id;
  }
  // Makes one live card for the material and returns its id. A second call adds a second card.
  std::string card(const std::string& material_id) {
    const std::vector<NewFlashcard> batch = {{"q", "a", material_id}};
    return FlashcardsRepo::create(db(), batch, clock_).value().front().id;
  }
  // Called for its side effect: listing removes the marked answers. The items it returns are not
  // looked at.
  void list() { ASSERT_TRUE(backlog::list(db(), kMaxListLimit, clock_).has_value()); }

  // The marks against the prune's own definition, then a listing against what that prune leaves.
  void expect_prune_as_defined(const std::string& where) {
    auto c = db().conn();
    ASSERT_TRUE(c.has_value());
    // Both lists are read before the listing runs, because the listing deletes rows. With answers
    // for m and o and a live card on m, dropped is {m} and left becomes {o}.
    const auto dropped = reference::prunable(**c);
    EXPECT_EQ(reference::marked_prunable(**c), dropped) << where;
    auto left = reference::answered(**c);
    std::erase_if(left, [&](const std::string& id) { return std::ranges::count(dropped, id) > 0; });
    // From here on the marked rows are gone, so the marks can't be compared after this call.
    list();
    auto after = db().conn();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(reference::answered(**after), left) << where;
  }

  // Tells whether the learner's answer row for this material is still stored, whatever the state
  // of the material itself.
  bool answered(const std::string& material_id) {
    auto c = db().conn();
    auto ids = reference::answered(**c);
    return std::ranges::count(ids, material_id) > 0;
  }
};

struct Case {
  const char* name;
  // The write, on material `m` (deferred) beside material `o` (deferred too); returns the material
  // whose answers are looked at after the listing.
  std::function<std::string(BacklogPrune&, const std::string& m, const std::string& o)> write;
  bool kept;  // its answers survive the listing
};

TEST_F(BacklogPrune, MarksFollowEveryWriteThatDecidesThePrune) {
  // The cases run in this order in one store, so rows that an earlier case kept are still there
  // for the later ones and are checked again each time.
  const std::vector<Case> cases = {
      {"material tombstoned by sync",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // Sets dirty to 0, as a change pulled by sync does, in contrast to delete_material two
         // cases below.
         t.sql("UPDATE materials SET deleted = 1, dirty = 0 WHERE id = '" + m + "'");
         return m;
       },
       false},
      {"material removed outright",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // Leaves no row at all, so the mark can't depend on finding a deleted flag on the
         // material.
         t.sql("DELETE FROM materials WHERE id = '" + m + "'");
         return m;
       },
       false},
      {"material deleted by the learner",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         EXPECT_TRUE(delete_material(t.db(), m).has_value());
         return m;
       },
       false},
      {"material tombstoned and revived before a listing",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // No listing runs between the two writes, so the mark set by the first must be lifted by
         // the second.
         t.sql("UPDATE materials SET deleted = 1 WHERE id = '" + m + "'");
         t.sql("UPDATE materials SET deleted = 0 WHERE id = '" + m + "'");
         return m;
       },
       true},
      {"live card made", [](BacklogPrune& t, const std::string& m, const std::string&) { t.card(m); return m; }, false},
      {"card pulled already tombstoned",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // The card is inserted with deleted = 1, so an insert must not count as a live card
         // without looking at that column.
         t.sql("INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at, deleted, "
               "dirty) VALUES ('pulled', '" + m + "', 'q', 'a', 1, 1, 1, 1, 0)");
         return m;
       },
       true},
      {"its only card tombstoned before a listing",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // t.card(m) runs while the statement's text is being built, so the card exists before the
         // UPDATE is executed.
         t.sql("UPDATE flashcards SET deleted = 1 WHERE id = '" + t.card(m) + "'");
         return m;
       },
       true},
      {"one of two cards tombstoned",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // One card stays live after the other is tombstoned. A mark cleared by any tombstoned
         // card would be wrong here: it may go only when no live card is left.
         t.card(m);
         t.sql("UPDATE flashcards SET deleted = 1 WHERE id = '" + t.card(m) + "'");
         return m;
       },
       false},
      {"its only card removed outright",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         t.sql("DELETE FROM flashcards WHERE id = '" + t.card(m) + "'");
         return m;
       },
       true},
      {"its card moved to another material",
       [](BacklogPrune& t, const std::string& m, const std::string& o) {
         // One write changes two marks: m loses its only card and is kept, while o gains one and
         // is dropped. The case looks at m; the comparison of whole lists covers o.
         t.sql("UPDATE flashcards SET material_id = '" + o + "' WHERE id = '" + t.card(m) + "'");
         return m;
       },
       true},
      {"another material's card moved to it",
       [](BacklogPrune& t, const std::string& m, const std::string& o) {
         t.sql("UPDATE flashcards SET material_id = '" + m + "' WHERE id = '" + t.card(o) + "'");
         return m;
       },
       false},
      {"nudged about a material not stored",
       [](BacklogPrune& t, const std::string&, const std::string&) {
         // The nudge stores an answer for an id that has no material, so the row must be marked
         // from the moment it is inserted. The listing then removes it, which leaves the id free
         // for the next case.
         EXPECT_TRUE(record_backlog_nudge(t.db(), "later", t.clock_).has_value());
         return std::string("later");
       },
       false},
      {"nudged about a material that arrives afterwards",
       [](BacklogPrune& t, const std::string&, const std::string&) {
         // Uses the same id as the case before and must come after it: the material inserted here
         // stays in the store, and the earlier case needs it to be missing.
         EXPECT_TRUE(record_backlog_nudge(t.db(), "later", t.clock_).has_value());
         t.sql("INSERT INTO materials (id, kind, created_at, updated_at, dirty) VALUES ('later', 'web', 1, 1, 0)");
         return std::string("later");
       },
       true},
      {"nudged about a material that has a live card",
       [](BacklogPrune& t, const std::string&, const std::string&) {
         // The card is older than the answer, so no later write to a card would set the mark;
         // inserting the answer has to look for live cards itself.
         const std::string p = t.material("carded");
         t.card(p);
         EXPECT_TRUE(record_backlog_nudge(t.db(), p, t.clock_).has_value());
         return p;
       },
       false},
      {"deferred again after a listing dropped it for a card since tombstoned",
       [](BacklogPrune& t, const std::string& m, const std::string&) {
         // The order matters: the card marks the answer, the listing deletes it, and the card is
         // tombstoned when there is no answer left to unmark. The new deferral then has to start
         // without a mark.
         const std::string c = t.card(m);
         t.list();
         t.sql("UPDATE flashcards SET deleted = 1 WHERE id = '" + c + "'");
         EXPECT_TRUE(backlog::defer(t.db(), m, t.clock_).has_value());
         return m;
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A number in the keys gives each case two materials of its own, free of cards left by earlier
    // cases.
    const std::string suffix = std::to_string(++n);
    const std::string m = material("m" + suffix), o = material("o" + suffix);
    ASSERT_TRUE(backlog::defer(db(), m, clock_).has_value());
    ASSERT_TRUE(backlog::defer(db(), o, clock_).has_value());
    // The write returns the id to look at, which isn't always m. Whether that answer was kept can
    // only be asked after expect_prune_as_defined, which runs the listing.
    const std::string looked_at = c.write(*this, m, o);
    ASSERT_NO_FATAL_FAILURE(expect_prune_as_defined(c.name));
    EXPECT_EQ(answered(looked_at), c.kept) << c.name;
  }
}

// The same after the wipe of the local content, which takes the triggers off while it empties the
// tables: the learner's answers are kept, each marked as the content left stands.
TEST_F(BacklogPrune, WipedContentLeavesItsAnswersMarked) {
  const std::string m = material("m"), o = material("o");
  ASSERT_TRUE(backlog::defer(db(), m, clock_).has_value());
  // A mute also stores an answer, so the wipe is tried on both a deferred and a muted material.
  ASSERT_TRUE(backlog::set_muted(db(), o, true, clock_).has_value());
  ASSERT_TRUE(clear_user_content(db()).has_value());
  // Both answers outlive their materials until a listing runs. The check below runs one, and since
  // neither material exists any more the count goes from 2 to 0.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_backlog"), 2);
  ASSERT_NO_FATAL_FAILURE(expect_prune_as_defined("after the wipe"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_backlog"), 0);
}

}  // namespace
}  // namespace tess::database::prune_test
