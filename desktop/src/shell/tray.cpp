/*
 * Paints the icon in code and renders a model of items into a native menu. The constructor applies
 * the first model; rebuild fetches a newer one through the handlers and goes through the same
 * apply, which makes a whole new menu instead of editing the old one. Clicks go back through the
 * handlers, which may be unset.
 */
#include "shell/tray.hpp"

#include <QPainter>
#include <QPixmap>

#include "telemetry/log.hpp"

namespace tess::shell {

namespace {
constexpr std::string_view kTarget = "tessarine_lib::shell";
}

QIcon app_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x2f, 0x6f, 0x9f));
  p.setPen(Qt::NoPen);
  // The square spans 1 to 31 and the tiles 7 to 15 and 17 to 25, leaving a margin of 6 and a gap
  // of 2.
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
  p.setBrush(QColor(0xf4, 0xf1, 0xe8));
  // Four tiles: a tessera mosaic.
  p.drawRect(QRectF(7, 7, 8, 8));
  p.drawRect(QRectF(17, 7, 8, 8));
  p.drawRect(QRectF(7, 17, 8, 8));
  p.setBrush(QColor(0xe0, 0xa4, 0x3a));
  p.drawRect(QRectF(17, 17, 8, 8));
  return QIcon(pixmap);
}

Tray::Tray(Handlers handlers, const app::TrayModel& first) : handlers_(std::move(handlers)) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    telemetry::warn(kTarget, "no system tray on this desktop; closing the main window quits");
  }
  icon_ = std::make_unique<QSystemTrayIcon>(app_icon());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a left click counts.
    if (reason == QSystemTrayIcon::Trigger && handlers_.clicked) handlers_.clicked();
  });
  apply(first);
  icon_->show();
}

bool Tray::in_notification_area() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Tray::add_items(QMenu& menu, const std::vector<app::TrayItem>& items) {
  for (const auto& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    // An item with children becomes a submenu, so its own id is not reported; only leaves call
    // chosen.
    if (!item.children.empty()) {
      QMenu* sub = menu.addMenu(QString::fromStdString(item.label));
      sub->setEnabled(item.enabled);
      add_items(*sub, item.children);
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.label));
    action->setEnabled(item.enabled);
    action->setCheckable(item.checkable);
    action->setChecked(item.checked);
    // The id is captured by value because the model may be gone by the time of the click.
    connect(action, &QAction::triggered, this, [this, id = item.id] {
      if (handlers_.chosen) handlers_.chosen(id);
    });
  }
}

void Tray::rebuild() {
  if (handlers_.model) apply(handlers_.model());
}

void Tray::apply(const app::TrayModel& model) {
  auto menu = std::make_unique<QMenu>();
  add_items(*menu, model.items);
  // The icon does not own its menu, so menu_ keeps it alive. The new menu is attached before the
  // assignment destroys the old one, so the icon is not left pointing at a deleted menu.
  icon_->setContextMenu(menu.get());
  menu_ = std::move(menu);
  icon_->setToolTip(QString::fromStdString(model.tooltip));
}

}  // namespace tess::shell
