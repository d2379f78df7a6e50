/*
 * Builds web view windows from their configuration and carries out requests on them by label. A
 * request to act on a window passes through with_window, which looks the label up and runs the
 * action as one task on the UI thread, so callers get a plain result or a "window not found"
 * error. Sizes given in physical pixels are divided by the window's device pixel ratio on the way
 * in, and sizes read back are multiplied by it. For see-through windows, the compositing state,
 * the region the page reported and a still picture of the screen together decide what is shown, so
 * a change to one of them has to refresh the mask or the picture.
 */
#include "shell/windows.hpp"

#include <cmath>

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWebEnginePage>
#include <QWindow>

#include "shell/ui_thread.hpp"
#include "shell/x11.hpp"

namespace tess::shell {

namespace {

AppError no_window(std::string_view label) {
  return AppError::internal("window not found: " + std::string(label));
}

// Qt gives a screen's size in device-independent pixels, so it is scaled up here: 1280 by 800 at a
// ratio of 1.5 becomes 1920 by 1200. Rounding matters for fractional ratios, where a cast would
// cut off the last pixel.
platform::windows::Monitor monitor_of(const QScreen& screen) {
  const double dpr = screen.devicePixelRatio();
  const QRect g = screen.geometry();
  return platform::windows::Monitor{static_cast<std::int32_t>(std::lround(g.x() * dpr)),
                           static_cast<std::int32_t>(std::lround(g.y() * dpr)),
                           static_cast<std::uint32_t>(std::lround(g.width() * dpr)),
                           static_cast<std::uint32_t>(std::lround(g.height() * dpr)), dpr};
}

// A widget has no window handle until its native window is created, so a window that was never
// shown falls back to the ratio of its screen. The result is used as a divisor, and 1.0 keeps it
// usable when there is no screen either.
double ratio_of(const QWidget& w) {
  if (auto* handle = w.windowHandle()) return handle->devicePixelRatio();
  if (auto* screen = w.screen()) return screen->devicePixelRatio();
  return 1.0;
}

}  // namespace

ShellWindow::ShellWindow(const app::WindowSpec& spec) : spec_(spec) {
  setWindowTitle(QString::fromStdString(spec.title));
  Qt::WindowFlags flags = Qt::Window;
  if (!spec.decorations) flags |= Qt::FramelessWindowHint;
  if (spec.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  // A tool window is one that window managers leave out of the taskbar.
  if (spec.skip_taskbar) flags |= Qt::Tool;
  if (!spec.focusable) flags |= Qt::WindowDoesNotAcceptFocus;
  if (spec.click_through) flags |= Qt::WindowTransparentForInput;
  setWindowFlags(flags);
  // Both settings are needed: the attribute gives the window an alpha channel, and the page would
  // still paint its own opaque background over it.
  if (spec.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    page()->setBackgroundColor(Qt::transparent);
  }
  // A window that may not take the focus must not ask for it when shown either, whatever the focus
  // setting says.
  if (!spec.focus || !spec.focusable) setAttribute(Qt::WA_ShowWithoutActivating);
  const QSize size(static_cast<int>(std::lround(spec.width)), static_cast<int>(std::lround(spec.height)));
  if (spec.resizable) {
    resize(size);
    // When only one of the two limits is given, the other falls back to a value that does not
    // restrict: 0 here, QWIDGETSIZE_MAX for the maximum below.
    if (spec.min_width || spec.min_height) {
      setMinimumSize(static_cast<int>(std::lround(spec.min_width.value_or(0))),
                     static_cast<int>(std::lround(spec.min_height.value_or(0))));
    }
    if (spec.max_width || spec.max_height) {
      setMaximumSize(static_cast<int>(std::lround(spec.max_width.value_or(QWIDGETSIZE_MAX))),
                     static_cast<int>(std::lround(spec.max_height.value_or(QWIDGETSIZE_MAX))));
    }
  } else {
    setFixedSize(size);
  }
  // A position needs both coordinates; with only one of them the window is placed as if none were
  // given.
  if (spec.x && spec.y) move(static_cast<int>(std::lround(*spec.x)), static_cast<int>(std::lround(*spec.y)));
}

void ShellWindow::set_flag(Qt::WindowType flag, bool on) {
  // Applying a flag hides the window, so a call that changes nothing returns early and causes no
  // flicker.
  if (windowFlags().testFlag(flag) == on) return;
  // Visibility has to be read before the flag is set, because afterwards the window is hidden in
  // either case.
  const bool was_visible = isVisible();
  setWindowFlag(flag, on);  // Qt hides the window to apply it
  if (was_visible) show_without_focus();
}

void ShellWindow::show_without_focus() {
  // The region picker, without a compositing manager: the screen it covers, still.
  QScreen* s = screen();
  // The picture has to be taken before show(), or the window itself would be in it. It is taken
  // only when the window covers its whole screen and the page has reported no region; once drawn_
  // is set, the mask does the work instead.
  if (!isVisible() && spec_.transparent && !compositing_ && !drawn_ && s != nullptr &&
      geometry().contains(s->geometry())) {
    beneath_ = s->grabWindow(0);
  }
  // The attribute is borrowed for this one show() and then put back, so a window configured to
  // take the focus still does so on a later plain show().
  const bool keep = testAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  show();
  raise();
  setAttribute(Qt::WA_ShowWithoutActivating, keep);
}

void ShellWindow::set_drawn_region(QRegion region) {
  drawn_ = std::move(region);
  cut_to_drawn_region();
}

// The new state is stored before the signal goes out, so a slot that reads compositing() sees it.
// The mask is worked out again even when the state did not change, which is harmless because it
// depends only on the current fields.
void ShellWindow::set_compositing(bool on) {
  const bool changed = compositing_ != on;
  compositing_ = on;
  if (changed) Q_EMIT compositingChanged(on);
  // With blending available the live desktop shows through, so the still picture is dropped and a
  // repaint requested to remove it from the window.
  if (on && !beneath_.isNull()) {
    beneath_ = QPixmap();
    update();
  }
  cut_to_drawn_region();
}

void ShellWindow::hideEvent(QHideEvent* event) {
  beneath_ = QPixmap();  // what was on the screen is kept no longer than it is shown
  QWebEngineView::hideEvent(event);
}

void ShellWindow::paintEvent(QPaintEvent* event) {
  if (beneath_.isNull()) {
    QWebEngineView::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // The picture is stretched to the widget's rectangle, so it fills the window whatever its own
  // pixel size is.
  painter.drawPixmap(rect(), beneath_);
}

// Three cases without a compositing manager: no region reported yet leaves the window whole, an
// empty region shows nothing of it, and any other region becomes its shape. Opaque windows are
// never cut.
void ShellWindow::cut_to_drawn_region() {
  if (!spec_.transparent) return;
  if (compositing_ || !drawn_) {
    clearMask();
    return;
  }
  // An empty mask means none at all: a pixel outside the window leaves nothing of it shown.
  setMask(drawn_->isEmpty() ? QRegion(-2, -2, 1, 1) : *drawn_);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  // No window of the application is destroyed while it runs: closing only hides.
  event->ignore();
  // With a callback set, the window stays as it is until the callback acts; hiding is only the
  // default.
  if (on_close_requested) {
    on_close_requested();
  } else {
    hide();
  }
}

void ShellWindow::changeEvent(QEvent* event) {
  // Qt sends the same event for gaining and losing the focus, so the direction is read from
  // isActiveWindow().
  if (event->type() == QEvent::ActivationChange && on_activation_changed) on_activation_changed(isActiveWindow());
  QWebEngineView::changeEvent(event);
}

// A second window with the same label replaces the first in the map. The pointers are not owned,
// so a window must stay alive as long as it can be looked up here.
void QtWindowManager::add(ShellWindow* window) { windows_[window->label()] = window; }

ShellWindow* QtWindowManager::find_window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

template <class F>
auto QtWindowManager::with_window(std::string_view label, F&& f) -> std::invoke_result_t<F&, ShellWindow&> {
  // Lookup and action share one task, so no other UI work can come between finding the window and
  // using it. Capturing by reference is possible because run_on_ui returns only once the result is
  // there.
  return run_on_ui([&]() -> std::invoke_result_t<F&, ShellWindow&> {
    ShellWindow* w = find_window(label);
    if (w == nullptr) return std::unexpected(no_window(label));
    return f(*w);
  });
}

bool QtWindowManager::has_window(std::string_view label) { return find_window(label) != nullptr; }

Status QtWindowManager::show(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Status {
    w.show_without_focus();
    return {};
  });
}

Status QtWindowManager::hide(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Status {
    w.hide();
    return {};
  });
}

Status QtWindowManager::focus(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Status {
    // A minimized window counts as shown, so it is restored first; activation comes last because
    // it only works on a visible window.
    if (w.isMinimized()) w.showNormal();
    w.show();
    w.raise();
    w.activateWindow();
    return {};
  });
}

