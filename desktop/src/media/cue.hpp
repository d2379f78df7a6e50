#pragma once
// One timed line of captions or transcript: the common currency of the caption, file and
// listening tiers of a media capture.

#include <cstdint>
#include <string>

namespace tess::media {

struct Cue {
  // The line as its format gives it after the format's own decoding (entities, line-break
  // escapes); neither trimmed nor stripped of markup, and never blank.
  std::string text;
  std::int64_t start_ms = 0;  // from the start of the media
  std::int64_t end_ms = 0;    // not forced to be at least start_ms
  friend bool operator==(const Cue&, const Cue&) = default;
};

}  // namespace tess::media
