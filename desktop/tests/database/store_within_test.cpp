// The store seen through one connection inside a caller's transaction: the stores' own writes
// (with their own transactions) become part of it, committing or rolling back with it.

#include <gtest/gtest.h>

#include "database/review_store.hpp"
#include "support/store_fixture.hpp"

namespace tess::database {
namespace {

class StoreWithin : public test_support::StoreTest {};

TEST_F(StoreWithin, AStoreWriteCommitsAndRollsBackWithTheCallersTransaction) {
  const NewFlashcard card{"prompt", "answer", std::nullopt};
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    auto done = db().transaction([&](Connection& conn) -> Status {
      const Database here = db().within(conn);
      // Its own transaction becomes a savepoint of this one, on this connection.
      auto created = FlashcardsRepo::create(here, std::span(&card, 1), clock_);
      if (!created) return fail(created.error());
      auto seen = here.query_row("SELECT COUNT(*) FROM flashcards", column<std::int64_t>);
      EXPECT_EQ(seen.value_or(-1), commit ? 2 : 1);
      if (!commit) return fail(AppError::internal("changed my mind"));
      return {};
    });
    EXPECT_EQ(done.has_value(), commit);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), commit ? 2 : 0) << "seen from another connection";
    if (!commit) sql("INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES "
                     "('kept', 'p', 'a', 1, 1, 1)");
  }
}

TEST_F(StoreWithin, AFailedInnerWriteTakesOnlyItsOwnPartBack) {
  auto done = db().transaction([&](Connection& conn) -> Status {
    const Database here = db().within(conn);
    if (auto n = conn.execute("INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)"); !n) {
      return fail(n.error());
    }
    // A batch with a blank card is refused whole; the caller goes on.
    const NewFlashcard cards[] = {{"p", "a", std::nullopt}, {" ", "a", std::nullopt}};
    EXPECT_FALSE(FlashcardsRepo::create(here, cards, clock_));
    auto failing = here.transaction([](Connection& c) -> Status {
      if (auto n = c.execute("INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m', 'web', 1, 1)");
          !n) {
        return fail(n.error());
      }
      return fail(AppError::internal("inner failure"));
    });
    EXPECT_FALSE(failing);
    return {};
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM materials"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), 0);
}

}  // namespace
}  // namespace tess::database
