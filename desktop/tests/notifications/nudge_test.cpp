// The nudge scheduler in virtual time: its first pass and period, the switches and quiet hours,
// each nudge kind with its debounce anchor, and the reflection cadences (a failing one does not
// hold the others back).

#include "notifications/nudge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "database/learning_store.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/window_shell.hpp"
#include "telemetry/log.hpp"

namespace tess::notifications {
namespace {

using test_support::kNoon;  // 2026-03-10 (a Tuesday) 12:00 UTC
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = config::kMsPerDay;
// Start of the UTC day that holds kNoon. The tests write hours as kMidnight + n * kHour, which
// equals the local hour because the fixture pins the zone to UTC.
constexpr std::int64_t kMidnight = kNoon - 12 * kHour;

class UtcZone {
 public:
  UtcZone() : env_(std::in_place, "TZ", "UTC0") { ::tzset(); }
  ~UtcZone() {
    env_.reset();
    ::tzset();
  }

 private:
  // Optional for the sake of order: the old TZ has to be back before the destructor's tzset reads
  // it, and a plain member would be restored too late.
  std::optional<test_support::ScopedEnv> env_;
};

class NudgeTest : public test_support::StoreTest {
 protected:
  // The members are built before SetUp runs, so the temporary data home is already in place when
  // the first preferences are written.
  void SetUp() override {
    StoreTest::SetUp();
    // Only the kind a test is about is switched on.
    set_prefs([](config::Prefs& p) {
      p.push_enabled = true;
      // The reflection cadences are not touched here; they start switched off, and the tests that
      // need them turn them on.
      p.notify_review = p.notify_streak = p.notify_insights = p.notify_backlog = false;
    });
  }

  // Goes through the stored preferences, as the scheduler does, so a change is seen by the next
  // pass. A failed save ends this helper alone, not the calling test, and is reported as a
  // failure.
  void set_prefs(const std::function<void(config::Prefs&)>& change) {
    auto saved = config::Prefs::update([&](config::Prefs& p) -> Status {
      change(p);
      return {};
    });
    ASSERT_TRUE(saved) << saved.error().fmt();
  }
  config::Prefs prefs() { return config::Prefs::load(); }

  // The callbacks read the fixture's fields when they are called, so a test can change focus,
  // sign-in or the failing period between passes. Services are made anew for each pass, so
  // whatever holds a nudge back from one pass to the next has to come from the stored preferences
  // or the database.
  std::shared_ptr<NudgeServices> services() {
    return std::make_shared<NudgeServices>(NudgeServices{
        db(),
        App(shell_.notifier, shell_.windows, shell_.events),
        [this] { return focused_; },
        [this] { return signed_in_; },
        [this](const cloud::api::ReflectionRequest& r) -> Result<cloud::api::ReflectionResponse> {
          // Recorded before the failure is decided, so requests_ counts the failed attempts too.
          requests_.push_back(r);
          if (r.period == failing_period_) return fail(AppError::network("the backend is unreachable"));
          cloud::api::ReflectionResponse reply;
          // The blanks around the headline are there to show that the toast's body is trimmed.
          reply.record.reflection.headline = "  You read twice as much  ";
          return reply;
        },
        &clock_,
    });
  }
  void pass() { nudge_pass(*services()); }
  void at(std::int64_t t) { clock_.set(t); }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& t : shell_.notifier.shown()) out.push_back(t.title);
    return out;
  }
  std::string last_body() const {
    auto shown = shell_.notifier.shown();
    return shown.empty() ? std::string() : shown.back().body;
  }

