#pragma once
// The speech models a learner can choose between, as the Settings page sees them, and the
// progress of a model download (the payload of "media:model-progress").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tess::media::stt
