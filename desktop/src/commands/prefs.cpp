#include "commands/prefs.hpp"

namespace tess::commands {

Result<Prefs> prefs_get() { return Prefs::load(); }

Status prefs_set(policy::ConsentPolicy* policy, platform::WindowManager* windows, Prefs prefs) {
  if (auto ok = prefs.check_text_sizes(); !ok) return ok;
  auto saved = Prefs::update(
      [&](Prefs& stored) -> Status {
        prefs.overlay_x = stored.overlay_x;
        prefs.overlay_y = stored.overlay_y;
        prefs.overlay_compact = stored.overlay_compact;
        stored = prefs;
        return {};
      },
      [&](const Prefs& written) {
        if (policy != nullptr) policy->refresh(written);
      });
  if (!saved) return fail(saved.error());
  if (!prefs.tracking_overlay && windows != nullptr && windows->has_window(platform::kTrackerWindow)) {
    (void)windows->hide(platform::kTrackerWindow);  // a card that will not hide is no reason to fail
  }
  return {};
}

}  // namespace tess::commands