  // The default due time is the epoch, long past for the times used here. The sequence number goes
  // on across calls, so ids stay unique even after the table has been emptied.
  void due_cards(int n, std::int64_t due_at = 0) {
    for (int i = 0; i < n; ++i) {
      sql("INSERT INTO flashcards (id, prompt, answer, due_at, created_at, updated_at) VALUES ('c" +
          std::to_string(card_seq_++) + "', 'q', 'a', " + std::to_string(due_at) + ", 0, 0)");
    }
  }
  // The values are joined into the SQL text as they are, so a payload must not contain a single
  // quote.
  void recommendation(const std::string& id, const std::string& kind, const std::string& payload, std::int64_t created) {
    sql("INSERT INTO recommendations (id, kind, payload_json, created_at, updated_at) VALUES ('" + id + "', '" + kind +
        "', '" + payload + "', " + std::to_string(created) + ", 0)");
  }
  // A material read in one session of `read_ms` that ended at `last_read`, with `chars` captured.
  void read_material(const std::string& id, const std::string& title, std::int64_t last_read, std::int64_t read_ms,
                     int chars) {
    sql("INSERT INTO materials (id, kind, title, source, created_at, updated_at) VALUES ('" + id + "', 'web', '" +
        title + "', 'system', 0, 0)");
    // The session ends at last_read and starts read_ms earlier, and the snapshot below is taken at
    // its end, so both sources agree on when the material was last read.
    sql("INSERT INTO sessions (id, started_at, ended_at, updated_at) VALUES ('s-" + id + "', " +
        std::to_string(last_read - read_ms) + ", " + std::to_string(last_read) + ", 0)");
    sql("INSERT INTO paragraph_snapshots (id, session_id, material_id, text, hash, captured_at, updated_at) VALUES ('p-" +
        id + "', 's-" + id + "', '" + id + "', '" + std::string(static_cast<std::size_t>(chars), 'x') + "', 'h-" + id +
        "', " + std::to_string(last_read) + ", 0)");
  }
  void reviews_at(const std::vector<std::int64_t>& times) {
    // The reviews need a card to belong to, but a card that is due would hold the backlog nudge
    // back; hence the due date 30 days ahead.
    due_cards(1, kNoon + 30 * kDay);  // reviewed, due again in a month
    // The sequence number has already moved past the card just made, so its id is one less.
    const std::string card = "c" + std::to_string(card_seq_ - 1);
    for (auto t : times) {
      sql("INSERT INTO recalls (id, flashcard_id, quality, reviewed_at, updated_at) VALUES ('r" +
          std::to_string(recall_seq_++) + "', '" + card + "', 3, " + std::to_string(t) + ", 0)");
    }
  }

  UtcZone utc_;
  test_support::TempDataHome home_;
  test_support::WindowShell shell_;
  telemetry::ScopedCapture logs_;
  bool focused_ = false;
  bool signed_in_ = false;
  std::string failing_period_;
  std::vector<cloud::api::ReflectionRequest> requests_;
  int card_seq_ = 0;
  int recall_seq_ = 0;
};

TEST_F(NudgeTest, FirstPassAfter30SecondsThenEvery900AfterThePassEnds) {
  set_prefs([](config::Prefs& p) { p.notify_review = true; });
  due_cards(1);
  runtime::ManualTimer timer;
  // The timer moves the loop and clock_ tells the time of day, and the two are separate: advancing
  // the timer does not move the clock. The second pass, at 30 + 900 = 930 s, therefore sees the
  // same moment as the first, and the review nudge is still held back.
  auto loop = nudge_scheduler_loop(timer, {}, services());
  timer.advance(std::chrono::seconds(29));
  EXPECT_EQ(loop->passes(), 0u);
  EXPECT_TRUE(titles().empty());
  timer.advance(std::chrono::seconds(1));
  EXPECT_EQ(loop->passes(), 1u);
  EXPECT_EQ(titles(), std::vector<std::string>{"Time to review"});
  timer.advance(std::chrono::seconds(899));
  EXPECT_EQ(loop->passes(), 1u);
  timer.advance(std::chrono::seconds(1));
  EXPECT_EQ(loop->passes(), 2u);
  EXPECT_EQ(titles().size(), 1u);  // the review nudge waits 12 hours
  // Stopping cancels the pass that was already waiting, so another hour on the timer brings none.
  loop->stop();
  timer.advance(std::chrono::seconds(3600));
  EXPECT_EQ(loop->passes(), 2u);
}

