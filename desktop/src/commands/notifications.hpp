#pragma once
// The notification commands of the Settings page: the permission state, the permission request
// and the test notification.

#include <string>

#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "platform/notifications/notifier.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::commands {

inline constexpr std::string_view kTestNotificationTitle = "Tessarine notifications are on";
inline constexpr std::string_view kTestNotificationBody =
    "This is how your review reminders and learning nudges will appear. Tap to open Tessarine.";
inline constexpr std::string_view kTestNotificationRoute = "settings";
// The reply of `notify_test` when no notification service answers on this desktop.
inline constexpr std::string_view kNoNotificationService =
    "No notification service is running on this desktop, so the test notification could not be shown.";

// Shared body of notifications_permission_status and notifications_request_permission: the
// service's permission state as text ("granted", "denied" or "prompt"). The desktop service of
// this platform needs no permission, so neither asks the learner.
Result<std::string> notification_permission(platform::notifications::Notifier& notifier);

// Asks for permission when it is not granted, then shows the test toast without the gate; a
// click opens the Settings tab. A toast the service did not show is the command's error, in a
// sentence for the learner who pressed the button: no service on this desktop (the permission
// stays denied), or the service's own refusal.
Status notify_test(platform::notifications::Notifier& notifier, platform::windows::WindowManager& windows, events::EventBus& events);

}  // namespace tess::commands
