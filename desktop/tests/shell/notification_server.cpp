// A notification server for the desktop smoke test: owns org.freedesktop.Notifications on the
// session bus, prints one line per notification ("notify <id> <summary>") and, for one offering
// the "default" action, clicks it a moment later (ActionInvoked).

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class Server final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // The parameter types make up the D-Bus signature clients call, so the unnamed ones must stay
  // although they are ignored. The id to replace is among them: every call gets a new id, counted
  // from 1.
  Q_SCRIPTABLE uint Notify(const QString& app_name, uint, const QString&, const QString& summary, const QString& body,
                           const QStringList& actions, const QVariantMap&, int) {
    const uint id = ++last_;
    // The line holds more than the summary, for example "notify 1 app | Title | Text".
    std::printf("notify %u %s | %s | %s\n", id, qPrintable(app_name), qPrintable(summary), qPrintable(body));
    std::fflush(stdout);
    if (actions.contains(QStringLiteral("default"))) {
      // The delay lets the reply carrying the id go out first, so the client can match the signal
      // to its notification.
      QTimer::singleShot(300, this, [this, id] {
        Q_EMIT ActionInvoked(id, QStringLiteral("default"));
        Q_EMIT NotificationClosed(id, 2);
      });
    }
    return id;
  }
  Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
  Q_SCRIPTABLE void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }
  // The return value is the first output on the bus; the non-const references follow it in order.
  Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
    vendor = QStringLiteral("tessarine-tests");
    version = QStringLiteral("1");
    spec = QStringLiteral("1.2");
    return QStringLiteral("test-notifyd");
  }

 Q_SIGNALS:
  Q_SCRIPTABLE void ActionInvoked(uint id, const QString& action_key);
  Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

 private:
  uint last_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::sessionBus();
  Server server;
  // The object is registered before the name is taken, so whoever sees the name appear finds the
  // object there.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableInvokables |
                              QDBusConnection::ExportScriptableSignals) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notifyd: cannot own org.freedesktop.Notifications\n");
    return 1;
  }
  // Printed only once the name is owned, and flushed because stdout to a pipe is buffered.
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "notification_server.moc"
