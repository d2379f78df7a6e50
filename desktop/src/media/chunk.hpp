#pragma once
// Timed caption and transcript lines to paragraph-sized chunks of clean prose: caption markup and
// sound labels go, the words rolling captions repeat from one line to the next are removed, a
// long pause after a sentence starts a new line, and a chunk closes once it is long enough,
// preferring sentence ends. Pure; no I/O.

#include <cstdint>
#include <string>
#include <vector>

#include "media/cue.hpp"

namespace tess::media {

// One paragraph of transcript.
struct TranscriptChunk {
  std::string text;          // words separated by single spaces; line feeds after paused sentences
  std::int64_t start_s = 0;  // first cue's start, whole seconds (toward zero)
  std::int64_t end_s = 0;    // largest cue end (never before the first start), whole seconds
  friend bool operator==(const TranscriptChunk&, const TranscriptChunk&) = default;
};

}  // namespace tess::media

namespace tess::media {

using media::Cue;
using media::TranscriptChunk;

// A gap of this many milliseconds or more after a sentence end earns a line break.
inline constexpr std::int64_t kPauseMs = 2'500;
// More characters than this close a chunk wherever it stands.
inline constexpr std::size_t kHardChars = 1'499;
// At least this many characters close a chunk at a sentence end.
inline constexpr std::size_t kSoftChars = 900;
// A last chunk shorter than this joins the chunk before it.
inline constexpr std::size_t kShortTailChars = 220;
// Rolling captions repeat at most this many words from one line to the next.
inline constexpr std::size_t kOverlapWords = 40;

// The chunks of a list of cues in time order. Lengths count Unicode characters.
std::vector<TranscriptChunk> chunk_cues(const std::vector<Cue>& cues);

}  // namespace tess::media