Result<bool> QtWindowManager::is_visible(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Result<bool> { return w.isVisible(); });
}

Status QtWindowManager::set_always_on_top(std::string_view label, bool on) {
  return with_window(label, [on](ShellWindow& w) -> Status {
    w.set_flag(Qt::WindowStaysOnTopHint, on);
    return {};
  });
}

Status QtWindowManager::set_visible_on_all_workspaces(std::string_view label, bool on) {
  return with_window(label, [on](ShellWindow& w) -> Status {
    // winId() creates the native window if there is none yet, so the setting can also be made
    // before the window is first shown.
    return x11::set_on_all_desktops(static_cast<std::uint32_t>(w.winId()), on);
  });
}

Status QtWindowManager::set_size(std::string_view label, platform::windows::LogicalSize size) {
  return with_window(label, [size](ShellWindow& w) -> Status {
    const QSize s(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    // A window of fixed size has equal minimum and maximum sizes, and resize() would be clamped to
    // them; setFixedSize moves both limits along with the size.
    if (w.spec().resizable) {
      w.resize(s);
    } else {
      w.setFixedSize(s);
    }
    return {};
  });
}

Status QtWindowManager::set_position(std::string_view label, platform::windows::PhysicalPosition position) {
  return with_window(label, [position](ShellWindow& w) -> Status {
    const double dpr = ratio_of(w);
    w.move(static_cast<int>(std::lround(position.x / dpr)), static_cast<int>(std::lround(position.y / dpr)));
    return {};
  });
}

Result<platform::windows::PhysicalPosition> QtWindowManager::outer_position(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Result<platform::windows::PhysicalPosition> {
    const double dpr = ratio_of(w);
    // The frame's corner is used, decorations included, which is also the corner that move()
    // places in set_position.
    const QPoint p = w.frameGeometry().topLeft();
    return platform::windows::PhysicalPosition{static_cast<std::int32_t>(std::lround(p.x() * dpr)),
                                      static_cast<std::int32_t>(std::lround(p.y() * dpr))};
  });
}

