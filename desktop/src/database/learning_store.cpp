#include "database/learning_store.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "database/backlog.hpp"
#include "database/fsrs.hpp"
#include "database/local_stamp.hpp"
#include "database/references.hpp"
#include "database/streak.hpp"
#include "text/unicode.hpp"
#include "text/uuid.hpp"

namespace tess::database {

// ---------------------------------------------------------------------------------------------
// Card exposure

namespace exposure {

namespace {
const std::string& exposure_columns() {
  static const std::string cols = select_list<CardExposure>();
  return cols;
}
}  // namespace

Result<std::optional<CardExposure>> find_for_card(const Database& db, std::string_view flashcard_id) {
  return db.query_optional(
      "SELECT " + exposure_columns() + " FROM card_exposure WHERE flashcard_id = ?1 AND deleted = 0",
      read_record<CardExposure>, flashcard_id);
}

Result<CardExposure> record(const Database& db, const NewCardExposure& in, const config::Clock& clock) {
  if (text::is_blank(in.flashcard_id)) return invalid_input("flashcard_id is required");
  const std::int64_t now = clock.now_ms();
  auto existing = find_for_card(db, in.flashcard_id);
  if (!existing) return fail(std::move(existing.error()));
  const std::string id = *existing ? (*existing)->id : text::new_uuid_v4();
  const std::int64_t dwell = std::max<std::int64_t>(in.dwell_ms, 0);
  const std::int64_t rereads = std::max<std::int64_t>(in.reread_count, 0);
  const std::int64_t chars = std::max<std::int64_t>(in.source_chars, 0);
  const double pos = database::clamp(in.session_pos, 0.0, 1.0);
  // The evidence names a card, and optionally its material, paragraph and session, that are here.
  auto n = db.transaction([&](Connection& conn) -> Result<std::int64_t> {
    for (const auto& [table, ref] : {std::pair{Table::Flashcards, std::optional<std::string>(in.flashcard_id)},
                                     std::pair{Table::Materials, in.material_id},
                                     std::pair{Table::ParagraphSnapshots, in.paragraph_id},
                                     std::pair{Table::Sessions, in.session_id}}) {
      if (auto known = require_live(conn, table, ref); !known) return fail(std::move(known.error()));
    }
    return conn.execute(
      "INSERT INTO card_exposure (id, flashcard_id, material_id, paragraph_id, session_id, dwell_ms, reread_count, "
      "session_pos, source_chars, capture_source, created_at, updated_at, dirty) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, 1) "
      "ON CONFLICT(flashcard_id) DO UPDATE SET material_id = excluded.material_id, paragraph_id = "
      "excluded.paragraph_id, "
      "session_id = excluded.session_id, dwell_ms = excluded.dwell_ms, reread_count = excluded.reread_count, "
      "session_pos = excluded.session_pos, source_chars = excluded.source_chars, "
      "capture_source = excluded.capture_source, " + local_stamp_on_conflict("card_exposure") + ", deleted = 0, dirty = 1",
      id, in.flashcard_id, in.material_id, in.paragraph_id, in.session_id, dwell, rereads, pos, chars,
      in.capture_source, now);
  });
  if (!n) return fail(std::move(n.error()));
  auto back = find_for_card(db, in.flashcard_id);
  if (!back) return fail(std::move(back.error()));
  if (!*back) return fail(AppError::internal("card exposure vanished after the write"));
  return std::move(**back);
}

}  // namespace exposure

// ---------------------------------------------------------------------------------------------
// Policy decision log

namespace transitions {

namespace {
const std::string& transition_columns() {
  static const std::string cols = select_list<PolicyTransition>();
  return cols;
}
}  // namespace

Result<PolicyTransition> log(const Database& db, const NewPolicyTransition& d, const config::Clock& clock) {
  const std::string id = text::new_uuid_v4();
  const std::int64_t now = clock.now_ms();
  // A NaN cannot arrive through JSON; held to the lower end should one come from code.
  const double propensity = database::clamp(d.propensity, kMinPropensity, 1.0);
  auto n = db.execute(
      "INSERT INTO policy_transitions (id, decided_at, state_json, action, retention, propensity, explored, "
      "policy_version, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?2, ?2, 1)",
      id, now, d.state_json, d.action, d.retention, propensity, d.explored, d.policy_version);
  if (!n) return fail(std::move(n.error()));
  return db.query_row("SELECT " + transition_columns() + " FROM policy_transitions WHERE id = ?1",
                      read_record<PolicyTransition>, id);
}

Result<std::vector<PolicyTransition>> recent(const Database& db, std::int64_t limit) {
  return db.query_all(
      "SELECT " + transition_columns() + " FROM policy_transitions WHERE deleted = 0 ORDER BY decided_at DESC LIMIT ?1",
      read_record<PolicyTransition>, limit);
}

}  // namespace transitions

// ---------------------------------------------------------------------------------------------
// Streak

namespace {

// The activity day of a time, as the store counts it: the time divided by a day, rounded towards
// zero (SQLite's integer division).
constexpr std::string_view kNewestSessionDay =
    "SELECT CAST(started_at / 86400000 AS INTEGER) FROM sessions WHERE deleted = 0 AND started_at <= ?1 "
    "ORDER BY started_at DESC LIMIT 1";
constexpr std::string_view kNewestRecallDay =
    "SELECT CAST(reviewed_at / 86400000 AS INTEGER) FROM recalls WHERE deleted = 0 AND reviewed_at <= ?1 "
    "ORDER BY reviewed_at DESC LIMIT 1";

// The last time whose day comes before `day`; none when no time does.
std::optional<std::int64_t> last_time_before(std::int64_t day) {
  // Rounding towards zero puts (-1 day, +1 day) on day 0; day d > 0 starts at d days, day d <= 0
  // at (d - 1) days + 1 ms.
  std::int64_t start = 0;
  if (day > 0) {
    if (__builtin_mul_overflow(day, config::kMsPerDay, &start)) return std::numeric_limits<std::int64_t>::max();
  } else {
    if (__builtin_mul_overflow(day - 1, config::kMsPerDay, &start) || __builtin_add_overflow(start, 1, &start))
      return std::nullopt;
  }
  if (start == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return start - 1;
}

}  // namespace

// The activity days newest first, each found by one seek into the live sessions' or live recalls'
// index on their time: the newest day at or before the bound, then the bound moves below it.
Result<std::vector<std::int64_t>> activity_days(Connection& conn) {
  auto sessions = conn.prepare_cached(kNewestSessionDay);
  if (!sessions) return fail(std::move(sessions.error()));
  auto recalls = conn.prepare_cached(kNewestRecallDay);
  if (!recalls) return fail(std::move(recalls.error()));
  // The day of the newest row at or before `bound`, or none.
  auto newest = [](CachedStatement& stmt, std::int64_t bound) -> Result<std::optional<std::int64_t>> {
    if (auto b = stmt->bind_all(bound); !b) return fail(std::move(b.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<std::int64_t>{};
    auto day = stmt->row().get<std::int64_t>(0);
    if (!day) return fail(std::move(day.error()));
    return std::optional<std::int64_t>(*day);
  };
  std::vector<std::int64_t> days;
  std::int64_t bound = std::numeric_limits<std::int64_t>::max();
  std::optional<std::int64_t> session, recall;
  bool seek_session = true, seek_recall = true;
  for (;;) {
    if (seek_session) {
      auto s = newest(*sessions, bound);
      if (!s) return fail(std::move(s.error()));
      session = *s;
    }
    if (seek_recall) {
      auto r = newest(*recalls, bound);
      if (!r) return fail(std::move(r.error()));
      recall = *r;
    }
    if (!session && !recall) break;
    const std::int64_t day = std::max(session.value_or(std::numeric_limits<std::int64_t>::min()),
                                      recall.value_or(std::numeric_limits<std::int64_t>::min()));
    days.push_back(day);
    const auto next = last_time_before(day);
    if (!next) break;
    bound = *next;
    // A stream whose newest day lies below this one still holds it below the new bound.
    seek_session = session == day;
    seek_recall = recall == day;
  }
  return days;
}

Result<StreakInfo> StreakInfo::compute(const Database& db, const config::Clock& clock) {
  auto conn = db.conn();
  if (!conn) return fail(std::move(conn.error()));
  auto days = activity_days(**conn);
  if (!days) return fail(std::move(days.error()));
  const auto s = database::summarize(*days, clock);
  return StreakInfo{s.current, s.best, s.today_active};
}

// ---------------------------------------------------------------------------------------------
// Backlog

namespace backlog {

// The per-material totals that the store keeps with every write of paragraphs, sessions, cards and
// materials (migrations 15 and 18), in material id order, so that equal scores keep one fixed
// order. The material's listing fields sit beside its figures: no material is looked up, and the
// backlog's partial index answers this and the count without reading the table.
const std::string_view BACKLOG_SQL = R"sql(
SELECT material_id, title, kind, source, last_read_at, first_read_at, session_count, read_ms, paragraph_count,
       captured_chars
FROM material_totals
WHERE live = 1 AND card_count = 0 AND paragraph_count > 0 AND captured_chars >= ?1
ORDER BY material_id
)sql";

const std::string_view BACKLOG_COUNT_SQL = R"sql(
SELECT COUNT(*)
FROM material_totals
WHERE live = 1 AND card_count = 0 AND paragraph_count > 0 AND captured_chars >= ?1
)sql";

namespace {

// The learner's answers (recall_backlog) that the listing adds to each row of BACKLOG_SQL.
constexpr std::string_view kAnswersSql =
    "SELECT material_id, defer_count, last_deferred_at, last_nudged_at, snooze_until, muted FROM recall_backlog";

// The prune: the rows whose material is missing or deleted, or named by a live card. The writes
// that make a row so mark it (migration 19), so the prune reads the marked rows alone, and a
// listing with none to drop writes nothing (and waits for no other writer).
constexpr std::string_view kAnyPrunableSql = "SELECT EXISTS (SELECT 1 FROM recall_backlog WHERE prunable = 1)";
constexpr std::string_view kPruneSql = "DELETE FROM recall_backlog WHERE prunable = 1";

Result<std::string> checked_material(std::string_view material_id) {
  const auto id = text::trim(material_id);
  if (id.empty()) return invalid_input("material_id must not be empty");
  return std::string(id);
}

Status defer_trimmed(const Database& db, const std::string& id, const config::Clock& clock) {
  const std::int64_t now = clock.now_ms();
  return db.transaction([&](Connection& conn) -> Status {
    if (auto known = require_live(conn, Table::Materials, std::string_view(id)); !known) return fail(std::move(known.error()));
    auto old =
        conn.query_optional("SELECT defer_count FROM recall_backlog WHERE material_id = ?1", column<std::int64_t>, id);
    if (!old) return fail(std::move(old.error()));
    const auto d = ::tess::database::next_deferral(old->value_or(0), now);
    auto n = conn.execute(
        "INSERT INTO recall_backlog (material_id, defer_count, last_deferred_at, snooze_until, muted, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?3, ?3) ON CONFLICT(material_id) DO UPDATE SET "
        "defer_count = excluded.defer_count, last_deferred_at = excluded.last_deferred_at, "
        "snooze_until = excluded.snooze_until, muted = excluded.muted, updated_at = excluded.updated_at",
        id, d.defer_count, now, d.snooze_until, d.muted);
    if (!n) return fail(std::move(n.error()));
    return {};
  });
}

}  // namespace

namespace {

// The learner's answers about one material: a row of recall_backlog.
struct Answers {
  std::int64_t defer_count = 0;
  std::optional<std::int64_t> last_deferred_at;
  std::optional<std::int64_t> last_nudged_at;
  std::int64_t snooze_until = 0;
  bool muted = false;
};

// Material ids looked up without a copy of the id.
struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using AnswersById = std::unordered_map<std::string, Answers, IdHash, std::equal_to<>>;

// Every material's answers: a few hundred rows read once, rather than a look-up per entry.
Result<AnswersById> answers_by_material(Connection& conn) {
  AnswersById out;
  auto read = conn.for_each(kAnswersSql, [&](const Row& r) -> Result<bool> {
    std::string id;
    Answers a;
    if (auto s = r.read(id, a.defer_count, a.last_deferred_at, a.last_nudged_at, a.snooze_until, a.muted); !s)
      return fail(std::move(s.error()));
    out.insert_or_assign(std::move(id), a);
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

// What a row of BACKLOG_SQL is scored by, its texts checked but not copied.
struct Figures {
  std::string_view material_id;
  std::int64_t last_read_at = 0, first_read_at = 0, session_count = 0, read_ms = 0, paragraph_count = 0,
               captured_chars = 0;
};

Result<Figures> figures_of(const Row& r) {
  for (int text_column : {0, 2, 3})
    if (r.type(text_column) != ColumnType::Text) return fail(r.type_error(text_column));
  if (r.type(1) != ColumnType::Text && r.type(1) != ColumnType::Null) return fail(r.type_error(1));
  Figures f;
  f.material_id = r.text(0);
  std::int64_t* ints[] = {&f.last_read_at, &f.first_read_at, &f.session_count, &f.read_ms, &f.paragraph_count,
                          &f.captured_chars};
  for (int i = 0; i < 6; ++i) {
    auto v = r.get<std::int64_t>(4 + i);
    if (!v) return fail(std::move(v.error()));
    *ints[i] = *v;
  }
  return f;
}

// The whole entry of a row that is kept, with the material's answers (none: never deferred,
// muted or nudged).
BacklogItem item_of(const Row& r, const Figures& f, const Answers* a, double score) {
  BacklogItem it;
  it.material_id = std::string(f.material_id);
  if (r.type(1) == ColumnType::Text) it.title = std::string(r.text(1));
  it.kind = std::string(r.text(2));
  it.source = std::string(r.text(3));
  it.last_read_at = f.last_read_at;
  it.first_read_at = f.first_read_at;
  it.session_count = f.session_count;
  it.read_ms = f.read_ms;
  it.paragraph_count = f.paragraph_count;
  it.captured_chars = f.captured_chars;
  if (a != nullptr) {
    it.defer_count = a->defer_count;
    it.last_deferred_at = a->last_deferred_at;
    it.last_nudged_at = a->last_nudged_at;
    it.snooze_until = a->snooze_until;
    it.muted = a->muted;
  }
  it.score = score;
  return it;
}

}  // namespace

Result<std::vector<BacklogItem>> list(const Database& db, std::int64_t limit, const config::Clock& clock) {
  auto conn = db.conn();
  if (!conn) return fail(std::move(conn.error()));
  auto prunable = (*conn)->query_row(kAnyPrunableSql, column<bool>);
  if (!prunable) return fail(std::move(prunable.error()));
  if (*prunable) {
    if (auto n = (*conn)->execute(kPruneSql); !n) return fail(std::move(n.error()));
  }
  auto answers = answers_by_material(**conn);
  if (!answers) return fail(std::move(answers.error()));
  // Every qualifying material is scored at one instant; only the best `limit` are built.
  const std::int64_t now = clock.now_ms();
  ::tess::database::TopRanked<BacklogItem> top(limit);
  auto read = (*conn)->for_each(
      BACKLOG_SQL,
      [&](const Row& r) -> Result<bool> {
        auto f = figures_of(r);
        if (!f) return fail(std::move(f.error()));
        const auto found = answers->find(f->material_id);
        const Answers* a = found == answers->end() ? nullptr : &found->second;
        const double score = ::tess::database::revisit_score(::tess::database::age_at(now, f->last_read_at),
                                                             f->captured_chars, f->read_ms, f->session_count,
                                                             a != nullptr ? a->defer_count : 0);
        if (top.admits(score)) top.offer(item_of(r, *f, a, score));
        return true;
      },
      ::tess::database::MIN_CAPTURED_CHARS);
  if (!read) return fail(std::move(read.error()));
  auto items = std::move(top).take();
  // Only the entries kept are worded.
  for (auto& it : items) {
    it.reason = ::tess::database::revisit_reason(::tess::database::age_at(now, it.last_read_at), it.read_ms,
                                                 it.session_count, it.defer_count);
  }
  return items;
}

Result<std::int64_t> count(const Database& db) {
  return db.query_row(BACKLOG_COUNT_SQL, column<std::int64_t>, ::tess::database::MIN_CAPTURED_CHARS);
}

Status defer(const Database& db, std::string_view material_id, const config::Clock& clock) {
  auto id = checked_material(material_id);
  if (!id) return fail(std::move(id.error()));
  return defer_trimmed(db, *id, clock);
}

Status defer_session(const Database& db, std::string_view session_id, const config::Clock& clock) {
  const auto sid = text::trim(session_id);
  if (sid.empty()) return invalid_input("session_id must not be empty");
  {
    auto conn = db.conn();
    if (!conn) return fail(std::move(conn.error()));
    if (auto known = require_live(**conn, Table::Sessions, sid); !known) return fail(std::move(known.error()));
  }
  auto material = db.query_optional(
      "SELECT material_id FROM (SELECT material_id, captured_at FROM paragraph_snapshots WHERE session_id = ?1 AND "
      "deleted = 0 ORDER BY captured_at DESC LIMIT ?2) WHERE material_id IS NOT NULL ORDER BY captured_at DESC LIMIT 1",
      column<std::string>, sid, ::tess::database::kSessionParagraphsRead);
  if (!material) return fail(std::move(material.error()));
  if (!*material) return {};
  return defer_trimmed(db, **material, clock);
}

Status set_muted(const Database& db, std::string_view material_id, bool muted, const config::Clock& clock) {
  auto id = checked_material(material_id);
  if (!id) return fail(std::move(id.error()));
  const std::int64_t now = clock.now_ms();
  return db.transaction([&](Connection& conn) -> Status {
    if (auto known = require_live(conn, Table::Materials, std::string_view(*id)); !known)
      return fail(std::move(known.error()));
    auto n = conn.execute(
        "INSERT INTO recall_backlog (material_id, muted, snooze_until, created_at, updated_at) VALUES (?1, ?2, 0, ?3, "
        "?3) "
        "ON CONFLICT(material_id) DO UPDATE SET muted = excluded.muted, "
        "snooze_until = CASE WHEN excluded.muted = 0 THEN 0 ELSE recall_backlog.snooze_until END, "
        "updated_at = excluded.updated_at",
        *id, muted, now);
    if (!n) return fail(std::move(n.error()));
    return {};
  });
}

}  // namespace backlog

Status record_backlog_nudge(const Database& db, std::string_view material_id, const config::Clock& clock) {
  const std::int64_t now = clock.now_ms();
  auto n = db.execute(
      "INSERT INTO recall_backlog (material_id, last_nudged_at, snooze_until, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?2, ?2) ON CONFLICT(material_id) DO UPDATE SET last_nudged_at = excluded.last_nudged_at, "
      "snooze_until = MAX(recall_backlog.snooze_until, excluded.snooze_until), updated_at = excluded.updated_at",
      material_id, now, now + ::tess::database::kNudgeSnoozeMs);
  if (!n) return fail(std::move(n.error()));
  return {};
}

}  // namespace tess::database
