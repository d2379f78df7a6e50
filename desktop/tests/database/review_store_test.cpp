/*
 * Runs flashcard creation, review recording, due listings, scheduling parameters and assessments
 * against a test database, checking both the returned records and the stored rows. Time comes from
 * the fixture's clock_, which starts at kNoon and moves when a test sets or advances it, so due
 * and review times compare as exact numbers. Writes go through the store calls; card(), recalls()
 * and scalar() then read the tables directly, which also shows rows that the listings hide. Two
 * tests install SQL triggers that make an insert fail, to prove that no half-finished write
 * remains.
 */
#include "database/review_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "database/fsrs.hpp"
#include "support/result_matchers.hpp"
#include "support/store_fixture.hpp"

namespace tess::database {
namespace {

using test_support::kNoon;

class ReviewStore : public test_support::StoreTest {
 protected:
  Flashcard new_card(std::string prompt = "q", std::string answer = "a") {
    std::vector<NewFlashcard> in{{std::move(prompt), std::move(answer), std::nullopt}};
    auto made = FlashcardsRepo::create(db(), in, clock_);
    EXPECT_THAT(made, IsOk());
    return made->at(0);
  }
  // Selects by id with no filter on deleted, so a tombstoned card can still be inspected. Tests
  // call it again after each write, because a Flashcard fetched earlier keeps its old values.
  Flashcard card(const std::string& id) {
    return db()
        .query_row("SELECT " + select_list<Flashcard>() + " FROM flashcards WHERE id = ?", read_record<Flashcard>, id)
        .value();
  }
  std::int64_t recalls() { return scalar("SELECT COUNT(*) FROM recalls"); }
};

// The worked FSRS-6 numbers with the default weights, through the store.
TEST_F(ReviewStore, FirstReviewsFollowTheWorkedNumbers) {
  // Expected state after one review. The interval is the stability rounded to whole days, with a
  // minimum of 1: 0.2172 gives 1, 3.2602 gives 3 and 16.1507 gives 16. Rating 1 is a lapse, so
  // repetitions stay at 0.
  struct Case {
    int rating;
    double s, d;
    std::int64_t ivl, reps;
  };
  const Case cases[] = {
      {1, 0.2172, 7.0114, 1, 0}, {2, 1.1771, 6.2431, 1, 1}, {3, 3.2602, 4.8846, 3, 1}, {4, 16.1507, 2.4824, 16, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rating);
    const auto fresh = new_card();
    EXPECT_EQ(fresh.due_at, kNoon);  // due at once
    auto r = FlashcardsRepo::record_recall(db(), fresh.id, c.rating, clock_);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r->quality, c.rating);
    EXPECT_TRUE(r->dirty);
    const auto after = card(fresh.id);
    // In FSRS the first stability is a weight used unchanged, so it must match almost to the last
    // digit. Difficulty is computed and listed here to four decimals, hence the wider tolerance.
    EXPECT_NEAR(after.stability, c.s, 1e-9);
    EXPECT_NEAR(after.difficulty, c.d, 5e-4);
    EXPECT_EQ(after.interval_days, c.ivl);
    EXPECT_EQ(after.repetitions, c.reps);
    EXPECT_EQ(after.due_at, kNoon + c.ivl * config::kMsPerDay);
    EXPECT_EQ(after.last_reviewed_at, kNoon);
    EXPECT_EQ(after.ease, 2.5);
  }
}

TEST_F(ReviewStore, LaterAndSameDayReviewsFollowTheWorkedNumbers) {
  // Expected state after a second review that follows a first one rated 3. A difficulty of -1
  // means it is not compared. Half a day later, a rating of 3 lifts stability from 3.2602 to only
  // 3.5362, while the same rating after three days gives 11.327. A rating of 1 puts repetitions
  // back from 1 to 0.
  struct Case {
    double days_later;
    int rating;
    double s, d;
    std::int64_t ivl, reps;
  };
  const Case cases[] = {{3, 3, 11.327, 4.8681, 11, 2},
                        {3, 4, 27.463, -1, 27, 2},
                        {3, 1, 1.0988, 7.2349, 1, 0},
                        {0.5, 3, 3.5362, -1, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rating);
    // The previous case moved the clock by up to three days, so it goes back to give each card the
    // same starting time.
    clock_.set(kNoon);
    const auto fresh = new_card();
    ASSERT_TRUE(FlashcardsRepo::record_recall(db(), fresh.id, 3, clock_));
    clock_.advance(static_cast<std::int64_t>(c.days_later * config::kMsPerDay));
    ASSERT_TRUE(FlashcardsRepo::record_recall(db(), fresh.id, c.rating, clock_));
    const auto after = card(fresh.id);
    EXPECT_NEAR(after.stability, c.s, 5e-4);
    if (c.d > 0) {
      EXPECT_NEAR(after.difficulty, c.d, 5e-4);
    }
    EXPECT_EQ(after.interval_days, c.ivl);
    EXPECT_EQ(after.repetitions, c.reps);
  }
  // Four cases with two reviews each; a same-day review is logged like any other.
  EXPECT_EQ(recalls(), 8);
}

TEST_F(ReviewStore, DesiredRetentionMovesTheInterval) {
  // The same stability of 3.2602 days gives a longer interval when more forgetting is accepted: 23
  // days at 0.70 but 1 day at 0.97. The request for 0.5 is raised to the lower bound of 0.7, which
  // is why it also yields 23.
  for (auto [retention, ivl] : {std::pair{0.70, 23}, std::pair{0.97, 1}, std::pair{0.5, 23}}) {
    ASSERT_TRUE(fsrs_params::set_desired_retention(db(), retention, clock_));
    const auto fresh = new_card();
    ASSERT_TRUE(FlashcardsRepo::record_recall(db(), fresh.id, 3, clock_));
    EXPECT_EQ(card(fresh.id).interval_days, ivl) << retention;
  }
}

TEST_F(ReviewStore, BadRatingOrUnknownCardWritesNothing) {
  const auto fresh = new_card();
  // The values just outside the range 1 to 4 at both ends, plus a negative one.
  for (int bad : {0, 5, -1}) {
    auto r = FlashcardsRepo::record_recall(db(), fresh.id, bad, clock_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), AppError::invalid_input("rating must be 1..=4 (Again/Hard/Good/Easy)"));
  }
  auto missing = FlashcardsRepo::record_recall(db(), "no-such-card", 3, clock_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing, ErrorIs(ErrorKind::NotFound));
  EXPECT_EQ(recalls(), 0);
  EXPECT_EQ(card(fresh.id).updated_at, kNoon);
  EXPECT_FALSE(card(fresh.id).last_reviewed_at.has_value());
}

