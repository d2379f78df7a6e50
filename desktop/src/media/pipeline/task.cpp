#include "media/pipeline/task.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "media/pipeline/capture_run.hpp"
#include "telemetry/log.hpp"
#include "text/url.hpp"

namespace tess::media::pipeline {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

TaskLauncher capture_launcher(CaptureServices services) {
  return [services = std::move(services)](SlotHandle slot, MediaCaptureState state, text::MediaSource source,
                                          CaptureFlags flags) -> std::shared_ptr<CaptureTask> {
    if (services.timer == nullptr) return nullptr;
    auto run = std::make_shared<detail::CaptureRun>(services, std::move(slot), std::move(state), std::move(source), std::move(flags));
    run->begin();
    return run;
  };
}

AudioClass classify_audio(std::span<const float> samples) {
  if (samples.empty()) return AudioClass::Silence;
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  const float mean = static_cast<float>(sum / static_cast<double>(samples.size()));
  if (std::sqrt(mean) < 0.004F) return AudioClass::Silence;
  if (samples.size() == 1) return AudioClass::Speech;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] >= 0.0F) != (samples[i] >= 0.0F)) ++crossings;
  const float rate = static_cast<float>(crossings) / static_cast<float>(samples.size() - 1);
  return rate > 0.35F ? AudioClass::Noise : AudioClass::Speech;
}

FaultReason tap_fault_reason(const platform::audio::AudioCaptureError& error) {
  using K = platform::audio::AudioCaptureError::Kind;
  switch (error.kind()) {
    case K::NotAvailable:
      return {"Listening along needs a PulseAudio or PipeWire sound server, and this desktop has none running.",
              std::nullopt};
    case K::PermissionDenied:
      return {"The sound server would not let Tessarine hear other apps. Allow it in your sound settings, then play "
              "the video again.",
              MediaAction::GrantScreenRecording};
    case K::NotPlaying:
      return {"This app isn't playing any audio.", std::nullopt};
    case K::Failed:
      break;
  }
  return {"The audio from this app could not be captured.", std::nullopt};
}

std::string listen_fault_reason(const ListenOutcome& o) {
  if (o.fault) {
    telemetry::warn(kLogTarget, "watch-along: the audio tap failed", {{"fault", *o.fault}});
    return "Tessarine lost the audio from this app before it could capture anything. Playing the video again should "
           "restart it.";
  }
  if (o.heard_any_audio && o.heard_speech) return std::string(detail::kNothingMadeOut);
  if (o.heard_any_audio) return "No speech was playing, so there was nothing to capture.";
  return "No audio reached Tessarine from this app. Check it is playing and is not muted.";
}

std::string model_fault_reason(const stt::SttError& error) {
  using K = stt::SttError::Kind;
  switch (error.kind()) {
    case K::Unavailable:
      return "This build of Tessarine cannot transcribe audio.";
    case K::NotDownloaded:
      return "Turn on watch-along transcription in Settings to download the speech model.";
    case K::LoadFailed:
      return "The speech model could not be loaded. Re-downloading it in Settings should fix this.";
    case K::TranscribeFailed:
      break;
  }
  return "The audio could not be transcribed.";
}

std::optional<bool> advert_watch_switch(const std::optional<std::string>& source_uri) {
  if (!source_uri) return std::nullopt;
  std::string_view uri = *source_uri;
  if (!uri.starts_with("http://") && !uri.starts_with("https://")) return std::nullopt;
  auto parsed = text::parse_absolute_url(uri);
  if (!parsed) return false;
  std::string host = ascii_lower(parsed->host);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host == "youtu.be" || host == "youtube.com" || host == "m.youtube.com" || host == "music.youtube.com" ||
         host == "youtube-nocookie.com";
}

std::vector<TranscriptChunk> chunks_to_store(const std::vector<Cue>& cues, bool final) {
  auto chunks = media::chunk_cues(cues);
  if (!final && !chunks.empty()) chunks.pop_back();
  return chunks;
}

}  // namespace tess::media::pipeline
