#pragma once
// Records that describe the focused window to the pages and back.

#include <cstdint>
#include <optional>
#include <string>

#include "capture/accessibility/policy.hpp"
#include "json/codec.hpp"

namespace tess::capture::accessibility {

// Identity of the focused window, regardless of whether text was readable.
struct WindowInfo {
  std::string app;
  std::optional<std::string> title;
  std::int32_t pid = 0;
  std::optional<std::string> source_uri;
  // Derived by capture::accessibility::consent_target; never authoritative (commands derive it again).
  std::optional<capture::accessibility::ConsentTarget> consent;
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

constexpr auto record_spec(const WindowInfo*) {
  return json::record<WindowInfo>(
             "WindowInfo", " Identity of the focused window, regardless of whether text was readable.",
             json::field("app", &WindowInfo::app), json::field("title", &WindowInfo::title),
             json::field("pid", &WindowInfo::pid),
             json::field("source_uri", &WindowInfo::source_uri,
                         " Resolved document identity: URL origin for browser tabs\n"
                         " (`https://example.org`), full `file://` URI for local documents, or\n"
                         " `None` for apps without a trackable source. Included in the\n"
                         " `reading:tracking-request` payload so the frontend can display what\n"
                         " specific page or document is requesting consent.")
                 .optional_key(),
             json::field("consent", &WindowInfo::consent,
                         " What a consent decision about this window is recorded against \u2014 one\n"
                         " video, one origin, or one app (see\n"
                         " [`crate::accessibility::policy::consent_target`]).\n"
                         "\n"
                         " Sent with the prompt so the overlay can ask about the right thing: \"track\n"
                         " this video?\" and \"track this site?\" are different questions, and only the\n"
                         " classifier knows which one this window is. Derived, never authoritative \u2014\n"
                         " every command re-derives it from `app`/`title`/`source_uri` rather than\n"
                         " trusting what came back from the webview.")
                 .optional_key())
      .accepting_sequence();
}

}  // namespace tess::capture::accessibility
