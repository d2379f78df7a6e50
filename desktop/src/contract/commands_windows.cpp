/*
 * Appends the commands for the HUD, the assess overlay, the main window and OS notifications to
 * the shared command table. As with the system commands, entries only describe handlers, which
 * `dispatch_command` calls later by name. All are `Mode::Sync`, so a slow handler delays the
 * thread that dispatches it.
 */
#include <string>
#include <vector>

#include "commands/main_window.hpp"
#include "commands/notifications.hpp"
#include "windows/overlays.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// The names added here share one namespace with those already in `t`; a duplicate would be
// shadowed by the earlier entry in `CommandIndex`.
void add_window_commands(std::vector<CommandDef>& t) {
  // Takes no measured size, unlike the assess and tracker overlays.
  t.push_back(command<&windows::hud_present>("hud_present", Mode::Sync, {},
      " Reveal the HUD (recall prompts, highlight-capture toasts).\n"
      "\n"
      " The HUD is driven from its own webview but shown through the app, so it\n"
      " gets the same over-fullscreen treatment as the other overlays."));
  t.push_back(command<&windows::hud_dismiss>("hud_dismiss", Mode::Sync, {},
      " Hide the HUD."));
  // Only the height comes from the page; `tracker_present` needs the width too because its card
  // has two densities.
  t.push_back(command<&windows::assess_present>("assess_present", Mode::Sync, {"height"},
      " Size, position and reveal the assess overlay. `height` is the measured card\n"
      " height in logical pixels (see `tracker_present`)."));
  t.push_back(command<&windows::assess_dismiss>("assess_dismiss", Mode::Sync, {},
      " Hide the assess overlay."));
  t.push_back(command<&commands::window_show>("window_show", Mode::Sync, {},
      " Show the main window and bring it to focus."));
  // Shows the window itself, so a page need not send `window_show` first.
  t.push_back(command<&commands::window_navigate>("window_navigate", Mode::Sync, {"tab"},
      " Show the main window and navigate to a named tab."));
  t.push_back(command<&commands::notification_permission>("notifications_request_permission", Mode::Sync, {},
      " Prompt the OS for notification permission (called when the user enables\n"
      " push notifications in Settings). Returns `\"granted\" | \"denied\" | \"prompt\"`."));
  t.push_back(command<&commands::notification_permission>("notifications_permission_status", Mode::Sync, {},
      " Current OS notification permission state (`\"granted\" | \"denied\" | \"prompt\"`)."));
  t.push_back(command<&commands::notify_test>("notify_test", Mode::Sync, {},
      " Send a test notification so the user can confirm OS delivery. Requests\n"
      " permission first if it hasn't been granted; bypasses the category toggles\n"
      " (but still a no-op if the OS denies permission).\n"
      "\n"
      " Deep-linked to Settings \u2014 where the learner pressed the button \u2014 so the test\n"
      " exercises the click routing as well as the delivery, which is the half that\n"
      " used to be silently broken."));
}

}  // namespace tess::contract
