/*
 * Shows native notifications and opens a route in the main window when one is clicked. A call to
 * notify is dropped unless the push switch, the switch for its kind and the quiet hours all let it
 * through; show_native applies none of these checks itself. A click goes through on_activated,
 * which queues route_click on the UI thread. Failures to show, queue or navigate are logged as
 * warnings, and the caller is not told.
 */
#include "notifications/notifications.hpp"

#include "platform/windows/navigation.hpp"
#include "config/build_info.hpp"
#include "config/clock.hpp"
#include "telemetry/log.hpp"

namespace tess::notifications {

bool kind_enabled(const config::Prefs& prefs, NotificationKind kind) {
  switch (kind) {
    case NotificationKind::Review:
      return prefs.notify_review;
    case NotificationKind::Streak:
      return prefs.notify_streak;
    case NotificationKind::Insight:
      return prefs.notify_insights;
    case NotificationKind::Reflection:
      // Any one of the three switches is enough, as the kind does not say which period is meant.
      return prefs.reflect_daily || prefs.reflect_weekly || prefs.reflect_monthly;
    case NotificationKind::Backlog:
      return prefs.notify_backlog;
  }
  // Reached only by a value outside the cases above, which counts as disabled.
  return false;
}

void notify(const App& app, const config::Prefs& prefs, NotificationKind kind, std::string_view title, std::string_view body,
            std::string_view route, const config::Clock& clock) {
  if (!prefs.push_enabled) return;
  if (!kind_enabled(prefs, kind)) return;
  if (prefs.in_quiet_hours(clock)) return;
  show_native(app, title, body, std::string(route));
}

void notify(const App& app, const config::Prefs& prefs, NotificationKind kind, std::string_view title, std::string_view body,
            std::string_view route) {
  notify(app, prefs, kind, title, body, route, config::system_clock());
}

void show_native(const App& app, std::string_view title, std::string_view body, std::optional<std::string> route) {
  platform::notifications::Toast toast;
  toast.app_id = std::string(config::app_identifier());
  toast.title = std::string(title);
  toast.body = std::string(body);
  toast.duration = platform::notifications::ToastDuration::Short;
  // The handler outlives this call, so it holds its own copies of app and route. Without a route
  // no handler is set.
  if (route) toast.on_activated = [app, route = std::move(*route)] { on_activated(app, route); };
  if (auto shown = app.notifier->show(std::move(toast)); !shown) {
    telemetry::warn(kTarget, "failed to show native notification", {{"error", shown.error().fmt()}});
  }
}

void on_activated(const App& app, const std::string& route) {
  telemetry::info(kTarget, "notification clicked", {{"tab", route}});
  // Captured by value again, since the queued task may run after the handler has returned.
  auto queued = app.windows->run_on_ui_thread([app, route] { route_click(app, route); });
  if (!queued) {
    telemetry::warn(kTarget, "could not reach the main thread to route a notification", {{"error", queued.error().fmt()}});
  }
}

void route_click(const App& app, const std::string& route) {
  if (auto opened = platform::windows::navigate_main(*app.windows, *app.events, route); !opened) {
    telemetry::warn(kTarget, "failed to open the app from a notification", {{"error", opened.error().fmt()}});
  }
}

}  // namespace tess::notifications
