#pragma once
// Transcript chunks to paragraph snapshots of a capture's material and session. A transcript is
// persisted again and again as it grows, and captions and transcription may overlap, so chunks
// that repeat what the session already holds (SimHash within 7 bits) are dropped first.
// Blocking: run it on the blocking-task pool.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "media/chunk.hpp"

namespace tess::media::pipeline {

// A chunk whose SimHash is fewer than this many bits from a known one is a near-duplicate.
inline constexpr int kNearDuplicateBits = 8;
// How many of the session's newest snapshots the near-duplicate test looks at.
inline constexpr std::int64_t kKnownSnapshots = 2'000;

struct PersistOutcome {
  std::uint64_t stored = 0;     // chunks stored as paragraphs of this session (new rows or its own rows they matched)
  std::int64_t max_end_s = 0;   // largest end second among them, 0 when none
  friend bool operator==(const PersistOutcome&, const PersistOutcome&) = default;
};

// Stores the chunks that are new to the session, in order, each with its start second as the
// page. A store error ends the call (earlier chunks stay stored) and is returned as it is.
Result<PersistOutcome> persist_transcript(const database::Database& db, std::string_view material_id,
                                          std::string_view session_id,
                                          const std::vector<media::TranscriptChunk>& chunks);

// A stored paragraph hash read as a 64-bit fingerprint: hexadecimal digits of either case whose
// value fits in 64 bits; none otherwise.
std::optional<std::uint64_t> parse_fingerprint(std::string_view hash);

}  // namespace tess::media::pipeline
