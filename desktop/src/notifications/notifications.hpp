#pragma once
// Desktop notifications: the gate every nudge passes (the master switch, the switch of the
// nudge's kind, quiet hours), the toast itself, and the route a click on it opens.
//
// Nothing here reaches the caller: a toast that cannot be shown is logged, and the sender never
// learns whether one appeared.

#include <optional>
#include <string>
#include <string_view>

#include "config/prefs.hpp"
#include "events/event_bus.hpp"
#include "platform/notifications/notifier.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::notifications {

inline constexpr std::string_view kTarget = "tessarine_lib::notifications";

enum class NotificationKind { Review, Streak, Insight, Reflection, Backlog };

// The services a toast reaches: the notification service that shows it, and the windows and
// event bus its click routes through. They live as long as the application; a copy refers to
// the same ones.
struct App {
  platform::notifications::Notifier* notifier = nullptr;
  platform::windows::WindowManager* windows = nullptr;
  events::EventBus* events = nullptr;

  App(platform::notifications::Notifier& n, platform::windows::WindowManager& w, events::EventBus& e) : notifier(&n), windows(&w), events(&e) {}
};

// Whether the learner's switch for the kind is on (a reflection passes when any cadence is on).
bool kind_enabled(const config::Prefs& prefs, NotificationKind kind);

// The gate on the preferences the caller passes (the file is not read here): nothing when
// `push_enabled` is off, the kind is switched off or quiet hours are in force; else the toast.
void notify(const App& app, const config::Prefs& prefs, NotificationKind kind, std::string_view title, std::string_view body,
            std::string_view route);
// The same, with the clock that decides the quiet hours.
void notify(const App& app, const config::Prefs& prefs, NotificationKind kind, std::string_view title, std::string_view body,
            std::string_view route, const config::Clock& clock);

// Shows a toast without the gate, from any thread. With a route, a click opens the main window
// on it. A failure is logged at WARN "failed to show native notification".
void show_native(const App& app, std::string_view title, std::string_view body, std::optional<std::string> route);

// A click on a toast with a route (a thread of the notification service): hands the routing to
// the UI thread.
void on_activated(const App& app, const std::string& route);

// On the UI thread: opens the main window on the route.
void route_click(const App& app, const std::string& route);

}  // namespace tess::notifications
