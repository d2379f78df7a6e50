#pragma once
// The stores of the learning records: the reading evidence behind a card, the log of next-action
// decisions and the backlog of materials read but never turned into cards (the learner's
// deferrals, mutes and nudges). The streak is `StreakInfo::compute`. Time comes from the
// `Clock` passed in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/clock.hpp"
#include "database/database.hpp"
#include "database/learning_records.hpp"
#include "database/records.hpp"
#include "error/app_error.hpp"

namespace tess::database {

namespace exposure {

// The card's live evidence row, or none.
Result<std::optional<CardExposure>> find_for_card(const Database& db, std::string_view flashcard_id);
// Records (or replaces, keeping id and created_at; reviving a tombstone) the evidence of one
// card, the counts clamped to 0 and up and the position to 0..1; answers the stored row.
// A blank flashcard_id is InvalidInput "flashcard_id is required".
Result<CardExposure> record(const Database& db, const NewCardExposure& input, const config::Clock& clock);

}  // namespace exposure

// The learner's activity days (UTC day numbers of live sessions' starts and live recalls),
// each once, newest first; one index seek per day and kind of activity.
Result<std::vector<std::int64_t>> activity_days(Connection& conn);

namespace transitions {

inline constexpr double kMinPropensity = 0.000001;
inline constexpr std::int64_t kDefaultLimit = 100, kMaxLimit = 1'000;

// Logs one decision with a fresh id, decided now, the propensity held to 0.000001..1 and no
// reward yet; answers the stored row.
Result<PolicyTransition> log(const Database& db, const NewPolicyTransition& decision, const config::Clock& clock);
// Live decisions, newest first, at most `limit`.
Result<std::vector<PolicyTransition>> recent(const Database& db, std::int64_t limit);

}  // namespace transitions

namespace backlog {

// Every live material with live paragraphs, no live card and at least `?1` captured
// characters, with its listing fields and reading figures (the first ten columns of a
// BacklogItem), in material id order: read from the per-material totals the store keeps, never
// from the paragraphs or the materials themselves. No LIMIT.
extern const std::string_view BACKLOG_SQL;
// The number of rows of BACKLOG_SQL for the same `?1`.
extern const std::string_view BACKLOG_COUNT_SQL;
// Prunes the deferral rows of materials that are gone or now have a live card, then scores every
// qualifying material at one reading of `clock` and answers the best `limit`, highest first.
// Snoozed and muted entries are included.
Result<std::vector<BacklogItem>> list(const Database& db, std::int64_t limit, const config::Clock& clock);
// The number of backlog materials (snoozed and muted included); no prune.
Result<std::int64_t> count(const Database& db);
// One postponement: count + 1, snoozed for its cool-off, muted from the fourth on. The id is
// trimmed; blank is InvalidInput "material_id must not be empty". Read and upsert are one
// transaction, so two deferrals at once both count.
Status defer(const Database& db, std::string_view material_id, const config::Clock& clock);
// "Not now" for a session: defers the material of the newest of the session's latest 200 live
// paragraphs that has one; nothing to defer is success. Blank is InvalidInput
// "session_id must not be empty".
Status defer_session(const Database& db, std::string_view session_id, const config::Clock& clock);
// Mutes or un-mutes; un-muting ends the snooze, muting keeps it.
Status set_muted(const Database& db, std::string_view material_id, bool muted, const config::Clock& clock);

}  // namespace backlog

// A nudge about the material went out: last_nudged_at = now and a snooze of three days that
// never shortens a longer one.
Status record_backlog_nudge(const Database& db, std::string_view material_id, const config::Clock& clock);

}  // namespace tess::database
