#pragma once
// The application's windows on Qt (one web view each, flags from the window configuration) and
// the window manager the core reaches them through.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QPixmap>
#include <QRegion>
#include <QWebEngineView>

#include "app/window_config.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::shell {

class ShellWindow final : public QWebEngineView {
  Q_OBJECT
 public:
  explicit ShellWindow(const app::WindowSpec& spec);
  const app::WindowSpec& spec() const { return spec_; }
  const std::string& label() const { return spec_.label; }
  // Applies the flags again (after a change that needs the window re-created by Qt), keeping it
  // shown when it was.
  void set_flag(Qt::WindowType flag, bool on);
  void show_without_focus();

  // Where the page draws (as it reports it) and whether a compositing manager blends the window
  // over the desktop. Without one, the X server shows a see-through window's transparent pixels
  // as black: the window is then cut to where its page draws (the X Shape extension), and shows
  // nothing while the page draws nothing. A see-through window over a whole display whose page
  // never says where it draws (the region picker) is shown over a still picture of the display,
  // taken as it is shown. With a compositing manager the window is whole and shows the live
  // desktop.
  void set_drawn_region(QRegion region);
  void set_compositing(bool on);
  bool compositing() const { return compositing_; }

  std::function<void()> on_close_requested;        // main window: the core decides (it hides)
  std::function<void(bool)> on_activation_changed;  // gained / lost the focus

 Q_SIGNALS:
  void compositingChanged(bool on);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void cut_to_drawn_region();
  app::WindowSpec spec_;
  std::optional<QRegion> drawn_;
  bool compositing_ = true;
  QPixmap beneath_;  // the screen beneath the window as it was shown; null: none
};

// Every request runs on the UI thread; from another thread it waits for it there.
class QtWindowManager final : public platform::windows::WindowManager {
 public:
  void add(ShellWindow* window);  // not owned
  ShellWindow* find_window(std::string_view label) const;

  bool has_window(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  Status set_always_on_top(std::string_view label, bool on) override;
  Status set_visible_on_all_workspaces(std::string_view label, bool on) override;
  Status set_size(std::string_view label, platform::windows::LogicalSize size) override;
  Status set_position(std::string_view label, platform::windows::PhysicalPosition position) override;
  Result<platform::windows::PhysicalPosition> outer_position(std::string_view label) override;
  Result<platform::windows::PhysicalSize> outer_size(std::string_view label) override;
  Result<platform::windows::PhysicalSize> inner_size(std::string_view label) override;
  Result<double> scale_factor(std::string_view label) override;
  Result<std::optional<platform::windows::Monitor>> current_monitor(std::string_view label) override;
  Result<platform::windows::PointerPosition> cursor_position() override;
  Result<std::optional<platform::windows::Monitor>> monitor_from_point(double x, double y) override;
  Result<std::optional<platform::windows::Monitor>> primary_monitor() override;
  Result<std::optional<platform::ScreenEdges>> focused_window() override;
  Status run_on_ui_thread(std::function<void()> task) override;
  Status set_physical_size(std::string_view label, platform::windows::PhysicalSize size) override;
  Status pass_clicks_through(std::string_view label) override;
  Result<std::vector<platform::windows::Monitor>> list_monitors() override;

 private:
  template <class F>
  auto with_window(std::string_view label, F&& f) -> std::invoke_result_t<F&, ShellWindow&>;
  std::map<std::string, ShellWindow*, std::less<>> windows_;
};

}  // namespace tess::shell
