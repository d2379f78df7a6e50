#include "commands/notifications.hpp"

#include "notifications/notifications.hpp"

namespace tess::commands {

Result<std::string> notification_permission(platform::notifications::Notifier& notifier) {
  return std::string(platform::notifications::permission_text(notifier.permission_state()));
}

Status notify_test(platform::notifications::Notifier& notifier, platform::windows::WindowManager& windows, events::EventBus& events) {
  if (notifier.permission_state() != platform::notifications::NotificationPermission::Granted) (void)notifier.request_permission();
  notifications::show_native(notifications::App(notifier, windows, events), kTestNotificationTitle,
                             kTestNotificationBody, std::string(kTestNotificationRoute));
  return {};
}

}  // namespace tess::commands
