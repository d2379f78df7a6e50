#pragma once
// The backlog and the streak as the store computed them before it kept per-material totals and
// sought the streak day by day: one grouped pass over every live paragraph, and the union of two
// scans. The tests hold the store's answers to these, row for row.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/clock.hpp"
#include "database/backlog.hpp"
#include "database/learning_records.hpp"
#include "database/learning_store.hpp"
#include "database/sqlite.hpp"
#include "database/streak.hpp"

namespace tess::database::reference {

inline constexpr std::string_view kBacklogSql = R"sql(
WITH per_session AS (
  SELECT material_id, session_id, MAX(captured_at) AS last_at, MIN(captured_at) AS first_at,
         COUNT(*) AS n, SUM(LENGTH(text)) AS chars
  FROM paragraph_snapshots
  WHERE deleted = 0 AND material_id IS NOT NULL
  GROUP BY material_id, session_id
)
SELECT m.id, m.title, m.kind, m.source,
       MAX(ps.last_at), MIN(ps.first_at), COUNT(*),
       COALESCE(SUM(CASE WHEN s.id IS NULL THEN 0
                         ELSE MAX(0, COALESCE(s.ended_at, s.started_at) - s.started_at) END), 0),
       SUM(ps.n), SUM(ps.chars),
       COALESCE(b.defer_count, 0), b.last_deferred_at, b.last_nudged_at, COALESCE(b.snooze_until, 0),
       COALESCE(b.muted, 0)
FROM per_session ps
JOIN materials m ON m.id = ps.material_id AND m.deleted = 0
LEFT JOIN sessions s ON s.id = ps.session_id AND s.deleted = 0
LEFT JOIN recall_backlog b ON b.material_id = m.id
WHERE NOT EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = m.id AND f.deleted = 0)
GROUP BY m.id
HAVING SUM(ps.chars) >= ?1
)sql";

// The listing's prune as it ran before the rows carried their marks, every row's material and
// cards looked up; and the rows it drops: those whose material is missing or deleted, or named by
// a live card.
inline constexpr std::string_view kPruneEveryRowSql =
    "DELETE FROM recall_backlog WHERE NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = recall_backlog.material_id "
    "AND m.deleted = 0) OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = recall_backlog.material_id AND "
    "f.deleted = 0)";
inline constexpr std::string_view kPrunableSql =
    "SELECT material_id FROM recall_backlog b WHERE NOT EXISTS (SELECT 1 FROM materials m WHERE m.id = b.material_id "
    "AND m.deleted = 0) OR EXISTS (SELECT 1 FROM flashcards f WHERE f.material_id = b.material_id AND f.deleted = 0) "
    "ORDER BY material_id";

inline constexpr std::string_view kActivityDaysSql =
    "SELECT DISTINCT CAST(started_at / 86400000 AS INTEGER) AS day FROM sessions WHERE deleted = 0 UNION SELECT "
    "DISTINCT CAST(reviewed_at / 86400000 AS INTEGER) AS day FROM recalls WHERE deleted = 0 ORDER BY day DESC";

// Sorts entries highest score first in the total order of doubles, keeping the given order among
// equal scores, and keeps the first `limit`.
template <class T>
void rank(std::vector<T>& entries, std::int64_t limit) {
  TopRanked<T> top(limit);
  for (auto& e : entries) top.offer(std::move(e));
  entries = std::move(top).take();
}

// One row of that query's fifteen columns (a BacklogItem's, in its order), not yet scored or
// worded.
inline Result<BacklogItem> item_from_row(const Row& r) {
  BacklogItem it;
  if (auto s = r.read(it.material_id, it.title, it.kind, it.source, it.last_read_at, it.first_read_at,
                      it.session_count, it.read_ms, it.paragraph_count, it.captured_chars, it.defer_count,
                      it.last_deferred_at, it.last_nudged_at, it.snooze_until, it.muted);
      !s)
    return fail(std::move(s.error()));
  return it;
}

// The backlog's rows as that query gives them (grouped by material, so in material id order),
// each scored and worded at `now`, ranked and cut to `limit`.
inline std::vector<BacklogItem> backlog(Connection& conn, std::int64_t limit, std::int64_t now,
                                        std::int64_t min_chars = MIN_CAPTURED_CHARS) {
  auto rows = conn.query_all(
      kBacklogSql,
      [&](const Row& r) -> Result<BacklogItem> {
        auto it = item_from_row(r);
        if (!it) return it;
        auto v = assess(now, it->last_read_at, it->captured_chars, it->read_ms, it->session_count, it->defer_count);
        it->score = v.score;
        it->reason = std::move(v.reason);
        return it;
      },
      min_chars);
  if (!rows) return {};
  std::stable_sort(rows->begin(), rows->end(),
                   [](const BacklogItem& a, const BacklogItem& b) { return a.material_id < b.material_id; });
  rank(*rows, limit);
  return std::move(*rows);
}

inline std::int64_t backlog_count(Connection& conn, std::int64_t min_chars = MIN_CAPTURED_CHARS) {
  return conn.query_row("SELECT COUNT(*) FROM (" + std::string(kBacklogSql) + ")", column<std::int64_t>, min_chars)
      .value_or(-1);
}

// The material ids of the rows that prune drops, and of the rows marked for it.
inline std::vector<std::string> prunable(Connection& conn) {
  return conn.query_all(kPrunableSql, column<std::string>).value_or(std::vector<std::string>{"(failed)"});
}
inline std::vector<std::string> marked_prunable(Connection& conn) {
  return conn.query_all("SELECT material_id FROM recall_backlog WHERE prunable = 1 ORDER BY material_id",
                        column<std::string>)
      .value_or(std::vector<std::string>{"(failed)"});
}
inline std::vector<std::string> answered(Connection& conn) {
  return conn.query_all("SELECT material_id FROM recall_backlog ORDER BY material_id", column<std::string>)
      .value_or(std::vector<std::string>{"(failed)"});
}

inline std::vector<std::int64_t> activity_days(Connection& conn) {
  return conn.query_all(kActivityDaysSql, column<std::int64_t>).value_or(std::vector<std::int64_t>{-1});
}

inline StreakInfo streak(Connection& conn, const config::Clock& clock) {
  const auto s = summarize(reference::activity_days(conn), clock);
  return StreakInfo{s.current, s.best, s.today_active};
}

}  // namespace tess::database::reference
