#include "commands/notifications.hpp"

#include "notifications/notifications.hpp"

namespace tess::commands {

Result<std::string> notification_permission(platform::Notifier& notifier) {
  return std::string(platform::permission_text(notifier.permission_state()));
}

Status notify_test(platform::Notifier& notifier, platform::WindowManager& windows, events::EventBus& events) {
  if (notifier.permission_state() != platform::NotificationPermission::Granted) (void)notifier.request_permission();
  notifications::show_native(notifications::App(notifier, windows, events), kTestNotificationTitle,
                             kTestNotificationBody, std::string(kTestNotificationRoute));
  return {};
}

}  // namespace tess::commands
