/*
 * Checks event names, renders payloads to JSON text and hands them to a bus. Emission runs from
 * emit through try_emit to the bus's deliver, and emit turns a failure into a warning. The
 * recording bus keeps events, listeners and a forced failure under one mutex.
 */
#include "events/event_bus.hpp"

#include "telemetry/log.hpp"

namespace tess::events {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // Plain ASCII ranges, independent of locale: a space, a dot or any byte of a non-ASCII letter
    // is refused.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Status try_emit(EventBus& bus, std::string_view name, const json::Json& payload) {
  // Checked before rendering, so the bus is not called with a refused name.
  if (!valid_event_name(name)) return fail(AppError::internal(std::string(kInvalidNameText)));
  return bus.deliver(name, json::dump(payload));
}

void emit(EventBus& bus, std::string_view name, const json::Json& payload, std::string_view warn_text,
          std::string_view target) {
  Status st = try_emit(bus, name, payload);
  if (!st) telemetry::warn(target, warn_text, {{"error", st.error().fmt()}});
}

void emit_auth_changed(EventBus& bus, bool signed_in) {
  json::Json payload = json::Json::object();
  payload["signed_in"] = signed_in;
  emit(bus, "auth:changed", payload, "emit auth:changed failed");
}

// Shares its event name with emit_auth_changed; listeners tell the two apart by the extra field.
void emit_session_expired(EventBus& bus) {
  json::Json payload = json::Json::object();
  payload["signed_in"] = false;
  payload["session_expired"] = true;
  emit(bus, "auth:changed", payload, "emit auth:changed failed");
}

Status RecordingEventBus::deliver(std::string_view name, const std::string& payload_json) {
  // Matching listeners are copied under the lock and called after it is released, so a listener
  // can call back into this bus without deadlocking on the mutex.
  std::vector<Listener> to_call;
  {
    std::lock_guard lock(mutex_);
    // Tested before recording: a forced failure stores no event and calls no listener.
    if (failure_) return fail(AppError::internal(*failure_));
    events_.push_back({std::string(name), payload_json});
    for (auto& [n, l] : listeners_)
      if (n == name) to_call.push_back(l);
  }
  for (auto& l : to_call) l(payload_json);
  return {};
}

void RecordingEventBus::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  // An empty optional makes deliveries succeed again.
  failure_ = std::move(error);
}

void RecordingEventBus::listen(std::string name, Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace_back(std::move(name), std::move(listener));
}

std::vector<RecordingEventBus::Event> RecordingEventBus::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordingEventBus::Event> RecordingEventBus::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

void RecordingEventBus::clear() {
  std::lock_guard lock(mutex_);
  // Listeners and a forced failure stay in place.
  events_.clear();
}

}  // namespace tess::events
