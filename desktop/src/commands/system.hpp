#pragma once
// The settings commands: open the operating system's privacy settings page.

#include <string_view>

#include "error/app_error.hpp"
#include "platform/opener/opener.hpp"

namespace tess::commands {

inline constexpr std::string_view kPrivacySettingsPage = "ms-settings:privacy";

// Shared body of system_open_settings, system_open_screen_recording_settings and
// media_open_audio_permission; answers once the opener has started. `Internal` with the start
// error's text when it cannot be started.
Status open_settings_commands(platform::opener::Opener& opener);

}  // namespace tess::commands
