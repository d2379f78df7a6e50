#pragma once
// The managed state of the consent commands as the dispatcher hands it over (the policy, the
// capture state with its questions, the tray), and the engine's side of a question: asking about a
// window, reporting one tracked.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "capture/capture_shared.hpp"
#include "config/prefs.hpp"
#include "contract/command.hpp"
#include "platform/opener/opener.hpp"
#include "platform/windows/window_manager.hpp"
#include "support/commands.hpp"
#include "windows/tray_state.hpp"

namespace tess::test_support {

// The shell's managed state as the dispatcher hands it over.
struct ConsentShell {
  capture::accessibility::ConsentPolicy policy;
  capture::CaptureShared capture;
  windows::TrayState tray;
  platform::windows::RecordingWindowManager windows;
  platform::opener::RecordingOpener opener;
  contract::ManagedState state;
  int rebuilds = 0;

  ConsentShell() {
    state.manage(policy);
    state.manage(capture);
    state.manage(tray);
    state.manage<platform::windows::WindowManager>(windows);
    state.manage<platform::opener::Opener>(opener);
    tray.set_rebuild([this] { ++rebuilds; });
    policy.refresh(config::Prefs::load());
  }

  contract::Reply call(std::string_view name, const std::string& args = "null") {
    const auto& def = test_support::command_named(name);
    return def.invoke(def, state, json::Json::parse(args));
  }
  json::Json ok(std::string_view name, const std::string& args = "null") {
    contract::Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args << " -> " << r.error.dump();
    return r.ok ? json::Json::parse(r.ok_json) : json::Json();
  }
  // The reading engine asks the learner about `window` (or reports it tracked).
  void ask(const json::Json& window) { capture.consent_prompts().asked(info(window)); }
  void report_tracked(const json::Json& window) { capture.consent_prompts().tracking(info(window)); }
  static capture::accessibility::WindowInfo info(const json::Json& window) {
    return *json::from_json<capture::accessibility::WindowInfo>(window);
  }
};

}  // namespace tess::test_support
