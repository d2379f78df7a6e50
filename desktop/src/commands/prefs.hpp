#pragma once
// prefs_get and prefs_set: the Settings page reads and replaces the whole preferences record.

#include "capture/accessibility/policy.hpp"
#include "config/prefs.hpp"
#include "platform/windows/window_manager.hpp"

namespace tess::commands {

// The stored record, or the defaults when the file is missing or does not load. Writes nothing.
Result<config::Prefs> prefs_get();

// Replaces the stored record, except the tracking card's own keys (overlay_x, overlay_y,
// overlay_compact), which keep their stored values. Then refreshes the consent policy (when
// there is one) and hides the tracking card when `tracking_overlay` is off.
Status prefs_set(capture::accessibility::ConsentPolicy* policy, platform::windows::WindowManager* windows, config::Prefs prefs);

}  // namespace tess::commands
