/*
 * Shows a notification with one blocking Notify call and remembers its click handler under the id
 * the server returns. Server signals reach a receiver object on a separate thread, which passes
 * them to activated and closed; these take the handler out of the map again. The map is shared
 * between the caller of show and that thread, so mutex_ guards every access.
 */
#include "shell/dbus_notifier.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace tess::shell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5000;

}  // namespace

DbusNotifier::DbusNotifier(std::string app_name) : app_name_(std::move(app_name)) {
  thread_.setObjectName(QStringLiteral("notifications"));
  receiver_ = new NotificationSignals(*this);
  // The receiver has no parent, which moveToThread requires; it is freed by the deleteLater tied
  // to the thread's end.
  receiver_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, receiver_, &QObject::deleteLater);
  thread_.start();
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // Only signals from the owner of the service name are delivered.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_,
                SLOT(onNotificationClosed(uint, uint)));
  }
}

DbusNotifier::~DbusNotifier() {
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_,
                   SLOT(onActionInvoked(uint, QString)));
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_,
                   SLOT(onNotificationClosed(uint, uint)));
  }
  // The receiver refers back to this object, so its thread must have ended before the mutex and
  // the map are destroyed.
  thread_.quit();
  thread_.wait();
}

platform::notifications::NotificationPermission DbusNotifier::permission_state() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return platform::notifications::NotificationPermission::Denied;
  if (auto* names = bus.interface()) {
    // A server running now is enough; otherwise one the bus can start on demand counts too. A
    // failed query reads as not registered.
    if (names->isServiceRegistered(kService).value()) return platform::notifications::NotificationPermission::Granted;
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    if (activatable.isValid() && activatable.value().contains(kService)) return platform::notifications::NotificationPermission::Granted;
  }
  return platform::notifications::NotificationPermission::Denied;
}

platform::notifications::NotificationPermission DbusNotifier::request_permission() { return permission_state(); }

Status DbusNotifier::show(platform::notifications::Toast toast) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::unexpected(AppError::internal("no D-Bus session bus"));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QStringList actions;
  // Actions are pairs of key and label; the key "default" is the one activated checks for. Without
  // a handler no action is offered.
  if (toast.on_activated) actions << QStringLiteral("default") << QStringLiteral("Open");
  QVariantMap hints;
  if (!toast.app_id.empty()) hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(toast.app_id));
  const int timeout_ms = toast.duration == platform::notifications::ToastDuration::Short ? 7000 : 25000;
  call << QString::fromStdString(app_name_) << uint(0) << QString() << QString::fromStdString(toast.title)
       << QString::fromStdString(toast.body) << actions << hints << timeout_ms;
  // Hold the lock across the call so a click that arrives at once finds its handler.
  std::lock_guard lock(mutex_);
  // While this waits, up to kCallTimeoutMs, activated and closed wait for the lock as well.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::unexpected(AppError::internal("notification service: " + reply.errorMessage().toStdString()));
  }
  const unsigned id = reply.arguments().constFirst().toUInt();
  // Stored only after a valid reply, so a failed call leaves no entry; the entry stays until the
  // click or the close.
  if (toast.on_activated) handlers_[id] = std::move(toast.on_activated);
  return {};
}

void DbusNotifier::activated(unsigned id, const QString& action) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(id);
    if (it == handlers_.end() || action != QStringLiteral("default")) return;
    // Moved out and erased under the lock but run after it is released, so a handler may call show
    // without deadlock, and a second click on the same id finds nothing.
    handler = std::move(it->second);
    handlers_.erase(it);
  }
  handler();
}

void DbusNotifier::closed(unsigned id) {
  std::lock_guard lock(mutex_);
  // Does nothing when a click already took the handler or none was stored.
  handlers_.erase(id);
}

}  // namespace tess::shell
