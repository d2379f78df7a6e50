// Quiet hours, the notification gate, the toast and its click, and the notification commands.

#include "notifications/notifications.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "config/build_info.hpp"
#include "config/clock.hpp"
#include "config/local_time.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "support/temp_dir.hpp"
#include "support/window_shell.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using notifications::NotificationKind;
using platform::notifications::NotificationPermission;
using Op = platform::windows::RecordingWindowManager::Op;
using test_support::WindowShell;

// Points the process's time zone at a POSIX TZ text for one test.
class ScopedTimeZone {
 public:
  // The C library keeps the zone it last read, so changing TZ is not enough; tzset makes it read
  // the new value.
  explicit ScopedTimeZone(const char* tz) : env_(std::in_place, "TZ", tz) { ::tzset(); }
  ~ScopedTimeZone() {
    env_.reset();  // the previous TZ first, then read it again
    ::tzset();
  }

 private:
  // Optional so that the destructor can restore the variable at a chosen moment. A plain member
  // would be restored after the destructor's body, when tzset had already read the test's zone
  // again.
  std::optional<test_support::ScopedEnv> env_;
};

TEST(QuietHours, WindowsWithinADayAndAcrossMidnight) {
  struct Case {
    bool enabled;
    int start, end, hour;
    bool quiet;
  };
  // The start hour is quiet and the end hour is not. A start later than the end wraps over
  // midnight, so 22 to 8 covers 7 but not 8, and 23 to 0 covers hour 23 alone. Equal hours make an
  // empty window, not a whole day.
  const Case cases[] = {
      {true, 22, 8, 22, true},   {true, 22, 8, 23, true},   {true, 22, 8, 0, true},  {true, 22, 8, 7, true},
      {true, 22, 8, 8, false},   {true, 22, 8, 21, false},  {true, 9, 17, 9, true},  {true, 9, 17, 16, true},
      {true, 9, 17, 17, false},  {true, 9, 17, 8, false},   {true, 8, 8, 8, false},  {true, 8, 8, 3, false},
      {false, 22, 8, 23, false}, {false, 0, 23, 12, false}, {true, 0, 23, 22, true}, {true, 23, 0, 23, true},
      {true, 23, 0, 0, false},
  };
  for (const auto& c : cases) {
    config::Prefs p;
    p.quiet_hours_enabled = c.enabled;
    p.quiet_hours_start = static_cast<std::uint8_t>(c.start);
    p.quiet_hours_end = static_cast<std::uint8_t>(c.end);
    EXPECT_EQ(p.quiet_at_hour(c.hour), c.quiet)
        << (c.enabled ? "on " : "off ") << c.start << "-" << c.end << " at " << c.hour;
  }
}