// A review whose recall row cannot be written leaves the card as it was, so the retry applies
// the review once.
TEST_F(ReviewStore, FailedRecallInsertRollsTheCardBack) {
  const auto fresh = new_card();
  // ABORT undoes only the failing statement, so restoring the card depends on the store keeping
  // the card update and the recall insert in one transaction. The text given to RAISE comes back
  // as the error message.
  sql("CREATE TRIGGER no_recalls BEFORE INSERT ON recalls BEGIN SELECT RAISE(ABORT, 'recall log unavailable'); END");
  // Moves time on by a second so that a leaked card update would show as an updated_at other than
  // kNoon.
  clock_.advance(1000);
  auto r = FlashcardsRepo::record_recall(db(), fresh.id, 3, clock_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::database("recall log unavailable"));
  const auto unchanged = card(fresh.id);
  EXPECT_EQ(unchanged.repetitions, 0);
  EXPECT_EQ(unchanged.stability, 1.0);
  EXPECT_FALSE(unchanged.last_reviewed_at.has_value());
  EXPECT_EQ(unchanged.updated_at, kNoon);

  sql("DROP TRIGGER no_recalls");
  ASSERT_TRUE(FlashcardsRepo::record_recall(db(), fresh.id, 3, clock_));
  // Had the failed attempt been kept, this retry would be a second review with 2 repetitions. One
  // repetition and the first-review stability show that it started from an untouched card.
  EXPECT_EQ(card(fresh.id).repetitions, 1);
  EXPECT_NEAR(card(fresh.id).stability, 3.2602, 1e-9);
  EXPECT_EQ(recalls(), 1);
}

