#pragma once
// The desktop notification service: shows a toast and reports whether toasts may be shown.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace tess::platform::notifications {

enum class NotificationPermission { Granted, Denied, Prompt };

// "granted", "denied" or "prompt".
std::string_view permission_text(NotificationPermission permission);

enum class ToastDuration { Short, Long };

struct Toast {
  std::string app_id;  // the application identifier the desktop files the toast under
  std::string title;   // the title line
  std::string body;    // the one text line
  ToastDuration duration = ToastDuration::Short;
  // Runs when the learner clicks the toast, on a thread of the notification service (never the
  // UI thread); empty: a click does nothing.
  std::function<void()> on_activated;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual NotificationPermission permission_state() = 0;
  // Asks the learner where the platform needs that; the state afterwards.
  virtual NotificationPermission request_permission() = 0;
  // `Internal` with the service's text when the toast cannot be shown.
  virtual Status show(Toast toast) = 0;
};

// A scripted notification service that keeps every toast it was asked to show; fails on demand.
class RecordingNotifier final : public Notifier {
 public:
  struct Shown {
    std::string app_id;
    std::string title;
    std::string body;
    ToastDuration duration;
    bool clickable;  // an activation handler is attached
  };

  // The state reported before and after a request (granted and granted by default).
  void set_permission(NotificationPermission before, std::optional<NotificationPermission> after = std::nullopt);
  void fail_with(std::optional<std::string> error);  // later toasts fail with Internal(error)

  std::vector<Shown> shown() const;  // the toasts shown, failed ones left out
  std::size_t permission_requests() const;
  // Clicks toast `index` (in the order shown), running its handler on a thread of its own as
  // the service would, and waits for it; false when there is no such toast or it has no handler.
  bool click(std::size_t index);

  NotificationPermission permission_state() override;
  NotificationPermission request_permission() override;
  Status show(Toast toast) override;

 private:
  mutable std::mutex mutex_;
  NotificationPermission state_ = NotificationPermission::Granted;
  std::optional<NotificationPermission> after_request_;
  std::size_t requests_ = 0;
  std::optional<std::string> failure_;
  std::vector<Toast> toasts_;
};

}  // namespace tess::platform::notifications
