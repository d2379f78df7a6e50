/*
 * Adds the commands for watching along with media and for managing the speech models that
 * transcribe it. The overlay reads the capture in flight, can stop it, or can turn on
 * listen-along, which fetches a model when needed and retries the capture. The Settings picker
 * lists the models, and separate commands report on, download and remove them. The two entries
 * that may download a model are asynchronous, the others synchronous.
 */
#include <optional>
#include <string>
#include <vector>

#include "commands/media.hpp"
#include "commands/system.hpp"
#include "contract/command_table.hpp"
#include "media/capture_state.hpp"
#include "media/stt/model.hpp"

namespace tess::contract {

void add_media_commands(std::vector<CommandDef>& t) {
  t.push_back(command<&commands::media_capture_state>(
      "media_capture_state", Mode::Sync, {},
      " The media capture in flight, if any.\n"
      "\n"
      " The overlay is event-driven, but a window that opens mid-capture has missed\n"
      " the transitions that got us here \u2014 this lets it catch up rather than show\n"
      " nothing while a transcript is running."));
  // Two effects belong together here: ending the capture and withdrawing consent. With only the
  // first, the next poll would find the approval still standing and start over.
  t.push_back(command<&commands::media_capture_stop>(
      "media_capture_stop", Mode::Sync, {},
      " Stop watching along. Whatever has already been transcribed is kept \u2014 the\n"
      " learner is stopping the capture, not discarding what it found.\n"
      "\n"
      " Also withdraws consent for this piece of media, which is what makes Stop\n"
      " stick: the learner is still on the video, and an approval left in place would\n"
      " have the engine start the whole thing again on its next poll. Withdrawn\n"
      " rather than blocked \u2014 the same meaning \"Stop tracking\" has on the reading\n"
      " card \u2014 so opening it again asks rather than assumes."));
  // The order matters: the preference and the model have to be in place before the tiers restart,
  // or the retry would meet the same lack of a transcript source.
  t.push_back(command<&commands::media_enable_listen_along>(
      "media_enable_listen_along", Mode::Async, {},
      " Turn on listen-along and immediately retry the capture that asked for it.\n"
      "\n"
      " The one-tap answer to the overlay's \"no captions for this video\" card. It\n"
      " flips the preference, fetches the speech model if this is the first time, and\n"
      " restarts the tiers \u2014 all while the learner is still watching, which is the\n"
      " entire point of not sending them to Settings."));
  // The registered name differs from the function's: callers use `media_open_audio_permission`,
  // while the code behind it is `open_sound_settings`. Searching for one will not find the other.
  t.push_back(command<&commands::open_sound_settings>(
      "media_open_audio_permission", Mode::Sync, {},
      " Open the OS pane where the learner can allow Tessarine to hear another app."));
  t.push_back(command<&commands::media_stt_status>("media_stt_status", Mode::Sync, {},
                                                   " Whether the chosen speech model is downloaded and usable."));
  t.push_back(command<&commands::media_stt_models>(
      "media_stt_models", Mode::Sync, {}, " The models a learner can choose between, for the Settings picker."));
  // Progress travels as events, so a caller that wants to show it should be listening before it
  // makes this call.
  t.push_back(command<&commands::media_stt_download>(
      "media_stt_download", Mode::Async, {"model_id"},
      " Download the chosen speech model, reporting progress on\n"
      " `media:model-progress`.\n"
      "\n"
      " This is the only network call the whole watch-along path makes, and it goes\n"
      " to the model publisher rather than to Tessarine's own backend \u2014 once."));
  t.push_back(command<&commands::media_stt_remove>("media_stt_remove", Mode::Sync, {"model_id"},
                                                   " Delete a downloaded speech model, freeing its disk space."));
}

}  // namespace tess::contract