TEST(QuietHours, FollowTheLocalTimeZone) {
  constexpr std::int64_t kHour = 3'600'000;
  {
    // The block puts the first zone back before the next one is set, so the two overrides do not
    // overlap.
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(config::local_hour(0), 0);
    EXPECT_EQ(config::local_hour(-1), 23);  // the last millisecond of 1969
    EXPECT_EQ(config::local_hour(13 * kHour + 59 * 60'000), 13);
  }
  // A POSIX zone counts hours west of UTC, so the minus sign means east.
  ScopedTimeZone east("XST-3");  // three hours ahead of UTC
  EXPECT_EQ(config::local_hour(20 * kHour), 23);
  config::Prefs p;
  p.quiet_hours_enabled = true;   // 22 to 8
  // Both checks would flip if the hour were taken in UTC: hour 20 lies outside 22 to 8, and hour
  // 5, used below, lies inside it. The window's hours are the defaults of Prefs, as only the
  // switch is set here.
  config::ManualClock clock(20 * kHour);  // 20:00 UTC, 23:00 local
  EXPECT_TRUE(p.in_quiet_hours(clock));
  clock.set(5 * kHour);  // 08:00 local
  EXPECT_FALSE(p.in_quiet_hours(clock));
}

TEST(NotificationGate, MasterSwitchKindSwitchesAndQuietHours) {
  struct Case {
    const char* what;
    void (*setup)(config::Prefs&);
    NotificationKind kind;
    bool shown;
  };
  // Each setup starts from default Prefs and changes just what its case is about, so the defaults
  // are part of the test: the master switch is off, the kind switches are on, and quiet hours and
  // the reflection cadences are off. Reflection has no switch of its own; one chosen cadence is
  // enough to let it through.
  const Case cases[] = {
      {"all on", [](config::Prefs& p) { p.push_enabled = true; }, NotificationKind::Review, true},
      {"master switch off", [](config::Prefs& p) { p.push_enabled = false; }, NotificationKind::Review, false},
      {"master off wins over every kind", [](config::Prefs&) {}, NotificationKind::Backlog, false},
      {"review off", [](config::Prefs& p) { p.push_enabled = true, p.notify_review = false; }, NotificationKind::Review, false},
      {"streak off", [](config::Prefs& p) { p.push_enabled = true, p.notify_streak = false; }, NotificationKind::Streak, false},
      {"insights off", [](config::Prefs& p) { p.push_enabled = true, p.notify_insights = false; }, NotificationKind::Insight,
       false},
      {"backlog off", [](config::Prefs& p) { p.push_enabled = true, p.notify_backlog = false; }, NotificationKind::Backlog,
       false},
      {"another kind off does not matter", [](config::Prefs& p) { p.push_enabled = true, p.notify_review = false; },
       NotificationKind::Streak, true},
      {"reflection with no cadence", [](config::Prefs& p) { p.push_enabled = true; }, NotificationKind::Reflection, false},
      {"reflection with only monthly", [](config::Prefs& p) { p.push_enabled = true, p.reflect_monthly = true; },
       NotificationKind::Reflection, true},
      {"reflection with only daily", [](config::Prefs& p) { p.push_enabled = true, p.reflect_daily = true; },
       NotificationKind::Reflection, true},
      {"quiet hours", [](config::Prefs& p) { p.push_enabled = true, p.quiet_hours_enabled = true; }, NotificationKind::Review,
       false},
      {"quiet hours elsewhere in the day",
       [](config::Prefs& p) {
         // At 23:00 the default window of 22 to 8 would be quiet; moving it to 1 to 2 leaves that
         // hour open.
         p.push_enabled = true, p.quiet_hours_enabled = true, p.quiet_hours_start = 1, p.quiet_hours_end = 2;
       },
       NotificationKind::Review, true},
  };
  ScopedTimeZone utc("UTC0");
  // The gate reads the hour in local time, so the zone is pinned to UTC for this to be hour 23 on
  // whatever machine runs the test.
  const config::ManualClock at_23h(23 * 3'600'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new shell for each case, so the count of toasts below starts at zero.
    WindowShell shell;
    config::Prefs p;
    c.setup(p);
    notifications::notify({shell.notifier, shell.windows, shell.events}, p, c.kind, "3 cards are due",
                          "A short review now keeps them.", "flashcards", at_23h);
    EXPECT_EQ(shell.notifier.shown().size(), c.shown ? 1u : 0u);
  }
}

TEST(NativeNotification, ToastFieldsAndAClickOpensTheRouteOnTheUiThread) {
  WindowShell shell;
  // The main window starts hidden and the tracker visible, so that the click has something to
  // change in both.
  shell.windows.add_window("main", false);
  shell.windows.add_window("tracker", true);
  const notifications::App app(shell.notifier, shell.windows, shell.events);
  notifications::show_native(app, "Your reflection is ready", "Open it to see the week.", "reflection");
  // Without a route there is nowhere to go, so the toast is not clickable and a click on it is
  // turned down below.
  notifications::show_native(app, "Highlight saved", "Saved to your notes.", std::nullopt);

  auto shown = shell.notifier.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].app_id, config::app_identifier());
  EXPECT_EQ(shown[0].title, "Your reflection is ready");
  EXPECT_EQ(shown[0].body, "Open it to see the week.");
  EXPECT_EQ(shown[0].duration, platform::notifications::ToastDuration::Short);
  EXPECT_TRUE(shown[0].clickable);
  EXPECT_FALSE(shown[1].clickable);
  EXPECT_FALSE(shell.notifier.click(1));

  // Capture starts after the toasts were shown, so the log holds what the click itself wrote.
  telemetry::ScopedCapture logs;
  ASSERT_TRUE(shell.notifier.click(0));
  auto clicked = logs.find("notification clicked");
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].level, telemetry::Level::Info);
  EXPECT_EQ(clicked[0].fields["tab"], "reflection");
  // The notification thread touches no window; the UI thread does the rest.
  EXPECT_TRUE(shell.windows.requests().empty());
  // The click has only queued one task. Running it here plays the part of the UI thread, and the
  // window requests appear only now, in this order: tracker hidden, main window shown, then
  // focused.
  EXPECT_EQ(shell.windows.run_ui_tasks(), 1u);
  EXPECT_EQ(shell.windows.requests(), (std::vector<std::string>{"hide:tracker", "show:main", "focus:main"}));
  auto navigated = shell.events.named("navigate");
  ASSERT_EQ(navigated.size(), 1u);
  // The payload is JSON text, hence the quotes inside the string.
  EXPECT_EQ(navigated[0].payload, "\"reflection\"");
}