Result<platform::windows::PhysicalSize> QtWindowManager::outer_size(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Result<platform::windows::PhysicalSize> {
    const double dpr = ratio_of(w);
    const QSize s = w.frameGeometry().size();
    return platform::windows::PhysicalSize{static_cast<std::uint32_t>(std::lround(s.width() * dpr)),
                                  static_cast<std::uint32_t>(std::lround(s.height() * dpr))};
  });
}

Result<platform::windows::PhysicalSize> QtWindowManager::inner_size(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Result<platform::windows::PhysicalSize> {
    const double dpr = ratio_of(w);
    // Unlike outer_size, this leaves out the frame the window manager draws around the window.
    const QSize s = w.size();
    return platform::windows::PhysicalSize{static_cast<std::uint32_t>(std::lround(s.width() * dpr)),
                                  static_cast<std::uint32_t>(std::lround(s.height() * dpr))};
  });
}

Result<double> QtWindowManager::scale_factor(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Result<double> { return ratio_of(w); });
}

Result<std::optional<platform::windows::Monitor>> QtWindowManager::current_monitor(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Result<std::optional<platform::windows::Monitor>> {
    QScreen* screen = w.screen();
    // No screen is a success with an empty value; an error is kept for an unknown label.
    if (screen == nullptr) return std::optional<platform::windows::Monitor>{};
    return std::optional<platform::windows::Monitor>(monitor_of(*screen));
  });
}

