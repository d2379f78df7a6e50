#pragma once
// Whether the desktop session has its accessibility service switched on: the state applications
// read at start-up to decide whether they expose their accessibility tree (text, structure,
// addresses), and what Tessarine needs to read other windows. On a Linux desktop it is the
// accessibility bus's switch (the properties "IsEnabled" and "ScreenReaderEnabled" of
// "org.a11y.Status"); a scripted stand-in serves the tests.

#include <expected>
#include <mutex>
#include <string>
#include <utility>

namespace tess::platform::accessibility {

enum class AccessibilityState {
  Unsupported,  // the session has no accessibility service to ask
  Off,          // the service is there, switched off
  On,
};

class AccessibilityStatus {
 public:
  virtual ~AccessibilityStatus() = default;
  virtual AccessibilityState state() = 0;
  // Switches accessibility on for the session, the way a screen reader does; the state
  // afterwards, or the platform's description of the failure.
  virtual std::expected<AccessibilityState, std::string> switch_on() = 0;
};

class ScriptedAccessibilityStatus final : public AccessibilityStatus {
 public:
  explicit ScriptedAccessibilityStatus(AccessibilityState state = AccessibilityState::On) : state_(state) {}
  AccessibilityState state() override;
  std::expected<AccessibilityState, std::string> switch_on() override;
  void set_state(AccessibilityState state);
  // The next switch_on fails with this text.
  void fail_switch(std::string error);
  int switches() const;

 private:
  mutable std::mutex mutex_;
  AccessibilityState state_;
  std::string failure_;
  int switches_ = 0;
};

}  // namespace tess::platform::accessibility
