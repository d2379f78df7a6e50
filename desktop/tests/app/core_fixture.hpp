#pragma once
// A headless start of the application core on a temporary data folder, with scripted windows,
// notifications and credentials, virtual time and a backend address nothing listens on.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/core.hpp"
#include "config/clock.hpp"
#include "config/temp_data_home.hpp"
#include "events/event_bus.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/notifications/notifier.hpp"
#include "platform/opener/opener.hpp"
#include "platform/windows/window_manager.hpp"
#include "runtime/runtime.hpp"
#include "telemetry/log.hpp"

namespace tess::test_support {

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture() {
    windows_.add_window("main", true);
    for (const char* label : {"hud", "tracker", "region", "region-frame", "assess"}) windows_.add_window(label, false);
    credentials_ = std::make_shared<platform::credentials::MemoryCredentialStore>();
  }
  ~CoreFixture() override {
    // core_ is null when the test never kept a core or has reset it. A test that already called
    // shutdown itself can still end here, since a second call does nothing more.
    if (core_) core_->shutdown();
  }

  app::StartOptions options() {
    app::StartOptions o;
    o.backend_url_override = "http://127.0.0.1:9";
    o.timer = &timer_;
    o.clock = &clock_;
    o.platform.opener = &opener_;
    o.platform.credentials = credentials_;
    return o;
  }
  app::ShellServices services() {
    app::ShellServices s;
    s.bus = &shell_bus_;
    s.windows = &windows_;
    s.notifier = &notifier_;
    s.quit = [this] { ++quits_; };
    s.tray_changed = [this] { ++tray_changes_; };
    s.show_tray = [this](const app::TrayModel& first) -> Status {
      // Judged at the moment of the call: if the start line is not in the log yet, the tray came
      // first and the value is 1.
      tray_shown_at_start_ = logs_.contains(telemetry::Level::Info, "tessarine desktop started") ? 0 : 1;
      first_tray_ = first;
      // The model is recorded above even when the tray is made to fail.
      return tray_error_ ? Status(fail(*tray_error_)) : Status{};
    };
    s.tray_in_notification_area = [this] { return tray_in_area_; };
    s.register_shortcut = [this](std::string_view acc) -> Status {
      // Refuses just the accelerator the test names, so the other one still registers.
      if (acc == held_accelerator_) return fail(AppError::internal("already grabbed by another client"));
      return {};
    };
    return s;
  }
  // Leaves core_ unset, for tests that expect a failure; a core that does start belongs to the
  // caller.
  app::StartResult start_core() { return app::Core::start(options(), services()); }
  app::Core& started() {
    auto c = start_core();
    // Throws because a fatal gtest assertion needs a function returning void, and this one returns
    // a reference.
    if (!c) throw std::runtime_error("start failed: " + c.error().fmt());
    core_ = std::move(*c);
    return *core_;
  }
  // Needs a core kept in core_, as started() does; the pointer is not checked.
  events::EventBus& core_bus() { return *core_->state().get<events::EventBus>(); }

  TempDataHome home_;
  telemetry::ScopedCapture logs_;
  runtime::ManualTimer timer_;
  config::ManualClock clock_{1'765'800'000'000};
  platform::windows::RecordingWindowManager windows_;
  platform::notifications::RecordingNotifier notifier_;
  platform::opener::RecordingOpener opener_;
  events::RecordingEventBus shell_bus_;
  std::shared_ptr<platform::credentials::MemoryCredentialStore> credentials_;
  std::string held_accelerator_;
  // The shell's tray: shown before "tessarine desktop started" (1), after it (0), never (-1).
  int tray_shown_at_start_ = -1;
  std::optional<app::TrayModel> first_tray_;
  std::optional<AppError> tray_error_;
  bool tray_in_area_ = true;
  int quits_ = 0;
  int tray_changes_ = 0;
  // Declared last so that it is destroyed first, while the timer, clock and buses it was given
  // pointers to still exist.
  std::unique_ptr<app::Core> core_;
};

}  // namespace tess::test_support
