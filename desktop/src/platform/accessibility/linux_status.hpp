#pragma once
// The session's accessibility switch on a Linux desktop: the accessibility bus launcher
// ("org.a11y.Bus" on the session bus) and its "org.a11y.Status" properties. "IsEnabled" is the
// desktop's "assistive technologies" switch, "ScreenReaderEnabled" the one a screen reader sets
// when it starts; applications expose their accessibility tree when either is on. Each question
// opens a private session-bus connection of its own (no other part of the process shares it),
// with a time-out on every call.

#include <chrono>
#include <memory>

#include "platform/accessibility/accessibility_status.hpp"

namespace tess::platform::accessibility {

std::shared_ptr<AccessibilityStatus> session_accessibility_status(
    std::chrono::milliseconds call_timeout = std::chrono::milliseconds(2000));

}  // namespace tess::platform::accessibility
