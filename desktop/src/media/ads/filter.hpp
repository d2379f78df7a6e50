#pragma once
// Spoken advertising in a transcript: sponsor reads, calls to action, discount codes. The cues are
// cut into 30-second blocks, each block is scored for the marks of advertising, high-scoring
// blocks are flagged and the flag spreads to neighbouring blocks that share their vocabulary or
// nearly qualify themselves; the cues outside flagged blocks are what the learner keeps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/cue.hpp"

namespace tess::media::ads {

using media::Cue;

inline constexpr std::int64_t kBlockMs = 30'000;
// A block scoring this much (out of 5) is advertising on its own.
inline constexpr int kSeedScore = 3;
// A neighbour of a flagged block that scores this much is flagged with it.
inline constexpr int kSpreadScore = 2;

// The cues that are not advertising, in their order. The input is left as it is.
std::vector<Cue> filter_transcript(const std::vector<Cue>& cues);

// The number of words of `text` equal, byte for byte, to `word`. Words are maximal runs of
// letters, digits and the apostrophe (U+0027).
std::size_t count_phrase(std::string_view text, std::string_view word);

// The text lower-cased (full Unicode mapping), with every run of white space and middle dots
// (U+00B7) turned into one space and none at either end.
std::string collapse_whitespace(std::string_view text);

// The score (0 to 5) of one block, from its normalised text and whether it has a repeated word
// of its own. Exposed for tests.
int block_score(std::string_view normalized, bool has_repeated_word);

}  // namespace tess::media::ads
