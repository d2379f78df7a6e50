#pragma once
// Running work on the Qt UI thread from any thread, and waiting for it.

#include <atomic>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "error/app_error.hpp"

namespace tess::shell {

// Set once the UI thread no longer runs its event loop for good (the windows are going away):
// later requests from other threads fail instead of waiting for ever.
inline std::atomic<bool> g_ui_closed{false};

inline bool on_ui_thread_now() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Runs `f` on the UI thread and returns its result (Status or Result<T>); directly when called
// there.
template <class F, class R = std::invoke_result_t<F&>>
R run_on_ui(F&& f) {
  auto* app = QCoreApplication::instance();
  if (on_ui_thread_now()) return f();
  auto closed = []() -> R { return std::unexpected(AppError::internal("the window system is closing")); };
  if (app == nullptr || g_ui_closed.load()) return closed();
  std::optional<R> out;
  QMetaObject::invokeMethod(app, [&] { out.emplace(f()); }, Qt::BlockingQueuedConnection);
  if (!out) return closed();
  return std::move(*out);
}

}  // namespace tess::shell
