#pragma once
// Desktop notifications over the freedesktop notification service (org.freedesktop.Notifications
// on the session bus). A click on a notification ("default" action) runs its handler on the
// notifier's own thread, never the UI thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QObject>
#include <QThread>

#include "platform/notifications/notifier.hpp"

namespace tess::shell {

class NotificationSignals;

class DbusNotifier final : public platform::notifications::Notifier {
 public:
  explicit DbusNotifier(std::string app_name);
  ~DbusNotifier() override;

  // Granted while a notification server runs on the session bus (or can be started by it),
  // denied when there is none: nothing to ask the learner on this desktop.
  platform::notifications::NotificationPermission permission_state() override;
  platform::notifications::NotificationPermission request_permission() override;
  Status show(platform::notifications::Toast toast) override;

  // From the signal receiver's thread.
  void activated(unsigned id, const QString& action);
  void closed(unsigned id);

 private:
  std::string app_name_;
  QThread thread_;
  NotificationSignals* receiver_ = nullptr;  // lives on thread_
  std::mutex mutex_;
  std::map<unsigned, std::function<void()>> handlers_;
};

class NotificationSignals final : public QObject {
  Q_OBJECT
 public:
  explicit NotificationSignals(DbusNotifier& owner) : owner_(owner) {}
 public Q_SLOTS:
  void onActionInvoked(uint id, const QString& action) { owner_.activated(id, action); }
  void onNotificationClosed(uint id, uint) { owner_.closed(id); }

 private:
  DbusNotifier& owner_;
};

}  // namespace tess::shell