TEST_F(NudgeTest, SwitchedOffOrQuietHoursSendNothingAndKeepTheAnchors) {
  set_prefs([](config::Prefs& p) {
    p.notify_review = p.notify_insights = true;
    p.reflect_daily = true;
    p.quiet_hours_enabled = true;  // 22:00 to 08:00
  });
  signed_in_ = true;
  due_cards(3);
  recommendation("r", "drill", "{}", kNoon - kHour);

  // The two passes stay silent for different reasons, first the hour and then the master switch.
  // Neither may set an anchor, or the nudges held back would be taken as sent and their waiting
  // time would start.
  at(kMidnight + 23 * kHour);  // quiet
  pass();
  set_prefs([](config::Prefs& p) { p.quiet_hours_enabled = false, p.push_enabled = false; });
  at(kNoon);  // not quiet, but switched off
  pass();
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(requests_.empty());
  const auto p = prefs();
  EXPECT_EQ(p.last_review_notified_at, 0);
  EXPECT_EQ(p.last_insight_notified_at, 0);
  EXPECT_EQ(p.last_reflect_daily_at, 0);

  // The first pass after quiet hours sends what was held back.
  set_prefs([](config::Prefs& p) { p.push_enabled = true, p.quiet_hours_enabled = true; });
  // 08:00 is the end of the window and no longer quiet. Review, insight and reflection then go out
  // in one pass, in that order.
  at(kMidnight + kDay + 8 * kHour);
  pass();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Time to review", "Drill a weak topic", "Your daily reflection is ready"}));
}

TEST_F(NudgeTest, ReviewCountsTheDueCardsAndWaitsTwelveHours) {
  set_prefs([](config::Prefs& p) { p.notify_review = true; });
  // The count stops at 50: exactly 50 cards are told as such, and 60 become "50+". One card has
  // its own sentence.
  const std::pair<int, const char*> cases[] = {
      {0, ""},
      {1, "1 card is ready to review. A quick recall keeps it in memory."},
      {2, "2 cards are ready to review. A few minutes now saves hours later."},
      {50, "50 cards are ready to review. A few minutes now saves hours later."},
      {60, "50+ cards are ready to review. A few minutes now saves hours later."},
  };
  for (const auto& [n, body] : cases) {
    sql("DELETE FROM flashcards");
    // Clears the anchor left by the previous case; otherwise the twelve-hour wait would silence
    // this one.
    set_prefs([](config::Prefs& p) { p.last_review_notified_at = 0; });
    const std::size_t before = titles().size();
    due_cards(n);
    due_cards(2, kNoon + kHour);  // not due yet
    at(kNoon);
    pass();
    if (n == 0) {
      // With nothing due, no toast goes out and the anchor stays at zero, so a card that falls due
      // later need not wait twelve hours.
      EXPECT_EQ(titles().size(), before);
      EXPECT_EQ(prefs().last_review_notified_at, 0);
    } else {
      ASSERT_EQ(titles().size(), before + 1) << n;
      EXPECT_EQ(last_body(), body);
      EXPECT_EQ(prefs().last_review_notified_at, kNoon);
    }
  }

  // Sent at 09:00: nothing before 21:00, one again at 21:00.
  set_prefs([](config::Prefs& p) { p.last_review_notified_at = 0; });
  at(kMidnight + 9 * kHour);
  pass();
  const std::size_t sent = titles().size();
  // The wait counts from the anchor to the millisecond: 09:00 plus 12 hours is 21:00, so one
  // millisecond before is too early and 21:00 itself is enough.
  at(kMidnight + 21 * kHour - 1);
  pass();
  EXPECT_EQ(titles().size(), sent);
  at(kMidnight + 21 * kHour);
  pass();
  EXPECT_EQ(titles().size(), sent + 1);

  // The main window in focus: no review nudge.
  focused_ = true;
  // 36 hours after the last nudge, so the twelve-hour wait is over and focus is the one thing
  // holding it back.
  at(kMidnight + 2 * kDay + 9 * kHour);
  pass();
  EXPECT_EQ(titles().size(), sent + 1);
}

