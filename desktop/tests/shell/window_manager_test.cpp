// The Qt window manager from other threads: each request is carried out on the UI thread and
// waited for, in order, so a query after a change sees it; an unknown label is an error; once the
// UI thread has stopped serving, requests fail at once instead of waiting for ever.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include <QApplication>
#include <QTimer>

#include "shell/ui_thread.hpp"
#include "shell/windows.hpp"

namespace tess::shell {
namespace {

QApplication* g_app = nullptr;

QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "tessarine_shell_tests";
  static char* argv[] = {name, nullptr};
  if (!g_app) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    g_app = new QApplication(argc, argv);
  }
  return *g_app;
}

// The application ends with the tests, as the program's does when its main returns: the web
// engine shuts its threads down with it. Left alive to the process's exit, those threads outlive
// the exit handlers and now and then corrupt the heap as the process ends.
class QtApplicationEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_app) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_app;
    g_app = nullptr;
  }
};
[[maybe_unused]] ::testing::Environment* const g_application_end =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

// Runs `work` on a thread of its own while the UI thread serves its event loop.
template <class F>
void from_worker(F work) {
  auto done = std::async(std::launch::async, std::move(work));
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  done.get();
}

app::WindowSpec overlay_spec() {
  app::WindowSpec spec;
  spec.label = "hud";
  spec.page = "hud.html";
  spec.width = 360;
  spec.height = 200;
  spec.visible = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.resizable = false;
  spec.focusable = true;
  spec.focus = false;
  return spec;
}

TEST(QtWindowManager, RequestsFromAnotherThreadRunOnTheUiThreadInOrder) {
  qt_app();
  ShellWindow window(overlay_spec());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
  QtWindowManager windows;
  windows.add(&window);

  from_worker([&] {
    EXPECT_FALSE(on_ui_thread_now());
    ASSERT_TRUE(windows.show("hud"));
    auto visible = windows.is_visible("hud");
    ASSERT_TRUE(visible);
    EXPECT_TRUE(*visible);
    ASSERT_TRUE(windows.set_size("hud", {300, 120}));
    auto inner = windows.inner_size("hud");
    ASSERT_TRUE(inner);
    auto scale = windows.scale_factor("hud");
    ASSERT_TRUE(scale);
    EXPECT_EQ(inner->width, static_cast<std::uint32_t>(300 * *scale));
    EXPECT_EQ(inner->height, static_cast<std::uint32_t>(120 * *scale));
    ASSERT_TRUE(windows.set_always_on_top("hud", false));
    ASSERT_TRUE(windows.hide("hud"));
    EXPECT_FALSE(*windows.is_visible("hud"));
    auto missing = windows.show("nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Internal);
    auto monitors = windows.list_monitors();
    ASSERT_TRUE(monitors);
    EXPECT_FALSE(monitors->empty());
  });
  // Changing a flag keeps the window's state; it was hidden and stays hidden.
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(window.isVisible());
}

TEST(QtWindowManager, TasksQueuedForTheUiThreadRunThere) {
  qt_app();
  QtWindowManager windows;
  std::promise<bool> ran;
  from_worker([&] {
    ASSERT_TRUE(windows.run_on_ui_thread([&] { ran.set_value(on_ui_thread_now()); }));
  });
  QCoreApplication::processEvents();
  auto result = ran.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST(QtWindowManager, AfterTheUiThreadStopsServingRequestsFailAtOnce) {
  qt_app();
  ShellWindow window(overlay_spec());
  QtWindowManager windows;
  windows.add(&window);
  g_ui_closed = true;
  // No event loop runs here: a request that waited for the UI thread would never return.
  auto outcome = std::async(std::launch::async, [&] { return windows.show("hud"); });
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);  // a limit for a hang only
  EXPECT_FALSE(outcome.get());
  EXPECT_FALSE(windows.run_on_ui_thread([] {}));
  g_ui_closed = false;
}

}  // namespace
}  // namespace tess::shell
