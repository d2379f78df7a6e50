/*
 * Runs the exposure log, policy log, streak and recall backlog against a test database with a
 * clock the tests move by hand. Helpers insert sessions, materials and paragraphs as plain rows;
 * the store functions then derive their answers from those rows and the current clock time. The
 * backlog draws on two sources: captured paragraphs decide which materials appear, and
 * recall_backlog keeps each material's deferrals, snooze and mute. Time moves only through clock_,
 * so expected times can be given exactly.
 */
#include "database/learning_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/result_matchers.hpp"
#include "support/store_fixture.hpp"

namespace tess::database {
namespace {

using test_support::kNoon;
constexpr std::int64_t kHour = 3'600'000;

class LearningStore : public test_support::StoreTest {
 protected:
  // A missing end time is written as NULL, which stands for a session still open. Values are
  // pasted into the SQL text here and in the next two helpers, so ids, titles and texts must not
  // contain a single quote.
  void session(const std::string& id, std::int64_t started, std::optional<std::int64_t> ended, bool deleted = false) {
    sql("INSERT INTO sessions (id, started_at, ended_at, updated_at, deleted) VALUES ('" + id + "', " +
        std::to_string(started) + ", " + (ended ? std::to_string(*ended) : "NULL") + ", 0, " + (deleted ? "1" : "0") +
        ")");
  }
  void material(const std::string& id, const std::string& title = "T") {
    sql("INSERT INTO materials (id, kind, title, source, created_at, updated_at) VALUES ('" + id + "', 'web', '" +
        title + "', 'system', 0, 0)");
  }
  // The id doubles as the hash, so each paragraph has a hash of its own without the caller
  // supplying one. Without a material the column is NULL.
  void paragraph(const std::string& id, const std::string& session_id, std::optional<std::string> material_id,
                 const std::string& text, std::int64_t captured_at, bool deleted = false) {
    sql("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at, deleted) "
        "VALUES ('" +
        id + "', '" + session_id + "', " + (material_id ? "'" + *material_id + "'" : "NULL") + ", '" + text + "', '" +
        id + "', " + std::to_string(captured_at) + ", 0, " + (deleted ? "1" : "0") + ")");
  }
  // Inside the fixture this name hides the database row type, which is why the reader below spells
  // out database::Row.
  struct Row {
    std::int64_t defer_count, snooze_until;
    bool muted;
    std::optional<std::int64_t> last_nudged_at;
  };
  Row backlog_row(const std::string& material_id) {
    return db()
        .query_row(
            "SELECT defer_count, snooze_until, muted, last_nudged_at FROM recall_backlog WHERE material_id = ?",
            [](const database::Row& r) -> Result<Row> {
              // Read by position, in the order of the SELECT list.
              Row out{};
              if (auto s = r.read(out.defer_count, out.snooze_until, out.muted, out.last_nudged_at); !s)
                return fail(s.error());
              return out;
            },
            material_id)
        .value();
  }
  // Computed afresh from the tables at the clock's present time, so a test can move the clock and
  // ask again.
  StreakInfo streak() { return StreakInfo::compute(db(), clock_).value(); }
};

// ---------------------------------------------------------------------------------------------
// Exposure and policy log

TEST_F(LearningStore, ExposureKeepsOneRowPerCard) {
  material("m1");
  sql("INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at) "
      "VALUES ('c1', 'm1', 'q', 'a', 0, 0, 0)");
  // Four values are out of range on purpose: the negative dwell time, reread count and source
  // length are raised to 0, and the session position 1.7 is lowered to 1.0.
  NewCardExposure in{"c1", "m1", std::nullopt, std::nullopt, -5, -1, 1.7, -3, "system"};
  auto first = exposure::record(db(), in, clock_);
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(first->flashcard_id, "c1");
  EXPECT_EQ(first->dwell_ms, 0);
  EXPECT_EQ(first->reread_count, 0);
  EXPECT_EQ(first->source_chars, 0);
  EXPECT_EQ(first->session_pos, 1.0);
  EXPECT_FALSE(first->paragraph_id.has_value());
  EXPECT_TRUE(first->dirty);

  // Moving the clock separates the two times: the second record keeps the created time of the
  // first and takes a new updated time.
  clock_.advance(1000);
  in.dwell_ms = 4000, in.reread_count = 2, in.session_pos = -0.2, in.capture_source = "hardcopy";
  auto second = exposure::record(db(), in, clock_).value();
  EXPECT_EQ(second.id, first->id);
  EXPECT_EQ(second.created_at, kNoon);
  EXPECT_EQ(second.updated_at, kNoon + 1000);
  EXPECT_EQ(second.dwell_ms, 4000);  // replaced, not added
  EXPECT_EQ(second.reread_count, 2);
  EXPECT_EQ(second.session_pos, 0.0);
  EXPECT_EQ(second.capture_source, "hardcopy");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM card_exposure"), 1);

  // A tombstone comes back with its old id.
  sql("UPDATE card_exposure SET deleted = 1, dirty = 0");
  // The dirty mark was cleared together with the deletion, so finding it set shows that reviving
  // the row marks it again.
  auto revived = exposure::record(db(), in, clock_).value();
  EXPECT_EQ(revived.id, first->id);
  EXPECT_FALSE(revived.deleted);
  EXPECT_TRUE(revived.dirty);

  // An id made of blanks counts as missing and gives an input error, unlike an id that is merely
  // unknown.
  in.flashcard_id = " \t ";
  EXPECT_EQ(exposure::record(db(), in, clock_).error(), AppError::invalid_input("flashcard_id is required"));
  in.flashcard_id = " c1 ";  // used as given: no card has that id
  EXPECT_EQ(exposure::record(db(), in, clock_).error(), AppError::not_found());
}

TEST_F(LearningStore, PolicyDecisionsAreLoggedWithClampedPropensity) {
  // Propensity is kept between 0.000001 and 1: 0.0 is raised to that floor, 1.5 is lowered to 1.0
  // and 0.25 stays.
  for (auto [given, stored] : {std::pair{0.0, 0.000001}, {1.5, 1.0}, {0.25, 0.25}}) {
    auto t = transitions::log(db(), {"[1,2]", "review", 1.4, given, true, "heuristic-v1"}, clock_);
    ASSERT_THAT(t, IsOk());
    EXPECT_EQ(t->propensity, stored);
    EXPECT_TRUE(t->explored);
    EXPECT_EQ(t->retention, 1.4);  // not clamped
    EXPECT_EQ(t->decided_at, clock_.now_ms());
    EXPECT_EQ(t->created_at, t->decided_at);
    EXPECT_EQ(t->updated_at, t->decided_at);
    // A decision is logged before its result exists, so reward, reward time and outcome start
    // empty.
    EXPECT_FALSE(t->reward.has_value());
    EXPECT_FALSE(t->reward_at.has_value());
    EXPECT_FALSE(t->outcome_json.has_value());
    EXPECT_TRUE(t->dirty);
    // One millisecond apart, so the three decisions have distinct times and newest first has a
    // single right answer.
    clock_.advance(1);
  }
  auto listed = transitions::recent(db(), 2).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].propensity, 0.25);  // newest first
  sql("UPDATE policy_transitions SET deleted = 1 WHERE propensity = 0.25");
  // The limit of 10 leaves room for all three rows, so a count of two means the deleted one was
  // skipped.
  EXPECT_EQ(transitions::recent(db(), 10)->size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Streak in virtual time

TEST_F(LearningStore, StreakOverUtcDays) {
  // The three values are the current run, the best run and whether today has activity. An empty
  // store gives zeros, not an error.
  EXPECT_EQ(streak(), (StreakInfo{0, 0, false}));
  const std::int64_t today = config::utc_day(kNoon);
  // A session starting one millisecond before midnight UTC counts only for that day.
  const std::int64_t midnight = today * config::kMsPerDay;
  // The session ends two hours into today, yet today stays inactive: the start alone decides the
  // day.
  session("late", midnight - 1, midnight + 2 * kHour);
  EXPECT_EQ(streak(), (StreakInfo{1, 1, false}));  // yesterday keeps the streak
  clock_.set(midnight + config::kMsPerDay);                // tomorrow: the day before yesterday
  // With a whole day missed in between, the current run drops to 0 while the best run keeps its 1.
  EXPECT_EQ(streak(), (StreakInfo{0, 1, false}));
  clock_.set(kNoon);
  sql("INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('c', 'q', 'a', 0, 0, 0)");
  // The recall is stamped exactly at midnight and belongs to the day that begins then, so it joins
  // yesterday's session to a run of 2.
  sql("INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r1', 'c', 3, " +
      std::to_string(midnight) + ", 0)");
  EXPECT_EQ(streak(), (StreakInfo{2, 2, true}));
  // A session and a recall on one day count once; deleted ones not at all.
  session("same", midnight + kHour, std::nullopt);
  session("gone", midnight - 3 * config::kMsPerDay, std::nullopt, true);
  EXPECT_EQ(streak(), (StreakInfo{2, 2, true}));
}

TEST_F(LearningStore, StreakKeepsTheBestRun) {
  // Active on days 1, 2, 3, 6 and 7 with today being day 7.
  const std::int64_t base = config::utc_day(kNoon) - 6;
  for (std::int64_t d : {0, 1, 2, 5, 6}) session("s" + std::to_string(d), (base + d) * config::kMsPerDay + kHour, std::nullopt);
  // Days 6 and 7 form the current run of 2; days 1 to 3 remain the best with 3.
  EXPECT_EQ(streak(), (StreakInfo{2, 3, true}));
  clock_.advance(3 * config::kMsPerDay);
  EXPECT_EQ(streak(), (StreakInfo{0, 3, false}));
  // A row stamped in the future is the newest day.
  session("future", kNoon + 10 * config::kMsPerDay, std::nullopt);
  // The clock stands three days after noon and the session seven days beyond that, yet it counts
  // as activity for today.
  EXPECT_EQ(streak().today_active, true);
}

// ---------------------------------------------------------------------------------------------
// Backlog

TEST_F(LearningStore, BacklogQualifiesByCapturedCharacters) {
  session("s1", kNoon - 3 * config::kMsPerDay, kNoon - 3 * config::kMsPerDay + 7 * 60'000);
  material("short");
  // One character below the 400 that a material needs to be listed.
  paragraph("p1", "s1", "short", std::string(399, 'x'), kNoon - 3 * config::kMsPerDay);
  material("wide");
  // 400 characters of two-byte letters: 800 bytes, 400 characters.
  std::string letters;
  for (int i = 0; i < 400; ++i) letters += "\xC3\xA9";
  paragraph("p2", "s1", "wide", letters, kNoon - 3 * config::kMsPerDay);
  material("deleted-paras");
  // Long enough to qualify, but deleted paragraphs add nothing to the count.
  paragraph("p3", "s1", "deleted-paras", std::string(500, 'x'), kNoon, true);
  auto items = database::backlog::list(db(), 20, clock_).value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].material_id, "wide");
  EXPECT_EQ(items[0].captured_chars, 400);
  // The read time is the session's length, 420,000 ms, which the reason below turns into 7
  // minutes.
  EXPECT_EQ(items[0].read_ms, 7 * 60'000);
  // The material was never deferred, so its deferral fields read as zero, empty and not muted.
  EXPECT_EQ(items[0].defer_count, 0);
  EXPECT_FALSE(items[0].last_deferred_at.has_value());
  EXPECT_EQ(items[0].snooze_until, 0);
  EXPECT_FALSE(items[0].muted);
  EXPECT_EQ(items[0].reason, "You spent 7 min on this 3 days ago and none of it is in review yet.");
  EXPECT_EQ(database::backlog::count(db()).value(), 1);
  // The characters of a material's paragraphs are added up: 399 and 1 make 400, so "short" now
  // qualifies too.
  paragraph("p4", "s1", "short", "x", kNoon);
  EXPECT_EQ(database::backlog::count(db()).value(), 2);
}

TEST_F(LearningStore, BacklogFiguresScoreAndOrder) {
  material("revisited", "Revisited");
  material("glance", "Glance");
  // Two sessions over revisited: one closed (20 min), one still open (adds 0).
  session("a", kNoon - 3 * config::kMsPerDay, kNoon - 3 * config::kMsPerDay + 20 * 60'000);
  session("b", kNoon - 2 * config::kMsPerDay, std::nullopt);
  paragraph("r1", "a", "revisited", std::string(2000, 'a'), kNoon - 3 * config::kMsPerDay);
  paragraph("r2", "a", "revisited", std::string(1000, 'b'), kNoon - 3 * config::kMsPerDay + 60'000);
  // Captured in session b but stamped one millisecond after r1, so the order of capture times
  // differs from the order of the sessions.
  paragraph("r3", "b", "revisited", std::string(1000, 'c'), kNoon - 3 * config::kMsPerDay + 1);
  session("c", kNoon - 10 * 60'000, kNoon - 9 * 60'000);
  paragraph("g1", "c", "glance", std::string(450, 'g'), kNoon - 10 * 60'000);
  auto items = database::backlog::list(db(), 20, clock_).value();
  ASSERT_EQ(items.size(), 2u);
  const auto& top = items[0];
  EXPECT_EQ(top.material_id, "revisited");
  EXPECT_EQ(top.title, "Revisited");
  EXPECT_EQ(top.session_count, 2);
  EXPECT_EQ(top.paragraph_count, 3);
  EXPECT_EQ(top.captured_chars, 4000);
  EXPECT_EQ(top.read_ms, 20 * 60'000);
  EXPECT_EQ(top.first_read_at, kNoon - 3 * config::kMsPerDay);
  // The latest capture time decides, which is r2's, not the start of session b.
  EXPECT_EQ(top.last_read_at, kNoon - 3 * config::kMsPerDay + 60'000);
  // The last read lies one minute short of 3 days back, and whole days are counted, hence "2 days
  // ago". Having two sessions selects this wording over the one about minutes spent.
  EXPECT_EQ(top.reason, "You came back to this 2 times, last 2 days ago, and none of it is in review yet.");
  // Investment 0.1 (two sessions) + 0.35 (15 min or more) + 0.45 (4,000 characters), at an age
  // just under 3 days, where timing is close to its peak.
  EXPECT_NEAR(top.score, 0.9 * 0.9991, 5e-4);
  EXPECT_EQ(items[1].reason, "You read this just now and none of it is in review yet.");
  // One short session with 450 characters, read ten minutes ago, is enough to be listed but ranks
  // far below the older material.
  EXPECT_LT(items[1].score, 0.01);
  EXPECT_EQ(database::backlog::list(db(), 1, clock_)->size(), 1u);
}

TEST_F(LearningStore, CardsAndGoneMaterialsPruneTheirRows) {
  session("s", kNoon - config::kMsPerDay, std::nullopt);
  material("m");
  paragraph("p", "s", "m", std::string(500, 'x'), kNoon - config::kMsPerDay);
  ASSERT_TRUE(database::backlog::defer(db(), "m", clock_));
  // Deferring needs an existing material; an unknown id is refused and leaves no row.
  EXPECT_EQ(database::backlog::defer(db(), "ghost", clock_).error(), AppError::not_found());
  sql("INSERT INTO flashcards (id, material_id, prompt, answer, due_at, created_at, updated_at) "
      "VALUES ('c', 'm', 'q', 'a', 0, 0, 0)");
  EXPECT_TRUE(database::backlog::list(db(), 20, clock_)->empty());
  // Once a live card exists the stored deferral row itself is gone, not just hidden from the list.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_backlog"), 0);
  // Deleting the card brings the material back with a fresh history.
  sql("UPDATE flashcards SET deleted = 1");
  auto items = database::backlog::list(db(), 20, clock_).value();
  ASSERT_EQ(items.size(), 1u);
  // The earlier deferral was dropped with its row, so the count starts again at 0.
  EXPECT_EQ(items[0].defer_count, 0);
}

TEST_F(LearningStore, DeferralsCoolOffAndMute) {
  material("m");
  material("fresh");
  // Days of snooze for the first to fifth deferral; from the fourth on it stays at 21.
  const std::int64_t cool[] = {1, 3, 7, 21, 21};
  for (int i = 0; i < 5; ++i) {
    // The clock moves between deferrals so the check can show that each snooze runs from its own
    // deferral and is not added to the one before.
    clock_.advance(kHour);
    // Blanks around the id are trimmed here, whereas exposure::record looks up the id as given.
    ASSERT_TRUE(database::backlog::defer(db(), "  m  ", clock_));
    const auto row = backlog_row("m");
    EXPECT_EQ(row.defer_count, i + 1);
    EXPECT_EQ(row.snooze_until, clock_.now_ms() + cool[i] * config::kMsPerDay) << i;
    // The fourth deferral, i of 3, is the first that mutes.
    EXPECT_EQ(row.muted, i >= 3);
  }
  // Un-muting clears the snooze and keeps the count; the next deferral mutes again.
  ASSERT_TRUE(database::backlog::set_muted(db(), "m", false, clock_));
  EXPECT_EQ(backlog_row("m").snooze_until, 0);
  EXPECT_EQ(backlog_row("m").defer_count, 5);
  EXPECT_FALSE(backlog_row("m").muted);
  // The count goes from 5 to 6, still at least four, so the mute returns at once.
  ASSERT_TRUE(database::backlog::defer(db(), "m", clock_));
  EXPECT_TRUE(backlog_row("m").muted);

  // A deferral below four clears a mute set by hand.
  ASSERT_TRUE(database::backlog::set_muted(db(), "fresh", true, clock_));
  // Muting a material that has no row yet creates one without counting as a deferral or starting a
  // snooze.
  EXPECT_EQ(backlog_row("fresh").defer_count, 0);
  EXPECT_EQ(backlog_row("fresh").snooze_until, 0);
  ASSERT_TRUE(database::backlog::defer(db(), "fresh", clock_));
  // Each deferral sets the mute from the new count, here 1, and does not keep what was there.
  EXPECT_FALSE(backlog_row("fresh").muted);
  // Muting keeps the snooze.
  const auto snoozed = backlog_row("fresh").snooze_until;
  ASSERT_TRUE(database::backlog::set_muted(db(), "fresh", true, clock_));
  EXPECT_EQ(backlog_row("fresh").snooze_until, snoozed);

  EXPECT_EQ(database::backlog::defer(db(), "   ", clock_).error(), AppError::invalid_input("material_id must not be empty"));
  EXPECT_EQ(database::backlog::set_muted(db(), "", true, clock_).error(),
            AppError::invalid_input("material_id must not be empty"));
}

TEST_F(LearningStore, NudgeNeverShortensACoolOff) {
  material("m");
  // Fourth deferral: 21 days. A nudge three days later keeps it.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(database::backlog::defer(db(), "m", clock_));
  const auto long_snooze = backlog_row("m").snooze_until;
  // A nudge asks for three days from now, day 6, which is earlier than the stored day 21, so the
  // later time has to win.
  clock_.advance(3 * config::kMsPerDay);
  ASSERT_TRUE(record_backlog_nudge(db(), "m", clock_));
  EXPECT_EQ(backlog_row("m").snooze_until, long_snooze);
  // The nudge time is recorded even when the snooze does not change, and the deferral count is
  // left alone.
  EXPECT_EQ(backlog_row("m").last_nudged_at, clock_.now_ms());
  EXPECT_EQ(backlog_row("m").defer_count, 4);
  // No material with this id was inserted: unlike a deferral, a nudge accepts it and creates the
  // row with a three-day snooze.
  ASSERT_TRUE(record_backlog_nudge(db(), "new", clock_));
  EXPECT_EQ(backlog_row("new").snooze_until, clock_.now_ms() + 3 * config::kMsPerDay);
}

TEST_F(LearningStore, DeferBySession) {
  session("empty", kNoon, std::nullopt);
  // A session without paragraphs has nothing to defer, which counts as success.
  ASSERT_TRUE(database::backlog::defer_session(db(), "empty", clock_));
  session("s", kNoon, std::nullopt);
  material("older");
  paragraph("p1", "s", "older", "a", kNoon);
  // The newest paragraph belongs to no material, so the deferral has to fall back to the older one
  // that does.
  paragraph("p2", "s", std::nullopt, "b", kNoon + 5);
  ASSERT_TRUE(database::backlog::defer_session(db(), " s ", clock_));
  // A single row in total also proves that the empty session above wrote none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_backlog"), 1);
  EXPECT_EQ(backlog_row("older").defer_count, 1);
  EXPECT_EQ(database::backlog::defer_session(db(), " ", clock_).error(), AppError::invalid_input("session_id must not be empty"));
}

}  // namespace
}  // namespace tess::database
