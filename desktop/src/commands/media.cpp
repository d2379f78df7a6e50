#include "commands/media.hpp"

#include "commands/consent.hpp"
#include "config/prefs.hpp"
#include "media/pipeline/task.hpp"
#include "media/stt/whisper.hpp"

namespace tess::commands {

namespace pipeline = media::pipeline;
namespace stt = media::stt;

namespace {

// The answer of a build without the speech engine, where a downloaded model could never be used.
AppError no_speech_engine() { return AppError::internal(pipeline::model_fault_reason(stt::SttError::unavailable())); }

}  // namespace

Result<std::optional<media::MediaCaptureState>> media_capture_state(media::pipeline::MediaCaptureSlot& slot) {
  return slot.state();
}

Status media_capture_stop(media::pipeline::MediaCaptureSlot& slot, capture::accessibility::ConsentPolicy& policy) {
  std::optional<std::string> consent_key =
      slot.with_lock([](std::optional<media::pipeline::ActiveCapture>& active) -> std::optional<std::string> {
        if (!active) return std::nullopt;
        return "media:" + active->key;
      });
  media::pipeline::stop_capture(slot, true);
  if (!consent_key) return {};
  auto forgotten = forget_source(policy, *consent_key);
  if (!forgotten) return fail(forgotten.error());
  return {};
}

Status media_enable_listen_along(media::pipeline::MediaCaptureSlot& slot, stt::ModelHost* host) {
  // Without the speech engine a downloaded model could never be used: nothing is changed or
  // fetched, and the capture keeps the build's reason.
  if (!slot.can_transcribe()) return fail(no_speech_engine());
  auto prefs = config::Prefs::update([](config::Prefs& p) -> Status {
    p.media_transcribe = true;
    return {};
  });
  if (!prefs) return fail(prefs.error());

  const stt::SpeechModel& model = stt::find_model(prefs->media_stt_model);
  if (!stt::model_ready(model)) {
    auto downloaded = stt::download_model(slot.bus(), model.id, host != nullptr ? *host : stt::ModelHost::standard());
    if (!downloaded) return fail(downloaded.error());
  }

  std::optional<text::MediaSource> source = slot.source();
  media::pipeline::stop_capture(slot, false);
  if (!source) return {};
  // Whatever a concurrent start stored meanwhile is ended too: the restart begins from an empty slot.
  media::pipeline::stop_capture(slot, false);
  media::pipeline::start_capture(slot, *source);
  return {};
}

Result<stt::ModelStatus> media_stt_status() { return stt::model_status(config::Prefs::load().media_stt_model); }

Result<std::vector<stt::ModelStatus>> media_stt_models() {
  std::vector<stt::ModelStatus> out;
  for (const auto& m : stt::catalogue()) out.push_back(stt::model_status(m.id));
  return out;
}

Result<stt::ModelProgress> media_stt_download(media::pipeline::MediaCaptureSlot& slot, stt::ModelHost* host,
                                              std::string model_id) {
  // A model this build could never load is not fetched: nothing is written, nothing announced.
  if (!slot.can_transcribe()) return fail(no_speech_engine());
  return stt::download_model(slot.bus(), model_id, host != nullptr ? *host : stt::ModelHost::standard());
}

Status media_stt_remove(std::string model_id) { return stt::remove_model(model_id); }

}  // namespace tess::commands
