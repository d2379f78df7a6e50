/*
 * Pairs each plain struct with a record_spec overload that ties its JSON keys to its members. The
 * parsed exposure and transition records go on to exposure::record and transitions::log, which
 * check ids and clamp numbers there, so a record held here may still carry values out of range.
 */
#pragma once
// The input records of the store commands: what a page hands over to be saved, also read from
// an array of their field values in order.

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace tess::database {

struct NewParagraph {
  std::string session_id;
  std::optional<std::string> material_id;
  std::optional<std::int64_t> page;
  std::string text;
  std::string hash;
  bool lossy = false;
};

// The unnamed pointer only picks the overload by type and is not read. Since a plain array is
// accepted too, the order of the fields is part of the input format: in ["s1", null, 3, ...] the 3
// is the page.
constexpr auto record_spec(const NewParagraph*) {
  return json::record<NewParagraph>(
      "NewParagraph", "Input payload for saving a captured paragraph.",
      json::field("session_id", &NewParagraph::session_id),
      json::field("material_id", &NewParagraph::material_id),
      json::field("page", &NewParagraph::page),
      json::field("text", &NewParagraph::text),
      json::field("hash", &NewParagraph::hash),
      json::field("lossy", &NewParagraph::lossy,
                  "Whether this text came from a source that does not reproduce itself\n exactly — today, a capture "
                  "area read by OCR.\n\n Exact hash matching is the right answer for text read from an\n "
                  "accessibility tree, which yields the identical string every poll. Pixels\n do not: a glyph misread "
                  "on one pass and not the next produces a different\n hash for the same paragraph, and the passage "
                  "is filed again as something\n new. When this is set, "
                  "[`crate::database::paragraphs::ParagraphsRepo::save`]\n also asks whether the document already "
                  "holds something that *reads* the\n same — see [`crate::accessibility::similarity`] for why that "
                  "question is\n answered by edit distance rather than by SimHash."))
      .accepting_sequence();
}

// Saved as one row per flashcard. A later save for the same card overwrites the earlier evidence,
// and a null here replaces a stored id rather than keeping it.
struct NewCardExposure {
  // Must not be blank. The card and the optional ids are checked inside the transaction that
  // writes the row, so a failed check writes nothing.
  std::string flashcard_id;
  std::optional<std::string> material_id;
  std::optional<std::string> paragraph_id;
  std::optional<std::string> session_id;
  // Negative values of this, reread_count and source_chars are stored as 0.
  std::int64_t dwell_ms = 0;
  std::int64_t reread_count = 0;
  // Held to 0.0..1.0 on saving: 1.3 is stored as 1.0.
  double session_pos = 0.0;
  std::int64_t source_chars = 0;
  std::string capture_source;
};

constexpr auto record_spec(const NewCardExposure*) {
  return json::record<NewCardExposure>(
      "NewCardExposure", "Input payload for recording the reading evidence behind a card.",
      json::field("flashcard_id", &NewCardExposure::flashcard_id),
      json::field("material_id", &NewCardExposure::material_id),
      json::field("paragraph_id", &NewCardExposure::paragraph_id),
      json::field("session_id", &NewCardExposure::session_id),
      json::field("dwell_ms", &NewCardExposure::dwell_ms),
      json::field("reread_count", &NewCardExposure::reread_count),
      json::field("session_pos", &NewCardExposure::session_pos),
      json::field("source_chars", &NewCardExposure::source_chars),
      json::field("capture_source", &NewCardExposure::capture_source))
      .accepting_sequence();
}

// Logging adds a row under a new id on each call, so the same decision logged twice gives two
// rows.
struct NewPolicyTransition {
  std::string state_json;
  std::string action;
  double retention = 0.0;
  // Held between kMinPropensity and 1.0 when logged, while retention is stored as given.
  double propensity = 0.0;
  bool explored = false;
  std::string policy_version;
};

constexpr auto record_spec(const NewPolicyTransition*) {
  return json::record<NewPolicyTransition>(
      "NewPolicyTransition", "Input payload for logging a next-action decision.",
      json::field("state_json", &NewPolicyTransition::state_json),
      json::field("action", &NewPolicyTransition::action),
      json::field("retention", &NewPolicyTransition::retention),
      json::field("propensity", &NewPolicyTransition::propensity),
      json::field("explored", &NewPolicyTransition::explored),
      json::field("policy_version", &NewPolicyTransition::policy_version))
      .accepting_sequence();
}

}  // namespace tess::database
