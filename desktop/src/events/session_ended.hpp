#pragma once
// "reading:session-ended": a reading, media or scan session was closed in the store. The shell
// forwards it to the assessment prompt and offers "Assess" in the tray.

#include <cstdint>
#include <optional>
#include <string>

#include "events/event_bus.hpp"
#include "json/codec.hpp"

namespace tess::events {

inline constexpr std::string_view kSessionEndedEvent = "reading:session-ended";

struct EndedPayload {
  std::string session_id;
  std::string app;
  std::optional<std::string> title;  // written as null when absent
  std::int32_t pid = 0;              // 0 for media sessions
  friend bool operator==(const EndedPayload&, const EndedPayload&) = default;
};

// The tray reads the payload with `app` and `pid` required; it does not need the session id.
constexpr auto record_spec(const EndedPayload*) {
  return json::record<EndedPayload>("EndedPayload", "",
                                    json::field("session_id", &EndedPayload::session_id).defaulted(),
                                    json::field("app", &EndedPayload::app), json::field("title", &EndedPayload::title),
                                    json::field("pid", &EndedPayload::pid));
}

// Emits the event to the pages and the in-process listeners. Does not log: the caller logs a
// failure in its own words ("failed to emit session-ended", ...) and carries on.
Status emit_session_ended(events::EventBus& bus, const EndedPayload& payload);

}  // namespace tess::events
