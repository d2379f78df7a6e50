#pragma once
// Caption documents to timed lines. The format is sniffed from the text itself, never from a file
// name or content type: WebVTT and SRT (the block reader), XML timed text, JSON3 timed text and
// ASS/SSA. Parsing never fails; text that cannot be read yields no cues, which callers treat as
// "no captions".

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "media/cue.hpp"

namespace tess::media::captions {

using media::Cue;

// The cues of a caption document, in document order (not sorted, merged or checked for overlap).
std::vector<Cue> parse_captions(std::string_view document);

// A caption timestamp in milliseconds: "[h:]m:s" with an optional "." or "," fraction of which
// the first three digits count ("00:01.5", "0:00:01,500", "00:00:01.500" and "0:00:01.50" are all
// 1500). Pieces have no range limit ("0:75" is 75 s). None when the text is not a timestamp or
// its value does not fit in 64 bits.
std::optional<std::int64_t> parse_timestamp(std::string_view text);

}  // namespace tess::media::captions