TEST_F(NudgeTest, StreakFromSixInTheEveningOncePerDay) {
  set_prefs([](config::Prefs& p) { p.notify_streak = true; });
  // One session yesterday from 12:00 to 12:10 makes a streak of one day that today has not yet
  // continued.
  sql("INSERT INTO sessions (id, started_at, ended_at, updated_at) VALUES ('y', " + std::to_string(kNoon - kDay) + ", " +
      std::to_string(kNoon - kDay + 10 * kMinute) + ", 0)");
  focused_ = true;  // the main window's focus does not hold the streak nudge back
  at(kMidnight + 18 * kHour - 1000);
  pass();
  EXPECT_TRUE(titles().empty());
  at(kMidnight + 18 * kHour);
  pass();
  ASSERT_EQ(titles(), std::vector<std::string>{"Don't break your streak"});
  EXPECT_EQ(last_body(), "Your 1-day streak is still alive \u2014 one review or reading keeps it going.");
  EXPECT_EQ(prefs().last_streak_notified_at, kMidnight + 18 * kHour);
  at(kMidnight + 23 * kHour);
  pass();
  EXPECT_EQ(titles().size(), 1u);

  // Active today: nothing to save.
  sql("INSERT INTO sessions (id, started_at, ended_at, updated_at) VALUES ('t', " + std::to_string(kNoon + kDay) + ", " +
      std::to_string(kNoon + kDay + kMinute) + ", 0)");
  // A new day and past 18:00, so neither the daily limit nor the hour applies; the session at noon
  // is what keeps the nudge away.
  at(kMidnight + kDay + 19 * kHour);
  pass();
  EXPECT_EQ(titles().size(), 1u);
}

TEST_F(NudgeTest, InsightAnnouncesOnlyTheNewestUnannouncedRecommendation) {
  // The anchor stands at 02:00. The entry made at 01:00 lies behind it, and the three made at
  // 09:00, 10:00 and 11:00 lie after it.
  set_prefs([](config::Prefs& p) { p.notify_insights = true, p.last_insight_notified_at = kNoon - 10 * kHour; });
  recommendation("old", "review", R"({"reason":"already announced"})", kNoon - 11 * kHour);
  recommendation("a", "review", R"({"reason":"first"})", kNoon - 3 * kHour);
  recommendation("b", "rest", R"({"reason":"second"})", kNoon - 2 * kHour);
  recommendation("c", "drill", R"({"reason":"  Drill the  proofs  "})", kNoon - kHour);
  at(kNoon);
  pass();
  ASSERT_EQ(titles(), std::vector<std::string>{"Drill a weak topic"});
  EXPECT_EQ(last_body(), "  Drill the  proofs  ");
  // The anchor moves to the creation time of the entry announced, not to the time of the pass. It
  // is now 11:00, which puts "a" and "b" behind it, while anything made after 11:00 can still be
  // announced.
  EXPECT_EQ(prefs().last_insight_notified_at, kNoon - kHour);
  pass();
  EXPECT_EQ(titles().size(), 1u);  // "a" and "b" are passed over for good

  // The stock sentence is used when the reason is blank or absent or the payload does not parse,
  // text after the object included. An array is read by position and unknown fields are ignored. A
  // usable reason is shown untrimmed, as the one above was.
  const std::pair<const char*, const char*> bodies[] = {
      {R"({"reason":"   "})", "Tessarine has a fresh suggestion based on your recent sessions."},
      // Blank is Unicode white space: no-break, em and ideographic spaces, a line separator.
      {"{\"reason\":\"\u00a0\u2003\u3000\u2028\"}", "Tessarine has a fresh suggestion based on your recent sessions."},
      {"{}", "Tessarine has a fresh suggestion based on your recent sessions."},
      {"not json", "Tessarine has a fresh suggestion based on your recent sessions."},
      {R"({"reason":"x"} trailing)", "Tessarine has a fresh suggestion based on your recent sessions."},
      {R"(["Because you forget fast"])", "Because you forget fast"},
      {R"({"reason":"Read it again","extra":1})", "Read it again"},
  };
  std::int64_t created = kNoon;
  for (const auto& [payload, body] : bodies) {
    // Each entry is one minute newer than the last, 12:01 to 12:07, so it lies past the anchor set
    // by the one before. The clock stays at noon throughout, so no waiting time applies between
    // insights.
    created += kMinute;
    recommendation("p" + std::to_string(created), "something new", payload, created);
    pass();
    EXPECT_EQ(titles().back(), "New learning insight") << payload;
    EXPECT_EQ(last_body(), body) << payload;
  }
  EXPECT_EQ(insight_title("reread"), "Re-read the material");
  EXPECT_EQ(insight_title("Review"), "New learning insight");  // exact, case-sensitive
}

