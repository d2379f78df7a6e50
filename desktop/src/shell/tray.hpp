#pragma once
// The tray icon: renders the core's tray model (menu and tooltip) and reports clicks back.

#include <functional>
#include <memory>
#include <string>

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "app/core.hpp"

namespace tess::shell {

class Tray final : public QObject {
  Q_OBJECT
 public:
  struct Handlers {
    std::function<app::TrayModel()> model;               // the menu and tooltip as they are now
    std::function<void()> clicked;                       // a left click on the icon
    std::function<void(const std::string& id)> chosen;   // a menu item
  };
  // Shows the icon with this first menu. On a desktop without a notification area the icon waits
  // for one (Qt puts it there when a tray appears) and a WARN says so.
  Tray(Handlers handlers, const app::TrayModel& first);
  // Whether a notification area shows the icon now.
  bool in_notification_area() const;
  // On the UI thread: re-reads the model and replaces the menu and the tooltip.
  void rebuild();

 private:
  void apply(const app::TrayModel& model);
  void add_items(QMenu& menu, const std::vector<app::TrayItem>& items);
  Handlers handlers_;
  std::unique_ptr<QSystemTrayIcon> icon_;  // always made; a notification area shows it once there is one
  std::unique_ptr<QMenu> menu_;
};

// The 32 x 32 icon of the windows and the tray.
QIcon app_icon();

}  // namespace tess::shell
