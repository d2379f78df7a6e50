/*
 * Converts the payload to JSON and passes try_emit's result straight back.
 */
#include "events/session_ended.hpp"

namespace tess::events {

Status emit_session_ended(events::EventBus& bus, const EndedPayload& payload) {
  return events::try_emit(bus, kSessionEndedEvent, json::to_json(payload));
}

}  // namespace tess::events