Result<platform::windows::PointerPosition> QtWindowManager::cursor_position() {
  return run_on_ui([]() -> Result<platform::windows::PointerPosition> {
    const QPoint p = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(p);
    // The pointer can be at a point that no screen covers; its position is then returned unscaled.
    const double dpr = screen ? screen->devicePixelRatio() : 1.0;
    return platform::windows::PointerPosition{p.x() * dpr, p.y() * dpr};
  });
}

Result<std::optional<platform::windows::Monitor>> QtWindowManager::monitor_from_point(double x, double y) {
  return run_on_ui([x, y]() -> Result<std::optional<platform::windows::Monitor>> {
    for (QScreen* screen : QGuiApplication::screens()) {
      const auto m = monitor_of(*screen);
      // Right and bottom edges are exclusive, so a point on the border of two adjacent monitors
      // matches one of them. The sizes are converted to double because a negative x added to an
      // unsigned width would wrap: -1920 plus 1280 has to give -640.
      if (x >= m.x && y >= m.y && x < m.x + static_cast<double>(m.width) && y < m.y + static_cast<double>(m.height)) {
        return std::optional<platform::windows::Monitor>(m);
      }
    }
    return std::optional<platform::windows::Monitor>{};
  });
}

Result<std::optional<platform::windows::Monitor>> QtWindowManager::primary_monitor() {
  return run_on_ui([]() -> Result<std::optional<platform::windows::Monitor>> {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::optional<platform::windows::Monitor>{};
    return std::optional<platform::windows::Monitor>(monitor_of(*screen));
  });
}

Result<std::optional<platform::ScreenEdges>> QtWindowManager::focused_window() {
  return run_on_ui([this]() -> Result<std::optional<platform::ScreenEdges>> {
    const auto active = x11::active_window();
    if (!active) return std::optional<platform::ScreenEdges>{};
    for (const auto& [label, w] : windows_) {
      // An active window of this application is reported as none. internalWinId() is used because,
      // unlike winId(), it does not create a native window for one never shown.
      if (w->internalWinId() == active->window) return std::optional<platform::ScreenEdges>{};
    }
    // The far edges are position plus size, so x 100 and width 800 give 900; widening to 64 bits
    // first keeps the sum from overflowing.
    return std::optional<platform::ScreenEdges>(platform::ScreenEdges{
        active->x, active->y, std::int64_t{active->x} + active->width, std::int64_t{active->y} + active->height});
  });
}

// The task is always queued, even when the caller is already on the UI thread, so success means it
// was accepted, not that it has run. Errors inside the task do not come back to the caller.
Status QtWindowManager::run_on_ui_thread(std::function<void()> task) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || g_ui_closed.load()) return std::unexpected(AppError::internal("the window system is closing"));
  if (!QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection)) {
    return std::unexpected(AppError::internal("could not queue the task on the UI thread"));
  }
  return {};
}

Status QtWindowManager::set_physical_size(std::string_view label, platform::windows::PhysicalSize size) {
  return with_window(label, [size](ShellWindow& w) -> Status {
    const double dpr = ratio_of(w);
    // At a ratio of 1.5, 900 physical pixels become 600. A size that does not divide evenly can
    // read back slightly different: 1000 becomes 667, which inner_size reports as 1001.
    const QSize s(static_cast<int>(std::lround(size.width / dpr)), static_cast<int>(std::lround(size.height / dpr)));
    if (w.spec().resizable) {
      w.resize(s);
    } else {
      w.setFixedSize(s);
    }
    return {};
  });
}

Status QtWindowManager::pass_clicks_through(std::string_view label) {
  return with_window(label, [](ShellWindow& w) -> Status {
    // Going through set_flag leaves a window that already ignores input untouched, and shows a
    // visible one again without giving it the focus.
    w.set_flag(Qt::WindowTransparentForInput, true);
    return {};
  });
}

Result<std::vector<platform::windows::Monitor>> QtWindowManager::list_monitors() {
  return run_on_ui([]() -> Result<std::vector<platform::windows::Monitor>> {
    std::vector<platform::windows::Monitor> out;
    for (QScreen* screen : QGuiApplication::screens()) out.push_back(monitor_of(*screen));
    return out;
  });
}

}  // namespace tess::shell
