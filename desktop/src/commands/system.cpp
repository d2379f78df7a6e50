/*
 * Each command names one SettingsPage and hands it to the opener, whose Status goes back
 * unchanged, so a failed start reaches the caller.
 */
#include "commands/system.hpp"

namespace tess::commands {

using platform::opener::SettingsPage;

Status open_accessibility_settings(platform::opener::Opener& opener) {
  return opener.open_settings(SettingsPage::Accessibility);
}

Status open_screen_recording_settings(platform::opener::Opener& opener) {
  return opener.open_settings(SettingsPage::ScreenRecording);
}

Status open_sound_settings(platform::opener::Opener& opener) { return opener.open_settings(SettingsPage::Sound); }

}  // namespace tess::commands
