/*
 * Checks that emit_session_ended sends one JSON payload per call to both the recorder and the
 * listeners, and that a failed delivery comes back to the caller as an AppError.
 */
#include "events/session_ended.hpp"

#include <gtest/gtest.h>

#include "telemetry/log.hpp"

namespace tess::events {
namespace {

TEST(SessionEnded, PayloadInKeyOrderWithNullTitle) {
  events::RecordingEventBus bus;
  std::vector<std::string> heard;
  bus.listen("reading:session-ended", [&](const std::string& p) { heard.push_back(p); });
  ASSERT_TRUE(emit_session_ended(bus, {"s-1", "chrome.exe", std::nullopt, 42}));
  ASSERT_TRUE(emit_session_ended(bus, {"s-2", "Hard Copy Scan", "Book", 0}));
  const auto events = bus.named("reading:session-ended");
  ASSERT_EQ(events.size(), 2u);
  // A missing title is written as null, not left out, so the four keys are present either way.
  EXPECT_EQ(events[0].payload, R"({"session_id":"s-1","app":"chrome.exe","title":null,"pid":42})");
  EXPECT_EQ(heard.size(), 2u);

  // The tray's reading: app and pid required, the session id not needed.
  auto tray = json::read<EndedPayload>(R"({"app": "a", "pid": 3, "title": "t"})");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->title, "t");
  // This input lacks app and the next one lacks pid; each alone is enough to fail the read.
  EXPECT_FALSE(json::read<EndedPayload>(R"({"session_id": "s", "pid": 3})"));
  EXPECT_FALSE(json::read<EndedPayload>(R"({"session_id": "s", "app": "a"})"));
}

TEST(SessionEnded, FailureIsReturnedNotLogged) {
  events::RecordingEventBus bus;
  bus.fail_with("no shell");
  telemetry::ScopedCapture logs;
  auto st = emit_session_ended(bus, {"s", "a", std::nullopt, 1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), AppError::internal("no shell"));
  // The caller holds the error and decides what to do with it, so nothing may be logged here.
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
}  // namespace tess::events
