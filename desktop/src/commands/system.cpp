#include "commands/system.hpp"

namespace tess::commands {

Status open_settings_commands(platform::opener::Opener& opener) { return opener.open_settings(kPrivacySettingsPage); }

}  // namespace tess::commands
