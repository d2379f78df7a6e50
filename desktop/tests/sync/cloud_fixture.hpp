#pragma once
// A store in a temporary folder, a fake backend on 127.0.0.1 holding the synced tables, a
// recording event bus, and the managed state of the account, cloud and sync commands, which
// tests call by name with a JSON payload as a page does.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cloud/api/client.hpp"
#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "events/event_bus.hpp"
#include "fakes/api_fixture.hpp"
#include "fakes/fake_sync.hpp"
#include "runtime/runtime.hpp"
#include "support/store_fixture.hpp"

namespace tess::test_support {

class CloudTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    state_.manage(db());
    state_.manage(api_);
    state_.manage<events::EventBus>(bus_);
    state_.manage(tasks_);
  }

  contract::Reply call(const std::string& name, const std::string& payload = "{}") {
    const auto& table = contract::command_table();
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.name == name; });
    EXPECT_NE(it, table.end()) << name;
    if (it == table.end()) return {};
    return it->invoke(*it, state_, json::Json::parse(payload));
  }
  json::Json ok(const std::string& name, const std::string& payload = "{}") {
    auto r = call(name, payload);
    EXPECT_TRUE(r.ok) << name << ": " << r.error.dump();
    return r.ok ? json::Json::parse(r.ok_json) : json::Json();
  }
  json::Json err(const std::string& name, const std::string& payload = "{}") {
    auto r = call(name, payload);
    EXPECT_FALSE(r.ok) << name << " answered " << r.ok_json;
    return r.error;
  }
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  ApiRig rig_;
  FakeSyncStore remote_{rig_.backend};
  cloud::api::ApiClient api_ = rig_.client();
  events::RecordingEventBus bus_;
  runtime::TaskSpawner tasks_;  // in place
  contract::ManagedState state_;
};

}  // namespace tess::test_support
