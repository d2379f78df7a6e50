/*
 * Plays the notification service from memory: set_permission and fail_with script the answers,
 * show stores toasts, and shown and click work from that store. One mutex guards all of this
 * state.
 */
#include "platform/notifications/notifier.hpp"

#include <thread>

namespace tess::platform::notifications {

std::string_view permission_text(NotificationPermission permission) {
  switch (permission) {
    case NotificationPermission::Granted:
      return "granted";
    case NotificationPermission::Denied:
      return "denied";
    case NotificationPermission::Prompt:
      return "prompt";
  }
  return "prompt";
}

void RecordingNotifier::set_permission(NotificationPermission before, std::optional<NotificationPermission> after) {
  std::lock_guard lock(mutex_);
  state_ = before;
  after_request_ = after;
}

void RecordingNotifier::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<RecordingNotifier::Shown> RecordingNotifier::shown() const {
  std::lock_guard lock(mutex_);
  std::vector<Shown> out;
  for (const auto& t : toasts_) out.push_back({t.app_id, t.title, t.body, t.duration, bool(t.on_activated)});
  return out;
}

std::size_t RecordingNotifier::permission_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RecordingNotifier::click(std::size_t index) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (index >= toasts_.size() || !toasts_[index].on_activated) return false;
    // The handler is copied because a concurrent show may reallocate toasts_, and it runs unlocked
    // so that it can call back into the notifier.
    handler = toasts_[index].on_activated;
  }
  std::thread(handler).join();
  return true;
}

NotificationPermission RecordingNotifier::permission_state() {
  std::lock_guard lock(mutex_);
  return state_;
}

NotificationPermission RecordingNotifier::request_permission() {
  std::lock_guard lock(mutex_);
  ++requests_;
  // After set_permission(Prompt, Granted) the state reads Prompt until the first request, then
  // Granted. With no scripted outcome the request is still counted, but the state stays as it was.
  if (after_request_) state_ = *after_request_;
  return state_;
}

Status RecordingNotifier::show(Toast toast) {
  std::lock_guard lock(mutex_);
  // A failed toast is not stored, so it takes up no index for click. The failure lasts until
  // fail_with is given an empty optional.
  if (failure_) return fail(AppError::internal(*failure_));
  toasts_.push_back(std::move(toast));
  return {};
}

}  // namespace tess::platform::notifications