TEST_F(ReviewStore, ReviewOfDeletedCardKeepsItDeleted) {
  const auto fresh = new_card();
  // Recording a review still succeeds for a tombstoned card instead of reporting NotFound, and the
  // card update must not clear the flag.
  sql("UPDATE flashcards SET deleted = 1");
  ASSERT_TRUE(FlashcardsRepo::record_recall(db(), fresh.id, 4, clock_));
  EXPECT_TRUE(card(fresh.id).deleted);
}

TEST_F(ReviewStore, BatchIsAllOrNothing) {
  sql("INSERT INTO materials (id, kind, created_at, updated_at) VALUES ('m1', 'web', 1, 1)");
  // The second answer is blank, which must reject the valid entries around it too. The spaces
  // around "first" are there to show that the blank check does not trim what gets stored.
  std::vector<NewFlashcard> batch{{"  first  ", "one", "m1"}, {"second", "   ", std::nullopt}, {"third", "three", {}}};
  auto r = FlashcardsRepo::create(db(), batch, clock_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::invalid_input("prompt and answer are required"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), 0);

  // A failing insert part-way rolls the earlier ones back too.
  sql("CREATE TRIGGER no_third BEFORE INSERT ON flashcards WHEN NEW.prompt = 'third' BEGIN SELECT RAISE(ABORT, 'x'); "
      "END");
  // With a real answer the batch passes validation and reaches the database, where two inserts
  // succeed before the trigger stops the third.
  batch[1].answer = "two";
  ASSERT_FALSE(FlashcardsRepo::create(db(), batch, clock_).has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM flashcards"), 0);
  sql("DROP TRIGGER no_third");

  auto ok = FlashcardsRepo::create(db(), batch, clock_);
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].prompt, "  first  ");  // stored as given
  EXPECT_EQ((*ok)[0].material_id, "m1");
  EXPECT_EQ((*ok)[2].prompt, "third");
  EXPECT_EQ(card((*ok)[0].id).prompt, "  first  ");
  // An empty batch succeeds with an empty list; it is not an input error.
  EXPECT_TRUE(FlashcardsRepo::create(db(), {}, clock_)->empty());
}

TEST_F(ReviewStore, DueListing) {
  const auto a = new_card("a");
  clock_.advance(10);
  const auto b = new_card("b");
  // b was created at kNoon + 10 and so was due then; this makes it due at kNoon + 11, one step
  // past the current clock.
  sql("UPDATE flashcards SET due_at = due_at + 1 WHERE prompt = 'b'");
  auto due = FlashcardsRepo::due(db(), 20, clock_);
  ASSERT_EQ(due->size(), 1u);  // due_at == now counts, one ms later does not
  EXPECT_EQ((*due)[0].id, a.id);
  // The clock now equals b's due_at of kNoon + 11, so this covers the inclusive end of the due
  // check.
  clock_.advance(1);
  EXPECT_EQ(FlashcardsRepo::due(db(), 20, clock_)->size(), 2u);
  EXPECT_EQ(FlashcardsRepo::due(db(), 1, clock_)->size(), 1u);
  sql("UPDATE flashcards SET deleted = 1 WHERE prompt = 'a'");
  EXPECT_EQ(FlashcardsRepo::all(db(), 10)->size(), 1u);
  EXPECT_EQ(FlashcardsRepo::all(db(), 10)->at(0).id, b.id);
}