TEST_F(NudgeTest, BacklogPicksAnOldEnoughEntryAtTheLearnersHourOncePerDay) {
  set_prefs([](config::Prefs& p) { p.notify_backlog = true; });
  const std::int64_t t = kMidnight + 20 * kHour + 59 * kMinute;  // 20:59
  // The higher-scored entry was read 10 hours before the nudge: too recent, passed over.
  read_material("recent", "Recent", t - 10 * kHour, 20 * kMinute, 4000);
  // The title is made up of white space only, ordinary, no-break and ideographic, so the toast has
  // to fall back to "Something you read".
  read_material("old", " \u00a0\u3000 ", t - 2 * kDay, kMinute, 500);
  at(t);
  auto listed = database::backlog::list(db(), 50, clock_).value();
  ASSERT_EQ(listed.size(), 2u);
  // Shows that the recent entry ranks first, so that picking the other one below is due to its age
  // and not to its score.
  ASSERT_EQ(listed[0].material_id, "recent");

  // Fewer than 8 reviews: only from 10:00 to 20:59.
  at(kMidnight + 21 * kHour + 30 * kMinute);
  pass();
  EXPECT_TRUE(titles().empty());
  // The clock goes back from 21:30 to 20:59. The silent pass set no anchor, so nothing from it
  // stands in the way.
  at(t);
  pass();
  ASSERT_EQ(titles(), std::vector<std::string>{"Pick up where you left off"});
  EXPECT_TRUE(last_body().starts_with("Something you read \u2014 ")) << last_body();
  EXPECT_EQ(prefs().last_backlog_notified_at, t);
  const auto snooze = db().query_row("SELECT snooze_until FROM recall_backlog WHERE material_id = 'old'",
                                     database::column<std::int64_t>);
  ASSERT_TRUE(snooze);
  // The entry just nudged is put aside for at least three days, which gives the others their turn.
  EXPECT_GE(*snooze, t + 3 * kDay);

  // Once per UTC day; the next day the nudged entry is still snoozed and the other one's turn
  // has come.
  at(kMidnight + 15 * kHour);
  pass();
  EXPECT_EQ(titles().size(), 1u);
  // The recent entry was read at 10:59 the day before, 25 hours ago by now, so it has become old
  // enough.
  at(kMidnight + kDay + 12 * kHour);
  pass();
  ASSERT_EQ(titles().size(), 2u);
  EXPECT_TRUE(last_body().starts_with("Recent \u2014 ")) << last_body();

  // A due card: no backlog nudge that day.
  read_material("third", "Third", kNoon - 3 * kDay, kMinute, 600);
  due_cards(1);
  at(kMidnight + 2 * kDay + 12 * kHour);
  pass();
  EXPECT_EQ(titles().size(), 2u);
}

TEST_F(NudgeTest, BacklogFollowsTheReviewPeakAcrossMidnight) {
  set_prefs([](config::Prefs& p) { p.notify_backlog = true; });
  read_material("m", "Material", kNoon - 3 * kDay, kMinute, 600);
  std::vector<std::int64_t> at_23;
  // The eight evenings before kMidnight at 23:00. Eight reviews are enough to replace the fixed
  // daytime window by the learner's own peak. Hours are counted round midnight: hour 0 lies one
  // from 23 and is near enough, while hour 12 is eleven away.
  for (int d = 1; d <= 8; ++d) at_23.push_back(kMidnight - d * kDay + 23 * kHour);
  reviews_at(at_23);
  at(kMidnight + kDay + 2 * kHour);  // 02:00: two hours from the peak
  pass();
  EXPECT_TRUE(titles().empty());
  at(kMidnight + kDay + 12 * kHour);  // noon: the fixed window does not apply with 8 reviews
  pass();
  EXPECT_TRUE(titles().empty());
  at(kMidnight + kDay + 30 * kMinute);  // 00:30: one hour from the peak
  pass();
  EXPECT_EQ(titles().size(), 1u);

  EXPECT_EQ(peak_review_hour({23, 23, 23}), 23);
  EXPECT_EQ(peak_review_hour({3, 7}), 7);  // equal scores: the later hour
  EXPECT_EQ(peak_review_hour({}), 23);     // all zero: the last hour ties
}

