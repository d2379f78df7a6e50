/*
 * Checks event names, payloads and failure handling by emitting into a RecordingEventBus and
 * reading back what it kept. A ScopedCapture placed before the emit collects the log, because
 * emitting reports a refused name or a failed delivery there and not to its caller.
 */
#include "events/event_bus.hpp"

#include <gtest/gtest.h>

#include "telemetry/log.hpp"

namespace tess::events {
namespace {

TEST(Events, NameRule) {
  for (const char* ok : {"auth:changed", "note:capture_failed", "media:capture-state", "a/b", "x1"})
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  // One bad character refuses the whole name: a space, a dot, a non-ASCII letter or a trailing
  // newline. The empty name is refused too.
  for (const char* bad : {"", "auth changed", "auth.changed", "naïve", "a\n"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
}

TEST(Events, AuthChangedCarriesOnlySignedIn) {
  RecordingEventBus bus;
  emit_auth_changed(bus, false);
  auto ev = bus.named("auth:changed");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload, R"({"signed_in":false})");
  emit_session_expired(bus);
  ev = bus.named("auth:changed");
  // The bus keeps earlier events, so the expiry is the second entry, and only it has the
  // session_expired key.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].payload, R"({"signed_in":false,"session_expired":true})");
}

TEST(Events, RefusedNameOnlyLogsTheWarning) {
  telemetry::ScopedCapture logs;
  RecordingEventBus bus;
  emit(bus, "bad name", json::Json::object(), "failed to emit bad-name");
  EXPECT_TRUE(bus.events().empty());
  auto lines = logs.find("failed to emit bad-name");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, telemetry::Level::Warn);
  EXPECT_EQ(lines[0].target, "tessarine_lib::events");
  EXPECT_EQ(lines[0].fields["error"], std::string("internal error: ") + std::string(kInvalidNameText));
}

TEST(Events, DeliveryFailureIsLoggedNotRaised) {
  telemetry::ScopedCapture logs;
  RecordingEventBus bus;
  bus.fail_with("window closed");
  emit_auth_changed(bus, true);
  EXPECT_TRUE(logs.contains(telemetry::Level::Warn, "emit auth:changed failed"));
  // Clears the failure. The single event counted below is this second emit, so the failed one was
  // not recorded.
  bus.fail_with(std::nullopt);
  emit_auth_changed(bus, true);
  EXPECT_EQ(bus.events().size(), 1u);
  EXPECT_FALSE(logs.contains(telemetry::Level::Info, "emit auth:changed failed"));
}

TEST(Events, NoListenerIsNotAFailure) {
  telemetry::ScopedCapture logs;
  RecordingEventBus bus;
  emit(bus, "sync:progress", json::Json::object(), "emit sync:progress failed");
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
}  // namespace tess::events
