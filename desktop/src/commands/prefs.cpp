#include "commands/prefs.hpp"

namespace tess::commands {

Result<config::Prefs> prefs_get() { return config::Prefs::load(); }

Status prefs_set(capture::accessibility::ConsentPolicy* policy, platform::windows::WindowManager* windows, config::Prefs prefs) {
  if (auto ok = prefs.check_text_sizes(); !ok) return ok;
  auto saved = config::Prefs::update(
      [&](config::Prefs& stored) -> Status {
        prefs.overlay_x = stored.overlay_x;
        prefs.overlay_y = stored.overlay_y;
        prefs.overlay_compact = stored.overlay_compact;
        stored = prefs;
        return {};
      },
      [&](const config::Prefs& written) {
        if (policy != nullptr) policy->refresh(written);
      });
  if (!saved) return fail(saved.error());
  if (!prefs.tracking_overlay && windows != nullptr && windows->has_window(platform::windows::kTrackerWindow)) {
    (void)windows->hide(platform::windows::kTrackerWindow);  // a card that will not hide is no reason to fail
  }
  return {};
}

}  // namespace tess::commands
