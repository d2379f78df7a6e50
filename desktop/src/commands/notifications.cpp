#include "commands/notifications.hpp"

#include "config/build_info.hpp"
#include "notifications/notifications.hpp"
#include "telemetry/log.hpp"

namespace tess::commands {

Result<std::string> notification_permission(platform::notifications::Notifier& notifier) {
  return std::string(platform::notifications::permission_text(notifier.permission_state()));
}

Status notify_test(platform::notifications::Notifier& notifier, platform::windows::WindowManager& windows, events::EventBus& events) {
  using platform::notifications::NotificationPermission;
  auto permission = notifier.permission_state();
  if (permission != NotificationPermission::Granted) permission = notifier.request_permission();

  // The toast as `notifications::show_native` builds it, shown here so that the learner who
  // pressed the button hears whether it appeared.
  const notifications::App app(notifier, windows, events);
  platform::notifications::Toast toast;
  toast.app_id = std::string(config::app_identifier());
  toast.title = std::string(kTestNotificationTitle);
  toast.body = std::string(kTestNotificationBody);
  toast.duration = platform::notifications::ToastDuration::Short;
  toast.on_activated = [app] { notifications::on_activated(app, std::string(kTestNotificationRoute)); };
  auto shown = notifier.show(std::move(toast));
  if (shown) return {};
  telemetry::warn(notifications::kTarget, "failed to show native notification", {{"error", shown.error().fmt()}});
  if (permission == NotificationPermission::Denied) return fail(AppError::internal(std::string(kNoNotificationService)));
  return fail(AppError::internal("The desktop's notification service did not show the test notification (" + shown.error().text() + ")."));
}

}  // namespace tess::commands
