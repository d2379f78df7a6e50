#pragma once
// The media commands: the overlay card reads and stops the capture in flight and turns on
// listening along; Settings lists, downloads and removes speech models.

#include <optional>
#include <string>
#include <vector>

#include "capture/accessibility/policy.hpp"
#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "media/capture_state.hpp"
#include "media/pipeline/control.hpp"
#include "media/stt/model.hpp"

namespace tess::commands {

// The slot's state, a finished capture included; none for an empty slot.
Result<std::optional<media::MediaCaptureState>> media_capture_state(media::pipeline::MediaCaptureSlot& slot);

// Stops the capture and keeps it as finished, then withdraws the consent of its "media:" key.
Status media_capture_stop(media::pipeline::MediaCaptureSlot& slot, capture::accessibility::ConsentPolicy& policy);

// Turns transcription on, downloads the chosen model when it is not ready, and restarts the
// capture in the slot (if any) from its first tier. `host`: the standard model host when none.
Status media_enable_listen_along(media::pipeline::MediaCaptureSlot& slot, media::stt::ModelHost* host);

Result<media::stt::ModelStatus> media_stt_status();
Result<std::vector<media::stt::ModelStatus>> media_stt_models();
// Downloads the chosen model, announcing its progress; in a build without the speech engine it
// answers Internal "This build of Tessarine cannot transcribe audio." and fetches nothing.
Result<media::stt::ModelProgress> media_stt_download(media::pipeline::MediaCaptureSlot& slot,
                                                     media::stt::ModelHost* host, std::string model_id);
Status media_stt_remove(std::string model_id);

}  // namespace tess::commands