TEST(NativeNotification, FailuresAreLoggedAndNeverReachTheSender) {
  struct Case {
    const char* what;
    void (*breakage)(WindowShell&);
    const char* warning;
  };
  // The cases break the chain at three later and later points: showing the toast, handing the
  // click to the UI thread, and focusing the window. The page is told to navigate only after the
  // focus has worked, so none of them may send that event.
  const Case cases[] = {
      {"toast not shown", [](WindowShell& s) { s.notifier.fail_with("service unavailable"); },
       "failed to show native notification"},
      {"UI thread unreachable", [](WindowShell& s) { s.windows.fail(Op::RunOnUiThread, "event loop gone"); },
       "could not reach the main thread to route a notification"},
      {"main window will not focus", [](WindowShell& s) { s.windows.fail(Op::Focus, "focus refused"); },
       "failed to open the app from a notification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShell shell;
    shell.windows.add_window("main", false);
    // Broken before the toast is sent, because the first case fails in the sending itself. In that
    // case there is nothing to click and no task to run, and the two calls below simply do
    // nothing.
    c.breakage(shell);
    telemetry::ScopedCapture logs;
    notifications::show_native({shell.notifier, shell.windows, shell.events}, "t", "b", "home");
    (void)shell.notifier.click(0);
    shell.windows.run_ui_tasks();
    auto warned = logs.find(c.warning);
    // Exactly one warning for each failure, with the cause in its error field, is the only trace
    // left: no call above returns it.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, telemetry::Level::Warn);
    EXPECT_TRUE(warned[0].fields.contains("error"));
    EXPECT_TRUE(shell.events.named("navigate").empty());
  }
}

TEST(NotificationCommands, PermissionIsTheServicesAnswerAndNeverAPrompt) {
  WindowShell shell;
  // Even the command named for a request only reports the current answer, which the count of zero
  // requests below confirms.
  for (const char* name : {"notifications_permission_status", "notifications_request_permission"}) {
    EXPECT_EQ(shell.ok(name), "\"granted\"") << name;
  }
  EXPECT_EQ(shell.notifier.permission_requests(), 0u);
  shell.notifier.set_permission(NotificationPermission::Denied);
  EXPECT_EQ(shell.ok("notifications_permission_status"), "\"denied\"");
}

TEST(NotificationCommands, TestNotificationBypassesTheGateAndOpensSettings) {
  // Sends the data directory to a temporary place, so it must exist before the preferences are
  // saved.
  test_support::TempDataHome home;
  config::Prefs p;
  p.push_enabled = false;
  p.notify_review = p.notify_streak = p.notify_insights = p.notify_backlog = false;
  p.quiet_hours_enabled = true;
  p.quiet_hours_start = 0;
  p.quiet_hours_end = 23;
  // With these preferences the gate would hold back the toast on several counts: the master switch
  // is off, the kinds are off, and quiet hours cover 0 to 22. A toast that still appears shows
  // that the command does not ask the gate.
  ASSERT_TRUE(config::Prefs::save(p));

  WindowShell shell;
  shell.windows.add_window("main", false);
  EXPECT_EQ(shell.ok("notify_test"), "null");
  EXPECT_EQ(shell.notifier.permission_requests(), 0u);  // already granted
  auto shown = shell.notifier.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Tessarine notifications are on");
  EXPECT_EQ(shown[0].body, "This is how your review reminders and learning nudges will appear. Tap to open Tessarine.");
  ASSERT_TRUE(shell.notifier.click(0));
  shell.windows.run_ui_tasks();
  EXPECT_EQ(shell.windows.visible("main"), true);
  ASSERT_EQ(shell.events.named("navigate").size(), 1u);
  EXPECT_EQ(shell.events.named("navigate")[0].payload, "\"settings\"");

  // Not granted yet: asked first, and a toast shown all the same when the service takes it.
  shell.notifier.set_permission(NotificationPermission::Prompt, NotificationPermission::Denied);
  EXPECT_EQ(shell.ok("notify_test"), "null");
  EXPECT_EQ(shell.notifier.permission_requests(), 1u);
  EXPECT_EQ(shell.notifier.shown().size(), 2u);
}

// The learner pressed "Send test notification": a toast that did not appear is the command's
// error, in a sentence (never a success the page would tell as "Sent"), and is logged as before.
TEST(NotificationCommands, TestNotificationThatWasNotShownIsAnError) {
  struct Case {
    const char* what;
    NotificationPermission after_asking;
    const char* sentence;
  };
  // The toast fails in both cases; the permission after asking picks the sentence. Denied is told
  // as no service running, while Granted names the service's refusal and adds its own error text.
  const Case cases[] = {
      {"no notification service on this desktop", NotificationPermission::Denied,
       "No notification service is running on this desktop, so the test notification could not be shown."},
      {"the service refused the toast", NotificationPermission::Granted,
       "The desktop's notification service did not show the test notification (org.freedesktop.Notifications: no reply)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShell shell;
    shell.notifier.set_permission(NotificationPermission::Prompt, c.after_asking);
    shell.notifier.fail_with("org.freedesktop.Notifications: no reply");
    telemetry::ScopedCapture logs;
    auto reply = shell.call("notify_test");
    ASSERT_FALSE(reply.ok);
    // The whole error is compared as JSON, so the kind and the order of the two fields are fixed
    // as well. The sentences hold no character that JSON would escape, which lets them be joined
    // in as they are.
    EXPECT_EQ(reply.error.dump(), std::string(R"({"kind":"Internal","message":")") + c.sentence + R"("})");
    EXPECT_TRUE(shell.notifier.shown().empty());
    EXPECT_EQ(logs.find("failed to show native notification").size(), 1u);
  }
}

}  // namespace
}  // namespace tess
