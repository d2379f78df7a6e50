/*
 * Appends the definitions of the permission, preference, tracking-consent and tracking-overlay
 * commands to a table the caller owns. Each entry ties a handler, given as a template argument, to
 * the name a page sends, a run mode, the names of its arguments and, for many, a doc text. No
 * handler runs here: `dispatch_command` later finds an entry by name and calls its `invoke`. Since
 * every entry is `Mode::Sync`, the handler runs on the dispatching thread and holds it until the
 * reply is sent.
 */
#include "capture/accessibility/permissions.hpp"
#include "commands/consent.hpp"
#include "windows/overlays.hpp"
#include "commands/prefs.hpp"
#include "commands/system.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// Only appends, so entries already in `t` stay. `push_back` may move the elements, and
// `CommandIndex` keeps pointers to them, so an index may be built only once the table is complete.
// Names must be unique across the whole table: the index keeps the first entry of a name and a
// later one could not be reached.
void add_system_commands(std::vector<CommandDef>& t) {
  using capture::accessibility::check_accessibility;
  using capture::accessibility::check_screen_recording;
  using capture::accessibility::request_accessibility;
  t.push_back(command<&check_accessibility>("system_check_permissions", Mode::Sync, {}));
  t.push_back(command<&request_accessibility>("system_request_accessibility", Mode::Sync, {}));
  t.push_back(command<&commands::open_accessibility_settings>("system_open_settings", Mode::Sync, {}));
  t.push_back(command<&check_screen_recording>("system_check_screen_recording", Mode::Sync, {}));
  t.push_back(command<&check_screen_recording>("system_request_screen_recording", Mode::Sync, {}));
  t.push_back(command<&commands::open_screen_recording_settings>("system_open_screen_recording_settings", Mode::Sync,
                                                                 {}));
  t.push_back(command<&commands::prefs_get>("prefs_get", Mode::Sync, {}));
  // The page hands over its preferences as a single argument, not as a key and a value.
  t.push_back(command<&commands::prefs_set>("prefs_set", Mode::Sync, {"prefs"}));
  t.push_back(command<&commands::tracking_allow_app>("tracking_allow_app", Mode::Sync, {"app", "title"},
                                                     " Approve a window app identifier for reading capture."));
  t.push_back(command<&commands::tracking_block_app>("tracking_block_app", Mode::Sync, {"app", "title"},
                                                     " Permanently deny a window app identifier; no further prompts."));
  // Takes no `title`, unlike the allow and block commands, so a page can name only the app whose
  // decision is to be removed.
  t.push_back(command<&commands::tracking_forget_app>(
      "tracking_forget_app", Mode::Sync, {"app"},
      " Remove the app from both allow and block lists (reverts to \"ask\")."));
  t.push_back(command<&commands::tracking_list>("tracking_list", Mode::Sync, {},
                                                " Current tracking policy snapshot (mode + allow/block lists)."));
  t.push_back(command<&commands::tracking_allow_source>(
      "tracking_allow_source", Mode::Sync, {"source", "display"},
      " Approve a source URI (URL origin or file:// path) for reading capture.\n"
      "\n"
      " `display` is an optional human-readable label (e.g. page title, site name)\n"
      " that Tessarine stores alongside the key for display in Settings."));
  // There is no `display` here: a label can be given only when a source is allowed.
  t.push_back(command<&commands::tracking_block_source>(
      "tracking_block_source", Mode::Sync, {"source"},
      " Permanently deny a source URI; no further consent prompts for it."));
  t.push_back(command<&commands::tracking_forget_source>(
      "tracking_forget_source", Mode::Sync, {"source"},
      " Remove a source URI from both allow and block lists (reverts to \"ask\")."));
  // The order of the three levels matters because a window can match several. A browser window
  // playing a video on a page with a URL origin fits both media and source level; media is tried
  // first, so the answer covers that one video and not the whole origin.
  t.push_back(command<&commands::tracking_resolve>(
      "tracking_resolve", Mode::Sync, {"window", "choice"},
      " Record the user's overlay decision for a window.\n"
      "\n"
      " Routes to media-level consent (this one video / episode) when the window is\n"
      " playing something, source-level consent (URL origin / `file://` document)\n"
      " when it exposes one, and app-level consent otherwise \u2014 the same rule the\n"
      " engine applies when deciding, so the choice always takes effect and can never\n"
      " be wider than the question the card asked. Also clears the tray's copy of the\n"
      " prompt, which would otherwise keep offering a decision the user just made.\n"
      "\n"
      " The consent target is re-derived here rather than read off `window.consent`:\n"
      " the key decides what gets captured, so it comes from the classifier, not from\n"
      " whatever the webview sent back."));
  // Has no `choice` argument, which keeps putting a question off distinct from the decisions that
  // `tracking_resolve` records.
  t.push_back(command<&commands::tracking_not_now>(
      "tracking_not_now", Mode::Sync, {"window"},
      " The learner put the card's question off (\"Not now\", \"Later\"): nothing is\n"
      " recorded, and the question about this window is closed until the engine asks\n"
      " again, so no answer that comes after it (a replayed or forged \"allow\") is\n"
      " taken. Also clears the tray's copy of the same prompt."));
  t.push_back(command<&windows::tracker_present>("tracker_present", Mode::Sync, {"width", "height"},
      " Size, position and reveal the tracking overlay.\n"
      "\n"
      " `width` and `height` are the measured card size in logical pixels \u2014 the\n"
      " window is resized to fit its content so the transparent area around the card\n"
      " never swallows clicks meant for the app underneath. Both are measured\n"
      " because the card has two densities: collapsed, it is a narrow strip rather\n"
      " than a short card.\n"
      "\n"
      " Silently does nothing when the learner has turned the card off in Settings.\n"
      " Enforcing that here rather than in the webview keeps one authority over\n"
      " whether anything floats over the window being read; the tray menu still\n"
      " carries the same consent prompt."));
  t.push_back(command<&windows::tracker_dismiss>("tracker_dismiss", Mode::Sync, {},
      " Hide the tracking overlay."));
  // The arguments are relative, so calls add up: (3, 0) followed by (4, -2) asks for a move of (7,
  // -2) in total. A repeated or lost call therefore shifts where the card ends up.
  t.push_back(command<&windows::tracker_move>("tracker_move", Mode::Sync, {"dx", "dy"},
      " Nudge the tracking card by a logical-pixel delta.\n"
      "\n"
      " Called from the card's own drag handling rather than by\n"
      " `startDragging`: the overlay is a non-focusable window, and handing the drag\n"
      " to the platform means handing it an activation it must not have \u2014 Tessarine\n"
      " coming to the front would end the very reading session the card reports on.\n"
      "\n"
      " Deliberately does not persist. A drag is a stream of these, and writing\n"
      " `prefs.json` at pointer rate would be sixty file writes a second; the\n"
      " frontend calls [`tracker_commit_position`] once, when the learner lets go."));
  // Takes no coordinates, so the page cannot dictate the stored place; it has to call this after
  // the last `tracker_move` of a drag. As an illustration of the fraction, halfway across a
  // display 1920 wide is 0.5, which is 1280 on one 2560 wide.
  t.push_back(command<&windows::tracker_commit_position>("tracker_commit_position", Mode::Sync, {},
      " Remember where the learner just dropped the tracking card.\n"
      "\n"
      " Stored as a fraction of the monitor it landed on, so the card returns to the\n"
      " same place on a different display and can never be stranded off-screen by one\n"
      " being unplugged."));
  t.push_back(command<&windows::tracker_reset_position>("tracker_reset_position", Mode::Sync, {},
      " Forget the dragged position and put the card back on its default perch.\n"
      "\n"
      " The escape hatch for a card that has ended up somewhere unhelpful \u2014 behind a\n"
      " video's own controls, or on a display that is no longer attached."));
  // Carries only the flag. The size of the collapsed or expanded card travels separately, as the
  // `width` and `height` of `tracker_present`.
  t.push_back(command<&windows::tracker_set_compact>("tracker_set_compact", Mode::Sync, {"compact"},
      " Remember whether the learner keeps the card collapsed."));
}

}  // namespace tess::contract
