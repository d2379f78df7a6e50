#pragma once
// Named events with JSON payloads, delivered by the shell to every listening page and to the
// native listeners. A failed emission is only logged at WARN; it never fails its caller.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "json/codec.hpp"

namespace tess::events {

inline constexpr std::string_view kTarget = "tessarine_lib::events";

// Letters, digits and "-", "/", ":", "_" only; the shell refuses any other name.
bool valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidNameText =
    "only alphanumeric, '-', '/', ':', '_' permitted for event names";

// Where the shell plugs in its delivery. `deliver` gets a checked name and compact JSON text.
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual Status deliver(std::string_view name, const std::string& payload_json) = 0;
};

// Checks the name, renders the payload and hands it to the bus; returns the failure without
// logging it, for emitters whose callers log in their own words.
Status try_emit(EventBus& bus, std::string_view name, const json::Json& payload);

// Checks the name, renders the payload and hands it to the bus; a failure logs
// `warn_text` at WARN (field `error` = the failure's display text) under `target`.
void emit(EventBus& bus, std::string_view name, const json::Json& payload, std::string_view warn_text,
          std::string_view target = kTarget);

template <class T>
void emit_record(EventBus& bus, std::string_view name, const T& payload, std::string_view warn_text,
                 std::string_view target = kTarget) {
  emit(bus, name, json::to_json(payload), warn_text, target);
}

// "auth:changed" with {"signed_in": ...}; no e-mail or name travels with it.
void emit_auth_changed(EventBus& bus, bool signed_in);
// "auth:changed" with {"signed_in": false, "session_expired": true}: the backend refused to renew
// the session and the application signed out by itself, so the pages tell the learner.
void emit_session_expired(EventBus& bus);

// A bus that keeps what it was given, with failures on demand; also lets native listeners subscribe.
class RecordingEventBus final : public EventBus {
 public:
  struct Event {
    std::string name;
    std::string payload;  // compact JSON text
    json::Json json() const { return *json::parse(payload); }
  };
  using Listener = std::function<void(const std::string& payload)>;

  Status deliver(std::string_view name, const std::string& payload_json) override;

  void fail_with(std::optional<std::string> error);  // next deliveries fail with Internal(error)
  void listen(std::string name, Listener listener);
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::pair<std::string, Listener>> listeners_;
  std::optional<std::string> failure_;
};

}  // namespace tess::events
