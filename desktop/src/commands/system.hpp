#pragma once
// The settings commands: open the desktop's own settings page for what reading needs.

#include "error/app_error.hpp"
#include "platform/opener/opener.hpp"

namespace tess::commands {

// system_open_settings: the accessibility settings, where the desktop's accessibility (which
// reading other windows needs) is switched on.
Status open_accessibility_settings(platform::opener::Opener& opener);
// system_open_screen_recording_settings: the screen recording permission, where the desktop has one.
Status open_screen_recording_settings(platform::opener::Opener& opener);
// media_open_audio_permission: the sound settings, where a player's sound is heard along.
Status open_sound_settings(platform::opener::Opener& opener);

// Each answers once the settings program has started, or `Internal` with a sentence that says
// this desktop has no such page, or with the start error's text.

}  // namespace tess::commands
