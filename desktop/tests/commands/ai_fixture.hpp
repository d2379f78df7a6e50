#pragma once
// The AI commands against a real local store and the fake backend on loopback: a signed-in
// client, a recording event bus, a task spawner that keeps what it is handed (so a test can see
// that a background sync was started without running one), and the commands' managed state.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/client.hpp"
#include "commands/insights_trigger.hpp"
#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "events/event_bus.hpp"
#include "fakes/api_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/commands.hpp"
#include "support/store_fixture.hpp"

namespace tess::test_support {

class AiCommandTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    rig_.sign_in();
    state_.manage(db());
    state_.manage(api_);
    state_.manage<events::EventBus>(bus_);
    state_.manage(spawner_);
    state_.manage(trigger_);
  }

  static const contract::CommandDef& find(std::string_view name) { return test_support::command_named(name); }
  contract::Reply call(std::string_view name, const std::string& args) {
    const auto& def = find(name);
    return def.invoke(def, state_, json::Json::parse(args));
  }
  // The result of a successful call, or null after a failed expectation.
  json::Json ok(std::string_view name, const std::string& args) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " -> " << r.error.dump();
    return r.ok ? json::Json::parse(r.ok_json) : json::Json();
  }
  // The error object of a failed call, as compact JSON text.
  std::string error(std::string_view name, const std::string& args) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " -> " << r.ok_json;
    return r.error.dump();
  }

  // The bodies that reached the backend on one route, as sent.
  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : rig_.backend.requests_to("POST", path)) out.push_back(r.body);
    return out;
  }
  std::int64_t queued_rows() { return scalar("SELECT COUNT(*) FROM ai_request_queue"); }
  void sign_out() { ASSERT_TRUE(rig_.tokens->clear().has_value()); }

  ApiRig rig_;
  cloud::api::ApiClient api_ = rig_.client();
  events::RecordingEventBus bus_;
  std::vector<runtime::Task> spawned_;
  runtime::TaskSpawner spawner_{[this](runtime::Task t) { spawned_.push_back(std::move(t)); }};
  commands::InsightsTrigger trigger_{clock_};
  contract::ManagedState state_;
};

}  // namespace tess::test_support
