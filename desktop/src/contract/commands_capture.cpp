/*
 * Adds the commands that control how text is captured: a diagnostic dump, the capture mode and
 * region of each source, and the scanning of paper pages by camera. Mode and region are keyed by
 * `source_uri`. Drawing a region runs from pick, through pending, to either set or cancel. A scan
 * runs from start, through any number of frames, to stop, and the session id returned by the start
 * ties those calls together.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/capture_debug.hpp"
#include "commands/capture_mode.hpp"
#include "commands/scan.hpp"
#include "contract/command_table.hpp"

namespace tess::contract {

// Entries are stored in the order of these calls. Since `push_back` may reallocate the vector, a
// pointer or reference to an earlier entry must not be kept across this call.
void add_capture_commands(std::vector<CommandDef>& t) {
  using commands::CaptureMode;
  using commands::CaptureModeSetting;
  using commands::DebugCaptureReport;
  using commands::RegionPickRequest;
  using commands::ScanFrameOutcome;

  t.push_back(command<&commands::debug_capture_blocks>(
      "debug_capture_blocks", Mode::Async, {"dir"},
      " Harvest the focused window and write a diagnostic dump.\n"
      "\n"
      " `dir` overrides where the file lands; the default is the user's home\n"
      " directory, so a learner asked to send one back can actually find it."));
  t.push_back(command<&commands::capture_mode_get>("capture_mode_get", Mode::Sync, {"source_uri"},
                                                   " The capture mode currently in force for a source."));
  // Mode and region are separate state: leaving region mode does not erase the box, which is why
  // switching back needs no new drawing.
  t.push_back(command<&commands::capture_mode_set>(
      "capture_mode_set", Mode::Sync, {"source_uri", "mode"},
      " Set the capture mode for a source.\n"
      "\n"
      " Selecting `region` does not itself open the picker \u2014 [`capture_region_pick`]\n"
      " does \u2014 so a learner can switch back to a region they already drew without\n"
      " redrawing it."));
  // Example of the two spaces: on a display 1920 pixels wide, x = 0.5 is pixel 960. In a document
  // that starts at pixel 800 and is 800 wide, the same point is (960 - 800) / 800 = 0.2.
  t.push_back(command<&commands::capture_region_set>(
      "capture_region_set", Mode::Sync, {"source_uri", "region"},
      " Store a drawn region and switch the source to region mode.\n"
      "\n"
      " The rectangle arrives as fractions of the *picker surface* \u2014 a display \u2014 and\n"
      " is stored as fractions of the *document*. That conversion is the whole point\n"
      " of this command: the two spaces differ by the browser's tab strip and\n"
      " toolbar at minimum, and by the entire desktop when the window is not\n"
      " maximised, so a box stored in display terms points somewhere the learner\n"
      " never drew."));
  // This drops the stored box, so returning to region mode later means drawing again.
  // `capture_region_cancel` only closes the picker and leaves an earlier box alone.
  t.push_back(command<&commands::capture_region_clear>(
      "capture_region_clear", Mode::Sync, {"source_uri"},
      " Forget a source's region and return it to automatic capture."));
  t.push_back(command<&commands::capture_region_pick>(
      "capture_region_pick", Mode::Sync, {"source_uri", "label"},
      " Show the fullscreen picker so the learner can drag a box over the document."));
  t.push_back(command<&commands::capture_region_cancel>("capture_region_cancel", Mode::Sync, {},
                                                        " Close the picker without storing anything."));
  // Takes no argument because the picker learns its target from the answer. It must also cope with
  // an empty answer, when no pick is under way.
  t.push_back(command<&commands::capture_region_pending>(
      "capture_region_pending", Mode::Sync, {},
      " What the picker should currently be drawing a box for, if anything.\n"
      "\n"
      " Polled by the picker on mount and whenever its window becomes visible, so a\n"
      " missed event costs nothing."));
  // Must come before any `scan_frame`: the detector that tells new pages from repeated ones
  // belongs to the session opened here.
  t.push_back(command<&commands::scan_start>(
      "scan_start", Mode::Sync, {"material_id"},
      " Begin a hard-copy scan for `material_id`. Starts a reading session and a\n"
      " fresh SimHash detector, returning the new `session_id` the frontend passes\n"
      " back on every [`scan_frame`] / [`scan_stop`] call."));
  // The size rule applies to the decoded bytes, not to the string. A 640 by 480 frame is 640 * 480
  // * 4 = 1,228,800 bytes, which base64 turns into 1,638,400 characters.
  t.push_back(command<&commands::scan_frame>(
      "scan_frame", Mode::Sync, {"session_id", "material_id", "rgba_base64", "width", "height", "mode"},
      " OCR one camera frame and persist it if it is genuinely new, legible text.\n"
      "\n"
      " `rgba_base64` is a base64-encoded, top-down 8-bit RGBA buffer of\n"
      " `width * height * 4` bytes. `mode` says whether the frame came off the\n"
      " automatic tick or the learner's shutter press, which sets how much\n"
      " evidence is demanded before writing.\n"
      "\n"
      " Always returns an outcome describing what happened, including for frames\n"
      " that were rejected \u2014 the scanner UI needs the reason to coach the learner\n"
      " toward a frame that will work."));
  t.push_back(command<&commands::scan_stop>(
      "scan_stop", Mode::Sync, {"session_id"},
      " End a hard-copy scan: close the session, drop its detector, and emit\n"
      " `reading:session-ended` so the assess-prompt modal offers to turn the\n"
      " captured pages into flashcards \u2014 exactly as on-screen reading does when a\n"
      " tracked window loses focus."));
}

}  // namespace tess::contract
