#pragma once
// The shell's window, event and notification services as recording stand-ins, registered as
// managed state, with commands driven through JSON payloads as the pages send them.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/command.hpp"
#include "events/event_bus.hpp"
#include "platform/notifications/notifier.hpp"
#include "platform/windows/window_manager.hpp"
#include "support/commands.hpp"

namespace tess::test_support {

struct WindowShell {
  platform::windows::RecordingWindowManager windows;
  events::RecordingEventBus events;
  platform::notifications::RecordingNotifier notifier;
  contract::ManagedState state;

  WindowShell() {
    state.manage<platform::windows::WindowManager>(windows);
    state.manage<events::EventBus>(events);
    state.manage<platform::notifications::Notifier>(notifier);
  }

  static const contract::CommandDef& find(std::string_view name) { return test_support::command_named(name); }

  contract::Reply call(std::string_view name, const std::string& args = "null") {
    const auto& def = find(name);
    return def.invoke(def, state, json::Json::parse(args));
  }
  // Expects success; the reply's JSON text.
  std::string ok(std::string_view name, const std::string& args = "null") {
    contract::Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args << " -> " << r.error.dump();
    return r.ok_json;
  }
};

}  // namespace tess::test_support