TEST_F(NudgeTest, ReflectionsOnePerPassDailyWeeklyMonthly) {
  set_prefs([](config::Prefs& p) { p.reflect_daily = p.reflect_weekly = p.reflect_monthly = true; });
  at(kNoon);
  pass();  // not signed in: nothing asked
  EXPECT_TRUE(requests_.empty());

  signed_in_ = true;
  // One pass asks for one reflection, so three passes serve the three cadences and the fourth
  // finds nothing left to ask.
  for (int i = 0; i < 4; ++i) pass();
  ASSERT_EQ(requests_.size(), 3u);
  EXPECT_EQ(requests_[0].period, "daily");
  EXPECT_EQ(requests_[0].range_start, kMidnight - kDay);
  EXPECT_EQ(requests_[0].range_end, kMidnight);
  EXPECT_FALSE(requests_[0].force);
  EXPECT_EQ(requests_[1].period, "weekly");
  EXPECT_EQ(requests_[1].range_end, kMidnight - kDay);  // Monday 2026-03-09
  EXPECT_EQ(requests_[2].period, "monthly");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Your daily reflection is ready", "Your weekly reflection is ready",
                                                "Your monthly reflection is ready"}));
  EXPECT_EQ(last_body(), "You read twice as much");
  const auto p = prefs();
  EXPECT_EQ(p.last_reflect_daily_at, kNoon);
  EXPECT_EQ(p.last_reflect_monthly_at, kNoon);
}

TEST_F(NudgeTest, FailingReflectionDoesNotStarveTheOtherCadences) {
  set_prefs([](config::Prefs& p) { p.reflect_daily = p.reflect_weekly = true; });
  signed_in_ = true;
  failing_period_ = "daily";
  at(kNoon);
  // A success ends the reflection step of a pass, but a failure goes on to the next cadence; that
  // is why this single pass makes two requests.
  pass();
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].period, "daily");
  EXPECT_EQ(requests_[1].period, "weekly");
  EXPECT_EQ(titles(), std::vector<std::string>{"Your weekly reflection is ready"});
  auto failed = logs_.find("reflection nudge: generation failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fields["period"], "daily");
  // The anchor of the failed cadence is left alone, which makes it due again at the next pass. The
  // weekly one was served at noon and has its anchor, so it is not asked a second time.
  EXPECT_EQ(prefs().last_reflect_daily_at, 0);

  // Fifteen minutes later the daily one is tried again, and only it.
  failing_period_.clear();
  at(kNoon + 15 * kMinute);
  pass();
  ASSERT_EQ(requests_.size(), 3u);
  EXPECT_EQ(requests_[2].period, "daily");
  EXPECT_EQ(titles().back(), "Your daily reflection is ready");
}

TEST(ReflectionWindow, LastCompletedPeriodOnTheUtcCalendar) {
  using namespace std::chrono;
  // Turns a calendar date into milliseconds at UTC midnight: days since the epoch times the length
  // of a day.
  auto ms = [](year_month_day d) { return static_cast<std::int64_t>(sys_days{d}.time_since_epoch().count()) * kDay; };
  const std::int64_t tue = ms(2026y / March / 10) + 12 * kHour;
  // A window runs from its start up to, but not including, its end, and the end is a midnight that
  // has already come.
  EXPECT_EQ(reflection_window("daily", tue), (ReflectionWindow{ms(2026y / March / 9), ms(2026y / March / 10)}));
  EXPECT_EQ(reflection_window("weekly", tue), (ReflectionWindow{ms(2026y / March / 2), ms(2026y / March / 9)}));
  // At the very first moment of Monday the week just ended already counts as complete, so the
  // result is the same as on the Tuesday.
  EXPECT_EQ(reflection_window("weekly", ms(2026y / March / 9)), (ReflectionWindow{ms(2026y / March / 2), ms(2026y / March / 9)}));
  EXPECT_EQ(reflection_window("monthly", tue), (ReflectionWindow{ms(2026y / February / 1), ms(2026y / March / 1)}));
  // In January the last completed month lies in the year before.
  EXPECT_EQ(reflection_window("monthly", ms(2027y / January / 1) + kHour),
            (ReflectionWindow{ms(2026y / December / 1), ms(2027y / January / 1)}));
}

}  // namespace
}  // namespace tess::notifications
