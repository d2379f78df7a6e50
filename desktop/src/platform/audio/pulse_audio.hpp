#pragma once
// The PulseAudio process audio tap (PipeWire desktops serve the same client API): the playback
// streams ("sink inputs") whose application.process.id is the player's pid or one of its
// descendants, each recorded through a monitor stream of its sink, mixed into one signal. Streams
// the player opens later are joined as they appear (a paused player has none when the tap starts:
// the tap then waits for its first one); streams it closes just leave. When none is left and the
// player has quit, the capture ends cleanly. The connection and set-up answer within 5 s whatever
// the server does; a server that refuses the client is PermissionDenied.

#include <memory>

#include "platform/audio/process_audio.hpp"
#include "platform/processes.hpp"

namespace tess::platform::audio {

// `processes`: /proc when null.
std::shared_ptr<ProcessAudio> pulse_process_audio(std::shared_ptr<platform::ProcessTable> processes = nullptr);

}  // namespace tess::platform::audio
