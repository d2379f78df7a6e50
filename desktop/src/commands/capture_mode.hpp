#pragma once
// How each source is captured (automatic, a drawn region, or everything), as the pages see it,
// and what the region picker is asked to draw a box for.

#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace tess::commands {

struct CaptureModeSetting {
  std::string source;
  std::string mode;
  std::optional<std::vector<float>> region;
};

constexpr auto record_spec(const CaptureModeSetting*) {
  return json::record<CaptureModeSetting>(
      "CaptureModeSetting", " How one source is captured, as the UI sees it.",
      json::field("source", &CaptureModeSetting::source,
                  " The resolved source key, echoed back so the UI never has to derive it."),
      json::field("mode", &CaptureModeSetting::mode, " `auto`, `region` or `everything`."),
      json::field("region", &CaptureModeSetting::region,
                  " `[x, y, width, height]` fractions, present only when a region is stored."));
}

struct RegionPickRequest {
  std::optional<std::string> source;
  std::optional<std::string> label;
};

constexpr auto record_spec(const RegionPickRequest*) {
  return json::record<RegionPickRequest>("RegionPickRequest", "", json::field("source", &RegionPickRequest::source),
                                         json::field("label", &RegionPickRequest::label));
}

}  // namespace tess::commands
