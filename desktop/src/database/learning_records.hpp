/*
 * Carries learning data between JSON, the store's tables and its callers. CardExposure mirrors a
 * stored row and is read back after each write, whereas StreakInfo and BacklogItem are worked out
 * on request and have no row of their own. A BacklogItem joins two sources in memory: the
 * material's running totals and the learner's answers from recall_backlog.
 */
#pragma once
// Records of review scheduling and the learning records: a new card's input, the reading
// evidence behind a card, the streak and one backlog entry. JSON keys are the field names, every
// key always written (null for an absent optional value), as in records.hpp.

#include <cstdint>
#include <optional>
#include <string>

#include "database/records.hpp"
#include "json/codec.hpp"

namespace tess::config {
// A forward declaration is enough, as StreakInfo::compute takes the clock and the database by
// reference.
class Clock;
}

namespace tess::database {

class Database;

// One card of a batch to create; unknown keys are ignored, `material_id` may be absent or null.
struct NewFlashcard {
  std::string prompt;
  std::string answer;
  std::optional<std::string> material_id;
};

constexpr auto record_spec(const NewFlashcard*) {
  return json::record<NewFlashcard>("NewFlashcard", "", json::field("prompt", &NewFlashcard::prompt),
                                    json::field("answer", &NewFlashcard::answer),
                                    json::field("material_id", &NewFlashcard::material_id).optional_key());
}

// One row of card_exposure (one per flashcard).
struct CardExposure {
  // Belongs to the row, not to the save. Saving over a deleted row generates a fresh UUID, but the
  // conflict branch does not write it, so the caller learns the id in force from the read after
  // the write.
  std::string id;
  std::string flashcard_id;
  std::optional<std::string> material_id;
  std::optional<std::string> paragraph_id;
  std::optional<std::string> session_id;
  std::int64_t dwell_ms = 0;
  std::int64_t reread_count = 0;
  double session_pos = 0.0;
  std::int64_t source_chars = 0;
  std::string capture_source;
  // A first save gives created_at and updated_at the same clock reading.
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // A new save for the card sets this back to false, reviving a deleted row; look-ups by card skip
  // deleted rows.
  bool deleted = false;
  bool dirty = false;
};

// The store selects and reads rows through this record type, so a field added here needs a column
// in card_exposure, and the insert in exposure::record has to fill it.
constexpr auto record_spec(const CardExposure*) {
  return json::record<CardExposure>(
      "CardExposure", "Reading-side evidence for a generated card — the encoding half of the trace.",
      json::field("id", &CardExposure::id), json::field("flashcard_id", &CardExposure::flashcard_id),
      json::field("material_id", &CardExposure::material_id), json::field("paragraph_id", &CardExposure::paragraph_id),
      json::field("session_id", &CardExposure::session_id), json::field("dwell_ms", &CardExposure::dwell_ms),
      json::field("reread_count", &CardExposure::reread_count), json::field("session_pos", &CardExposure::session_pos),
      json::field("source_chars", &CardExposure::source_chars),
      json::field("capture_source", &CardExposure::capture_source),
      json::field("created_at", &CardExposure::created_at), json::field("updated_at", &CardExposure::updated_at),
      json::field("deleted", &CardExposure::deleted), json::field("dirty", &CardExposure::dirty));
}

// Days are whole multiples of 86,400,000 ms since the epoch, so 172,799,999 falls on day 1 and
// 172,800,000 on day 2. A day with both a session and a recall counts once: sessions on days 5 and
// 3 with recalls on 5 and 4 give 5, 4, 3.
struct StreakInfo {
  // compute() fills the members by position. Swapping current and best, which share a type, would
  // still compile and exchange their values.
  std::int64_t current = 0;
  std::int64_t best = 0;
  bool today_active = false;
  friend bool operator==(const StreakInfo&, const StreakInfo&) = default;

