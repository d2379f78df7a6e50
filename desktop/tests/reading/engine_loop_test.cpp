// The reading engine's loop on the scripted desktop: its pace and back-off, its stop, the
// preferences it reads, and the reading time its sessions keep.

#include <gtest/gtest.h>

#include "reading/engine_desk.hpp"

namespace tess::reading::engine_test {
namespace {

// ---------------------------------------------------------------------------------------------
// The loop

TEST(TickLength, FollowsIdleTimeAndTheLastReadsKind) {
  struct Case {
    std::optional<std::uint64_t> idle_ms;
    bool lossy;
    int seconds;
  };
  const Case cases[] = {{std::nullopt, false, 1}, {std::nullopt, true, 2}, {0, false, 1},     {29'999, false, 1},
                        {30'000, false, 5},        {30'000, true, 8},       {29'999, true, 2}, {86'400'000, false, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(tick_length(c.idle_ms, c.lossy), seconds(c.seconds)) << c.idle_ms.value_or(0) << " " << c.lossy;
}

TEST_F(EngineDesk, TicksFollowTheLearnersIdleTime) {
  engine_->start();
  show(kNotes, 10);  // active: a read every second, the first at once
  EXPECT_EQ(counting_->reads, 11);
  idle_.set(30'000);
  show(kNotes, 20);  // idle: the tick decided before the read is 5 s
  EXPECT_EQ(counting_->reads, 11 + 4);
}

TEST_F(EngineDesk, NoDesktopWarnsOnceAndRetriesEvery10s) {
  telemetry::ScopedCapture logs;
  desktop_->set_available(false);
  engine_->start();
  show(kNotes, 35);
  EXPECT_EQ(counting_->reads, 4);  // at 0, 10, 20 and 30 s
  std::size_t warns = 0;
  for (const auto& r : logs.find("accessibility not implemented on this platform; backing off"))
    if (r.level == telemetry::Level::Warn) ++warns;
  EXPECT_EQ(warns, 1u);
  EXPECT_EQ(count("sessions"), 0);

  // Once the desktop is back, reads run at the normal pace; a later loss warns again.
  desktop_->set_available(true);
  show(kNotes, 20);
  EXPECT_EQ(counting_->reads, 4 + 16);  // at 40 (the back-off still pending), then every second to 55
  desktop_->set_available(false);
  show(kNotes, 15);
  warns = 0;
  for (const auto& r : logs.find("accessibility not implemented on this platform; backing off"))
    if (r.level == telemetry::Level::Warn) ++warns;
  EXPECT_EQ(warns, 2u);
}

TEST_F(EngineDesk, PermissionRefusalWarnsOncePerStretchAndReaderFailuresKeepTheLoop) {
  telemetry::ScopedCapture logs;
  int calls = 0;
  std::vector<Reader::ReadResult> script;
  using K = capture::accessibility::AccessibilityError::Kind;
  auto reader = std::make_shared<Reader>(
      [&]() -> Reader::ReadResult {
        const int n = calls++;
        if (n == 3) throw std::runtime_error("walk crashed");
        if (n == 4) return std::unexpected(capture::accessibility::AccessibilityError{K::Other, "bus \"gone\""});
        if (n == 5) {
          reading::Harvest h;
          h.app = "notes";
          h.pid = 100;
          h.text = "text";
          return h;
        }
        return std::unexpected(capture::accessibility::AccessibilityError{K::PermissionDenied, {}});
      },
      backend_);
  Engine engine(EngineServices{.db = db(), .bus = bus_, .timer = timer_, .run_on = {}, .idle = idle_,
                               .reader = reader, .prefs = tick_prefs_, .consent = consent_, .capture = capture_,
                               .asked_region = asked_, .outline = outline_, .media = slot_,
                               .now = [this] { return now(); }, .own_pid = kOwnPid, .blocking = {}});
  engine.start();
  timer_.advance(seconds(30));  // refused at 0, 10, 20; throws at 30
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(logs.find("accessibility permission denied; waiting for the user to grant it").size(), 1u);
  EXPECT_EQ(logs.find("reader task panicked").size(), 1u);
  timer_.advance(seconds(2));  // other error at 31, a read at 32
  ASSERT_EQ(logs.find("screen reader error").size(), 1u);
  EXPECT_EQ(logs.find("screen reader error")[0].fields["error"], "Other(\"bus \\\"gone\\\"\")");
  timer_.advance(seconds(11));  // refused again at 33: warned again after the successful read
  EXPECT_EQ(logs.find("accessibility permission denied; waiting for the user to grant it").size(), 2u);
  engine.stop();
}

TEST_F(EngineDesk, StopEndsTheLoop) {
  engine_->start();
  show(kNotes, 3);
  const int reads = counting_->reads;
  engine_->stop();
  show(kNotes, 30);
  EXPECT_EQ(counting_->reads, reads);
  EXPECT_EQ(timer_.pending(), 0u);
}

// A page read for 108 s: the 12 s its window settled in front, then 96 s after its session
// opened, its paragraphs all filed in the first tick of the session.
class ReadingTime : public EngineDesk {
 protected:
  std::int64_t read_108s() {
    engine_->start();
    show(kNotes, 12);  // the session opens on this tick and files every paragraph
    EXPECT_EQ(count("sessions"), 1);
    show(kNotes, 96);
    return wall_.now_ms();
  }
  // Seconds from the session's start to its end; -1 while it is open.
  std::int64_t seconds_read() {
    return db().query_row("SELECT COALESCE((ended_at - started_at) / 1000, -1) FROM sessions",
                          database::column<std::int64_t>)
        .value();
  }
};

TEST_F(ReadingTime, StoppingTheEngineEndsTheSessionWithItsReadingTime) {
  const std::int64_t stopped_at = read_108s();
  const auto first_paragraph = scalar("SELECT MAX(captured_at) FROM paragraph_snapshots");
  EXPECT_LT(first_paragraph, stopped_at - 90'000);  // nothing new was filed after the first tick
  engine_->stop();
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
  // The reading time starts when the learner began reading, not when the session opened.
  EXPECT_EQ(seconds_read(), 108);
  EXPECT_EQ(engine_->state().active_session(), std::nullopt);
  // The application is going away: nothing is offered for assessment.
  EXPECT_EQ(events("reading:session-ended"), 0u);
  engine_->stop();
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
}

TEST_F(ReadingTime, ASessionLeftOpenByACrashEndsAtItsLastRecordedActivity) {
  const std::int64_t crashed_at = read_108s();
  // What the next start does with the store the crashed run left behind.
  ASSERT_EQ(database::close_abandoned_sessions(db(), crashed_at + 3'600'000).value(), 1);
  const std::int64_t ended = scalar("SELECT ended_at FROM sessions");
  EXPECT_LE(ended, crashed_at);
  EXPECT_GE(ended, crashed_at - kActivityStampMs);
  EXPECT_GE(seconds_read(), 108 - kActivityStampMs / 1000);
}

// What the window showed while it settled, before its session opened, is filed when it opens:
// the learner read it, and its text was gone by then (scrolled past, say).
TEST_F(ReadingTime, WhatTheWindowShowedWhileItSettledIsFiledWhenTheSessionOpens) {
  constexpr const char* kScrolledPast =
      "A first screen read at once and scrolled past within seconds, long before the session opened.";
  desktop_->set_name("notes-0", kScrolledPast);
  engine_->start();
  show(kNotes, 4);
  EXPECT_EQ(count("sessions"), 0);
  desktop_->set_name("notes-0", kArticle[0]);
  show(kNotes, 8);
  ASSERT_EQ(count("sessions"), 1);
  EXPECT_EQ(scalar(std::string("SELECT count(*) FROM paragraph_snapshots WHERE text = '") + kScrolledPast + "'"), 1);
  EXPECT_EQ(count("paragraph_snapshots"), 1 + static_cast<std::int64_t>(kArticle.size()));
  // Filed first, in the order read; and the session started with the first read.
  EXPECT_EQ(db().query_row("SELECT text FROM paragraph_snapshots ORDER BY captured_at, rowid LIMIT 1",
                           database::column<std::string>)
                .value(),
            kScrolledPast);
  EXPECT_EQ(scalar("SELECT started_at FROM sessions"), test_support::kNoon);
  // A window left before it settled files nothing.
  show(kWaves, 5);
  show(kNotes, 3);
  EXPECT_EQ(count("sessions"), 1);
}

// The window system stops answering as the application quits: the tick held up in it is not
// waited for, the session ends with its reading time, and the tick files nothing once it returns.
TEST_F(ReadingTime, ATickHeldUpInThePlatformDoesNotKeepTheSessionOpen) {
  read_108s();
  std::mutex m;
  std::condition_variable cv;
  bool held = false, released = false;
  counting_->hold = [&] {
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  };
  std::thread ticking([&] { timer_.advance(seconds(1)); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  const std::int64_t stopped_at = wall_.now_ms();
  engine_->stop();
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
  EXPECT_EQ(engine_->state().active_session(), std::nullopt);
  const auto paragraphs = count("paragraph_snapshots");
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ticking.join();
  EXPECT_EQ(engine_->state().pending_window(), std::nullopt);  // the late read was not taken up
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(count("paragraph_snapshots"), paragraphs);
  EXPECT_EQ(scalar("SELECT ended_at FROM sessions"), stopped_at);
}

TEST_F(EngineDesk, OnTheRuntimeStopIsPromptAndNoTickRunsAfterIt) {
  runtime::Runtime rt{1, 2};
  Engine engine(EngineServices{.db = db(), .bus = bus_, .timer = rt.timer(), .run_on = rt.blocking(),
                               .idle = idle_,
                               .reader = make_reader(capture::accessibility::HarvestServices{*counting_, *desktop_, clock_}, backend_,
                                                     tick_prefs_),
                               .prefs = tick_prefs_, .consent = consent_, .capture = capture_, .asked_region = asked_,
                               .outline = outline_, .media = slot_, .now = {}, .own_pid = kOwnPid, .blocking = {}});
  desktop_->set_foreground(kNotes);
  engine.start();
  ASSERT_TRUE(test_support::eventually([&] { return events("reading:window-changed") > 0; }));
  EXPECT_EQ(events("reading:window-changed"), 1u);
  // Stop cancels the next tick rather than waiting for it (bench_reading_tick_bench times it).
  engine.stop();
  const int reads = counting_->reads;
  // A tick would have come within the next second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(counting_->reads, reads);
  rt.shutdown();
}

TEST_F(EngineDesk, PreferencesAreParsedOncePerChangeNotPerStep) {
  engine_->start();
  show(kNotes, 20);
  EXPECT_EQ(tick_prefs_->loads(), 1u);
  config::Prefs p = scenario_prefs();
  p.blocked_apps.push_back("notes");
  p.allowed_apps = {};
  save_prefs(p);
  show(kNotes, 2);
  EXPECT_EQ(tick_prefs_->loads(), 2u);
  EXPECT_FALSE(tick_prefs_->current()->blocked_apps.empty());
  EXPECT_EQ(events("reading:session-ended"), 1u);  // now blocked: the session closes
}

}  // namespace
}  // namespace tess::reading::engine_test
