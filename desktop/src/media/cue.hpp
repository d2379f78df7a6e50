#pragma once
// One timed line of captions or transcript, in milliseconds on the media's own timeline. Shared
// by the caption readers and speech-to-text.

#include <cstdint>
#include <string>

namespace tess::media {

struct Cue {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  friend bool operator==(const Cue&, const Cue&) = default;
};

}  // namespace tess::media
