#pragma once
// The tray icon: renders the core's tray model (menu and tooltip) and reports clicks back.

#include <memory>

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace tess::app {
class Core;
struct TrayItem;
}

namespace tess::shell {

class Tray final : public QObject {
  Q_OBJECT
 public:
  // Without a system tray on this desktop there is no icon: a WARN, and the application runs on.
  explicit Tray(app::Core& core);
  bool shown() const { return icon_ != nullptr; }
  // On the UI thread: re-reads the model and replaces the menu and the tooltip.
  void rebuild();

 private:
  void add_items(QMenu& menu, const std::vector<app::TrayItem>& items);
  app::Core& core_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
};

// The 32 x 32 icon of the windows and the tray.
QIcon app_icon();

}  // namespace tess::shell