TEST_F(ReviewStore, ParameterRowAndBounds) {
  // Before anything is saved, get() returns a default record whose empty weights mean no fit,
  // whereas load() fills in values ready for scheduling.
  auto fresh = fsrs_params::get(db());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->weights.empty());
  EXPECT_EQ(fresh->desired_retention, 0.9);
  EXPECT_EQ(fsrs_params::load(db()).value(), database::FsrsParams{});

  // NaN has no place in an ordered range, so it is rejected. Finite values are clamped to 0.7
  // through 0.97 instead of failing.
  auto bad = fsrs_params::set_desired_retention(db(), std::numeric_limits<double>::quiet_NaN(), clock_);
  EXPECT_EQ(bad.error(), AppError::invalid_input("retention must be finite"));
  EXPECT_EQ(fsrs_params::set_desired_retention(db(), 1.2, clock_)->desired_retention, 0.97);
  EXPECT_EQ(fsrs_params::set_desired_retention(db(), 0.5, clock_)->desired_retention, 0.7);

  std::vector<double> w(database::FSRS6_DEFAULT_WEIGHTS.begin(), database::FSRS6_DEFAULT_WEIGHTS.end());
  // One weight short of 21. The refusal must come before any write, so the stored weights stay
  // empty.
  auto short_fit = fsrs_params::apply_fit(db(), std::span(w).first(20), 10, std::nullopt, std::nullopt, clock_);
  EXPECT_EQ(short_fit.error(), AppError::invalid_input("expected 21 finite FSRS-6 weights, got 20"));
  EXPECT_TRUE(fsrs_params::get(db())->weights.empty());

  // Four weights outside their usable ranges. The record keeps them as fitted, while load() clamps
  // them for use: 0.05 becomes 0.1, 0.5 becomes 1.0, 0 becomes 0.001 and 1.5 becomes 1.0.
  w[20] = 0.05, w[16] = 0.5, w[0] = 0, w[7] = 1.5;
  clock_.advance(5000);
  auto fit = fsrs_params::apply_fit(db(), w, 321, 0.31, std::nullopt, clock_);
  ASSERT_THAT(fit, IsOk());
  EXPECT_EQ(fit->weights, w);              // stored as given
  EXPECT_EQ(fit->desired_retention, 0.7);  // kept from before
  EXPECT_EQ(fit->fitted_at, kNoon + 5000);
  EXPECT_EQ(fit->updated_at, kNoon + 5000);
  EXPECT_EQ(fit->review_count, 321);
  EXPECT_EQ(fit->log_loss, 0.31);
  EXPECT_FALSE(fit->rmse.has_value());
  const auto used = fsrs_params::load(db()).value();
  EXPECT_EQ(used.weights[20], 0.1);
  EXPECT_EQ(used.weights[16], 1.0);
  EXPECT_EQ(used.weights[0], 0.001);
  EXPECT_EQ(used.weights[7], 1.0);
  EXPECT_EQ(used.desired_retention, 0.7);
  // Setting the retention keeps the fit.
  auto kept = fsrs_params::set_desired_retention(db(), 0.85, clock_).value();
  EXPECT_EQ(kept.weights, w);
  EXPECT_EQ(kept.fitted_at, kNoon + 5000);

  // Weights without a fit time, or text that is not JSON, load the defaults.
  sql("UPDATE fsrs_params SET fitted_at = NULL");
  // A fit time is what marks stored weights as usable, so clearing it is enough to bring back the
  // defaults although the JSON is still valid.
  EXPECT_EQ(fsrs_params::load(db())->weights, database::FSRS6_DEFAULT_WEIGHTS);
  sql("UPDATE fsrs_params SET fitted_at = 1, weights_json = 'not json'");
  EXPECT_TRUE(fsrs_params::get(db())->weights.empty());
  EXPECT_EQ(fsrs_params::load(db())->weights, database::FSRS6_DEFAULT_WEIGHTS);
  // A tombstoned row reads as the default record.
  sql("UPDATE fsrs_params SET deleted = 1");
  EXPECT_EQ(fsrs_params::get(db())->desired_retention, 0.9);
}

