#pragma once
// The speech models a learner can choose between, as the Settings page sees them, and the
// progress of a model download (the payload of "media:model-progress").

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "events/event_bus.hpp"
#include "json/codec.hpp"

namespace tess::media::stt {

inline constexpr std::string_view EVENT_MODEL_PROGRESS = "media:model-progress";

struct ModelStatus {
  std::string id;
  std::string label;
  std::uint64_t bytes = 0;
  bool ready = false;
  bool supported = false;
};

constexpr auto record_spec(const ModelStatus*) {
  return json::record<ModelStatus>(
      "ModelStatus", " What Settings needs to know about the chosen model.", json::field("id", &ModelStatus::id),
      json::field("label", &ModelStatus::label), json::field("bytes", &ModelStatus::bytes),
      json::field("ready", &ModelStatus::ready, " Present on disk and passing its checksum."),
      json::field("supported", &ModelStatus::supported));
}

struct ModelProgress {
  std::string id;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool done = false;
  std::optional<std::string> error;
};

constexpr auto record_spec(const ModelProgress*) {
  return json::record<ModelProgress>(
      "ModelProgress", " Progress of an in-flight download.", json::field("id", &ModelProgress::id),
      json::field("downloaded", &ModelProgress::downloaded), json::field("total", &ModelProgress::total),
      json::field("done", &ModelProgress::done), json::field("error", &ModelProgress::error));
}

inline constexpr std::string_view kLogTarget = "tessarine_lib::media::stt";
inline constexpr std::string_view kFallbackModelId = "base.en";
inline constexpr std::string_view kModelsFolder = "models";
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kChecksumMismatchText =
    "the downloaded model did not match its checksum, so it was discarded";

// One row of the catalogue of English whisper models. All compile-time constants.
struct SpeechModel {
  std::string_view id;
  std::string_view label;
  std::string_view file;
  std::string_view sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t bytes = 0;
};

// The catalogue: "tiny.en", "base.en", "small.en", in this order.
std::span<const SpeechModel> catalogue();

// The row whose id is exactly `id` (case-sensitive), else the "base.en" row. So an id from a page
// only ever selects a catalogue row, and with it a fixed file name inside the models folder.
const SpeechModel& find_model(std::string_view id);

// "models" in the app data folder (not created here).
std::filesystem::path models_dir();
std::filesystem::path model_path(const SpeechModel& model);
// The model's path with ".part" appended: where a download streams to.
std::filesystem::path partial_path(const SpeechModel& model);

// The file is there with exactly the catalogue size; the digest is not computed here.
bool model_ready(const SpeechModel& model);

// Whether this build can transcribe at all (the speech engine was built in).
bool speech_supported();

ModelStatus model_status(std::string_view id);

// Where models are downloaded from: `base_url` + "/" + the catalogue file name.
struct ModelHost {
  std::string base_url;
  std::chrono::milliseconds connect_timeout{10'000};
  // A download that receives no byte for this long is given up as interrupted.
  std::chrono::seconds stall_timeout{30};
  // The model repository this build was configured with.
  static ModelHost standard();
};

// "media:model-progress" with the payload; a failed emission is ignored.
void emit_progress(events::EventBus& bus, const ModelProgress& progress);

// Downloads, verifies and installs the model (an unknown id downloads "base.en"): streams it into
// the ".part" file while hashing it, and renames it into place only when the digest matches, so a
// file at the model's path always arrived whole and verified. Emits one progress event per whole
// percent and a final one with `done`. Blocks for the whole transfer; run it off the UI thread.
// Two downloads of one model never run at once: a second waits for the first and then finds the
// model installed (or tries again when the first failed). Failures are Internal.
Result<ModelProgress> download_model(events::EventBus& bus, std::string_view id,
                                     const ModelHost& host = ModelHost::standard());
// The same for one catalogue row.
Result<ModelProgress> download_model(events::EventBus& bus, const SpeechModel& model, const ModelHost& host);

// The catalogue row whose id is exactly `id`, with no fallback: none for any other text.
const SpeechModel* find_catalogue_model(std::string_view id);

// Deletes the file of the catalogue model whose id is exactly `id`; a file that is not there
// counts as removed. Any other id is InvalidInput and removes nothing (the fallback of
// `find_model` serves the status, never a delete). Internal with the file system's text when the
// file cannot be removed.
Status remove_model(std::string_view id);

// "Not Found" for 404, ...; "<unknown status code>" for a code without a standard phrase.
std::string_view reason_phrase(long status);

}  // namespace tess::media::stt
