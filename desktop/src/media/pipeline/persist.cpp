#include "media/pipeline/persist.hpp"

#include <algorithm>
#include <string>

#include "text/simhash.hpp"
#include "database/paragraphs.hpp"
#include "text/url.hpp"

namespace tess::media::pipeline {

std::optional<std::uint64_t> parse_fingerprint(std::string_view hash) {
  if (hash.empty()) return std::nullopt;
  std::uint64_t v = 0;
  int significant = 0;
  for (char c : hash) {
    const int d = text::hex_digit_value(c);
    if (d < 0) return std::nullopt;
    if (significant == 0 && d == 0) continue;  // leading zeros
    if (++significant > 16) return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

Result<PersistOutcome> persist_transcript(const database::Database& db, std::string_view material_id,
                                          std::string_view session_id,
                                          const std::vector<media::TranscriptChunk>& chunks) {
  auto rows = database::ParagraphsRepo::list_for_session(db, session_id, kKnownSnapshots);
  if (!rows) return fail(std::move(rows.error()));

  std::vector<std::uint64_t> known;
  known.reserve(rows->size() + chunks.size());
  for (const auto& row : *rows) {
    if (auto fp = parse_fingerprint(row.hash)) known.push_back(*fp);
  }

  PersistOutcome outcome;
  for (const auto& chunk : chunks) {
    const auto fp = text::fingerprint(chunk.text);
    const bool near_duplicate = std::any_of(
        known.begin(), known.end(), [&](std::uint64_t k) { return text::hamming(k, fp) < kNearDuplicateBits; });
    if (near_duplicate) continue;
    known.push_back(fp);

    database::NewParagraph p;
    p.session_id = std::string(session_id);
    p.material_id = std::string(material_id);
    p.page = chunk.start_s;
    p.text = chunk.text;
    p.hash = text::to_hex(fp);
    p.lossy = false;
    auto saved = database::ParagraphsRepo::save(db, p);
    if (!saved) return fail(std::move(saved.error()));
    // A chunk that matched a paragraph of an earlier session of the same media belongs to that
    // session: counting it would offer recall for a session that owns nothing.
    if (saved->session_id != session_id) continue;
    ++outcome.stored;
    outcome.max_end_s = std::max(outcome.max_end_s, chunk.end_s);
  }
  return outcome;
}

}  // namespace tess::media::pipeline