  // Recomputed from the live sessions and recalls on every call (learning_store.cpp).
  static Result<StreakInfo> compute(const Database& db, const config::Clock& clock);
};

constexpr auto record_spec(const StreakInfo*) {
  return json::record<StreakInfo>(
      "StreakInfo", "Streak stats computed from sessions + recalls.",
      json::field("current", &StreakInfo::current, "Consecutive days with activity ending today or yesterday."),
      json::field("best", &StreakInfo::best, "All-time best consecutive streak."),
      json::field("today_active", &StreakInfo::today_active,
                  "Whether today already has at least one session or recall."));
}

// A material qualifies when it is live, has no cards, has at least one paragraph and reaches
// MIN_CAPTURED_CHARS. All that qualify are scored at one instant, but full entries are built only
// for scores that can still make the requested number. A material without a recall_backlog row
// keeps the defaults below for its answers.
struct BacklogItem {
  std::string material_id;
  // Empty when the stored title is NULL; a NULL kind or source fails the whole listing instead.
  std::optional<std::string> title;
  std::string kind;
  std::string source;
  std::int64_t last_read_at = 0;
  std::int64_t first_read_at = 0;
  std::int64_t session_count = 0;
  std::int64_t read_ms = 0;
  std::int64_t paragraph_count = 0;
  std::int64_t captured_chars = 0;
  // Feeds both the score and the reason. A deferral reads the old count and writes the next one in
  // a single transaction, starting from 0 when there is no row.
  std::int64_t defer_count = 0;
  std::optional<std::int64_t> last_deferred_at;
  std::optional<std::int64_t> last_nudged_at;
  // A nudge can only move this later: with 5000 stored, a nudge that works out 3000 leaves 5000. A
  // deferral sets it outright, and unmuting resets it to 0.
  std::int64_t snooze_until = 0;
  // Neither the listing nor the count filters on this or on snooze_until, so muted and snoozed
  // materials appear in both.
  bool muted = false;
  double score = 0.0;
  // Filled in after the ranking, for the kept entries alone, using the same clock reading as the
  // score.
  std::string reason;
};

constexpr auto record_spec(const BacklogItem*) {
  return json::record<BacklogItem>(
      "BacklogItem",
      "A material the learner read but never turned into flashcards — something\n they know they studied and that "
      "spaced repetition has never touched.\n\n Derived per query from the captured paragraphs, the absence of "
      "cards, and\n the learner's deferral history (`recall_backlog`); see\n [`crate::database::backlog`].",
      json::field("material_id", &BacklogItem::material_id), json::field("title", &BacklogItem::title),
      json::field("kind", &BacklogItem::kind),
      json::field("source", &BacklogItem::source, "`system` (on-screen capture), `hardcopy` (camera), `mobile`."),
      json::field("last_read_at", &BacklogItem::last_read_at, "When the learner last had this material open."),
      json::field("first_read_at", &BacklogItem::first_read_at,
                  "The first time it was captured — how long it has been sitting unlearned."),
      json::field("session_count", &BacklogItem::session_count,
                  "Distinct reading sessions; >1 means they came back to it."),
      json::field("read_ms", &BacklogItem::read_ms, "Total time those sessions were open, in ms."),
      json::field("paragraph_count", &BacklogItem::paragraph_count),
      json::field("captured_chars", &BacklogItem::captured_chars),
      json::field("defer_count", &BacklogItem::defer_count),
      json::field("last_deferred_at", &BacklogItem::last_deferred_at),
      json::field("last_nudged_at", &BacklogItem::last_nudged_at),
      json::field("snooze_until", &BacklogItem::snooze_until,
                  "Epoch ms before which this must not be nudged about (0 = never snoozed)."),
      json::field("muted", &BacklogItem::muted),
      json::field("score", &BacklogItem::score,
                  "Revisit priority in `0.0..=1.0` — see [`crate::database::backlog::revisit_score`]."),
      json::field("reason", &BacklogItem::reason,
                  "Learner-facing \"why this, why now\", shared by the Home card and the\n notification body so both "
                  "say the same thing."));
}

}  // namespace tess::database
