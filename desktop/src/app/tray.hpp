#pragma once
// The tray icon's menu and tooltip as data, built from the shared TrayState: the two quick
// decisions (track or block the window whose consent is unknown; assess the session that just
// ended), then opening the main window, the settings and quitting.

#include <optional>
#include <string>
#include <string_view>

#include "capture/accessibility/types.hpp"
#include "app/core.hpp"

namespace tess::app {

// Item ids of the menu.
inline constexpr std::string_view kTrayPendingAllow = "pending_allow";
inline constexpr std::string_view kTrayPendingBlock = "pending_block";
inline constexpr std::string_view kTrayAssessPrevious = "assess_previous";
inline constexpr std::string_view kTrayAssessDismiss = "assess_dismiss";
inline constexpr std::string_view kTrayOpen = "open";
inline constexpr std::string_view kTraySettings = "settings";
inline constexpr std::string_view kTrayQuit = "quit";

struct TraySnapshot {
  std::optional<capture::accessibility::WindowInfo> pending;
  std::optional<capture::accessibility::WindowInfo> ended;
};

// What the menu calls the pending window, and the suffix for a single video.
std::string pending_label(const capture::accessibility::WindowInfo& window);
std::string pending_suffix(const capture::accessibility::WindowInfo& window);
// " — " and the first 48 characters of the trimmed title; empty without a title.
std::string ended_suffix(const capture::accessibility::WindowInfo& session);

TrayModel build_tray_model(const TraySnapshot& snapshot);
std::string tray_tooltip(const TraySnapshot& snapshot);

// The tray's reading of a "reading:session-ended" payload: `app` required, `title` and `pid`
// optional (pid 0 when absent); other keys are ignored. Err with the parser's text.
Result<capture::accessibility::WindowInfo> parse_ended_payload(std::string_view payload);
// A "reading:tracking-request" payload: a WindowInfo (`app` and `pid` required).
Result<capture::accessibility::WindowInfo> parse_tracking_request(std::string_view payload);

}  // namespace tess::app