TEST_F(ReviewStore, RetrievabilityOnTheForgettingCurve) {
  // Only cards with a review time can be placed on the curve, so 'never' is left out. 'future' is
  // reviewed 40 days after noon, beyond the latest clock value of 30 days, so its elapsed time is
  // negative in each round and counts as 0.
  sql("INSERT INTO flashcards (id, prompt, answer, stability, due_at, created_at, updated_at, last_reviewed_at) VALUES "
      "('c', 'q', 'a', 5.0, 0, 0, 0, " +
      std::to_string(kNoon) +
      "), "
      "('future', 'q', 'a', 5.0, 0, 0, 0, " +
      std::to_string(kNoon + 40 * config::kMsPerDay) +
      "), "
      "('never', 'q', 'a', 5.0, 0, 0, 0, NULL)");
  // This card has been reviewed but is tombstoned, so the result must still hold just 'c' and
  // 'future'.
  sql("INSERT INTO flashcards (id, prompt, answer, stability, due_at, created_at, updated_at, last_reviewed_at, "
      "deleted) VALUES ('gone', 'q', 'a', 5.0, 0, 0, 0, 1, 1)");
  // Stability is the number of days until recall drops to 0.9, so a stability of 5 gives 0.9 on
  // day 5. The curve then flattens: 0.8403 after 10 days and 0.7202 after 30.
  for (auto [days, expected] : {std::pair{0.0, 1.0}, {5.0, 0.9}, {10.0, 0.8403}, {30.0, 0.7202}}) {
    clock_.set(kNoon + static_cast<std::int64_t>(days * config::kMsPerDay));
    auto r = fsrs_params::retrievability(db(), clock_);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 2u);
    for (const auto& [id, p] : *r) {
      if (id == "c")
        EXPECT_NEAR(p, expected, 5e-5) << days;
      else
        EXPECT_EQ(p, 1.0);  // reviewed in the future: 0 days
    }
  }
}

TEST_F(ReviewStore, AssessmentsAndMetrics) {
  auto blank = AssessmentsRepo::save(db(), std::nullopt, "  ", "{}", clock_);
  EXPECT_EQ(blank.error(), AppError::invalid_input("kind must not be empty"));
  // A blank material id is stored as no material, and the kind is trimmed before it is saved.
  auto a = AssessmentsRepo::save(db(), "   ", "  quiz ", R"({"q":[]})", clock_);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->kind, "quiz");
  EXPECT_FALSE(a->material_id.has_value());

  EXPECT_EQ(AssessmentsRepo::record_metric(db(), " ", 0.5, {}, {}, clock_).error(),
            AppError::invalid_input("assessment_id must not be empty"));
  // The id is trimmed before the lookup, the score 1.4 is clamped to 1.0, a blank report becomes
  // null and the answers lose their outer spaces.
  auto high = AssessmentsRepo::record_metric(db(), " " + a->id + " ", 1.4, "  ", " {} ", clock_);
  ASSERT_THAT(high, IsOk());
  EXPECT_EQ(high->score, 1.0);
  EXPECT_EQ(high->assessment_id, a->id);
  EXPECT_FALSE(high->report_json.has_value());
  EXPECT_EQ(high->answers_json, "{}");
  // Gives the second metric a later time, so the newest-first order below does not rest on a tie.
  clock_.advance(1);
  EXPECT_EQ(AssessmentsRepo::record_metric(db(), a->id, -0.2, {}, {}, clock_)->score, 0.0);
  // A metric needs an existing assessment. The count of 2 shows that neither this call nor the
  // blank id left a row.
  auto orphan = AssessmentsRepo::record_metric(db(), "no-such", 0.5, {}, {}, clock_);
  EXPECT_EQ(orphan.error(), AppError::not_found());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assessment_metrics"), 2);

  auto metrics = AssessmentsRepo::metrics(db(), 10).value();
  ASSERT_EQ(metrics.size(), 2u);
  EXPECT_EQ(metrics[0].score, 0.0);  // newest first
  sql("UPDATE assessment_metrics SET deleted = 1 WHERE score = 0");
  EXPECT_EQ(AssessmentsRepo::metrics(db(), 10)->size(), 1u);
  EXPECT_EQ(AssessmentsRepo::list(db(), 10)->size(), 1u);
  sql("UPDATE assessments SET deleted = 1");
  EXPECT_TRUE(AssessmentsRepo::list(db(), 10)->empty());
}

}  // namespace
}  // namespace tess::database
