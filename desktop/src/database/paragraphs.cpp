/*
 * Turns a captured paragraph into either an already stored snapshot or a new row, and lists, edits
 * and tombstones rows. A save looks for an exact match on a plain connection first, then repeats
 * that look-up inside a transaction, where lossy text also gets the near-duplicate test before
 * anything is inserted. Reads share one SELECT prefix, so the columns always fit the record they
 * are read into. The look-ups and lists see only rows with deleted = 0, so a tombstoned paragraph
 * that is captured again becomes a new row.
 */
#include "database/paragraphs.hpp"

#include <string>

#include "database/local_stamp.hpp"
#include "text/simhash.hpp"
#include "config/clock.hpp"
#include "database/content_records.hpp"
#include "database/paragraph_dedup.hpp"
#include "database/references.hpp"
#include "database/user_switch.hpp"
#include "text/uuid.hpp"

namespace tess::database {

namespace {

// Built once, on first use. The trailing space matters: callers append their WHERE clause
// directly.
const std::string& snapshot_select() {
  static const std::string sql = "SELECT " + select_list<ParagraphSnapshot>() + " FROM paragraph_snapshots ";
  return sql;
}

}  // namespace

namespace {

// The newest live snapshot with the paragraph's hash: within its material, or within its session
// when it has none. Text that reproduces exactly (read from an accessibility tree) must also be
// the same text: the hash folds case and punctuation, and two code blocks that differ only there
// ("dict(a=1)" and "dict([('a', 1)])") are two paragraphs.
Result<std::optional<ParagraphSnapshot>> exact_match(Connection& conn, const NewParagraph& p) {
  // Only one of two fixed column names goes into the SQL text; the values are bound as parameters.
  const std::string scope = p.material_id ? "material_id" : "session_id";
  const std::string& key = p.material_id ? *p.material_id : p.session_id;
  const std::string where = "WHERE " + scope + " = ?1 AND hash = ?2 AND deleted = 0 ";
  const std::string order = "ORDER BY captured_at DESC LIMIT 1";
  // Lossy text stops at the hash, because two readings of one paragraph may differ in case or
  // punctuation and still share it.
  if (p.lossy) return conn.query_optional(snapshot_select() + where + order, read_record<ParagraphSnapshot>, key, p.hash);
  return conn.query_optional(snapshot_select() + where + "AND text = ?3 " + order, read_record<ParagraphSnapshot>, key,
                             p.hash, p.text);
}

}  // namespace

Result<ParagraphSnapshot> ParagraphsRepo::save(const Database& db, const NewParagraph& p, const config::Clock& clock) {
  auto stored = store(db, p, clock);
  if (!stored) return fail(std::move(stored.error()));
  return std::move(stored->snapshot);
}

// Returns inserted = false for a match and true for a new row. A match answers the stored snapshot
// as it is; the text just captured is dropped.
Result<StoredParagraph> ParagraphsRepo::store(const Database& db, const NewParagraph& p, const config::Clock& clock) {
  auto matched = [](ParagraphSnapshot s) { return StoredParagraph{std::move(s), false}; };
  if (auto open = admits_new_content(db); !open) return fail(std::move(open.error()));
  // Most saves of a capture loop are paragraphs read again: answer those without the write lock.
  {
    // The block ends the use of this connection before db.transaction starts, so it is not held
    // while waiting for the write lock.
    auto c = db.conn();
    if (!c) return fail(std::move(c.error()));
    auto exact = exact_match(**c, p);
    if (!exact) return fail(std::move(exact.error()));
    if (*exact) return matched(std::move(**exact));
  }
  // Otherwise decide and insert under the write lock, so a concurrent save of the same
  // paragraph either sees this one or is seen by it.
  return db.transaction([&](Connection& conn) -> Result<StoredParagraph> {
    // Asked again because another thread may have inserted the paragraph between the first look-up
    // and the start of this transaction.
    auto exact = exact_match(conn, p);
    if (!exact) return fail(std::move(exact.error()));
    if (*exact) return matched(std::move(**exact));

    if (database::wants_near_duplicate_test(p.material_id.has_value(), p.lossy)) {
      // Newest first is required by newest_near_duplicate, which keeps the front of the list. The
      // LIMIT spares reading rows it would cut off anyway.
      auto candidates = conn.query_all(snapshot_select() +
                                           "WHERE material_id = ?1 AND deleted = 0 ORDER BY captured_at DESC LIMIT ?2",
                                       read_record<ParagraphSnapshot>, *p.material_id,
                                       static_cast<std::int64_t>(database::kNearDuplicateCandidates));
      if (!candidates) return fail(std::move(candidates.error()));
      if (auto near = database::newest_near_duplicate(p.text, std::move(*candidates))) return matched(std::move(*near));
    }

    // A paragraph belongs to a live session, and to a live material when it names one: an unknown
    // one is not found, not a failed store.
    if (auto known = require_live(conn, Table::Sessions, std::string_view(p.session_id)); !known)
      return fail(std::move(known.error()));
    if (auto known = require_live(conn, Table::Materials, p.material_id); !known) return fail(std::move(known.error()));

    ParagraphSnapshot s;
    s.id = text::new_uuid_v4();
    // One clock reading serves both fields and is bound once as ?7 for both columns, so a new row
    // starts with equal times.
    s.captured_at = s.updated_at = clock.now_ms();
    auto n = conn.execute(
        "INSERT INTO paragraph_snapshots (id, session_id, material_id, page, text, hash, captured_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        s.id, p.session_id, p.material_id, p.page, p.text, p.hash, s.captured_at);
    if (!n) return fail(std::move(n.error()));
    // The answer is assembled here instead of being read back, so a column added to the INSERT
    // must be copied here too.
    s.session_id = p.session_id;
    s.material_id = p.material_id;
    s.page = p.page;
    s.text = p.text;
    s.hash = p.hash;
    s.dirty = true;
    return StoredParagraph{std::move(s), true};
  });
}

Result<std::vector<ParagraphSnapshot>> ParagraphsRepo::list_for_session(const Database& db, std::string_view session_id,
                                                                        std::int64_t limit) {
  return db.query_all(snapshot_select() + "WHERE session_id = ?1 AND deleted = 0 ORDER BY captured_at DESC LIMIT ?2",
                      read_record<ParagraphSnapshot>, session_id, limit);
}

Result<std::vector<ParagraphSnapshot>> ParagraphsRepo::list_for_material(const Database& db,
                                                                         std::string_view material_id,
                                                                         std::int64_t limit) {
  // Rows (page 2, time 10), (page 1, time 30) and (no page, time 20) come out as no page, page 1,
  // page 2: SQLite sorts NULL first when ascending.
  return db.query_all(snapshot_select() +
                          "WHERE material_id = ?1 AND deleted = 0 ORDER BY page ASC, captured_at ASC LIMIT ?2",
                      read_record<ParagraphSnapshot>, material_id, limit);
}

Result<json::WrittenList<ParagraphSnapshot>> ParagraphsRepo::list_for_material_written(const Database& db,
                                                                                        std::string_view material_id,
                                                                                        std::int64_t limit) {
  // Keep this clause equal to the one in list_for_material, or the two lists will differ in order
  // or content.
  return db.query_written<ParagraphSnapshot>(
      snapshot_select() + "WHERE material_id = ?1 AND deleted = 0 ORDER BY page ASC, captured_at ASC LIMIT ?2",
      material_id, limit);
}

Result<ParagraphSnapshot> ParagraphsRepo::update_text(const Database& db, std::string_view id, std::string_view text) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  // The hash must change with the text, since later saves find this row by its hash.
  const auto hash = text::hex_fingerprint(text);
  auto n = (*c)->execute(
      "UPDATE paragraph_snapshots SET text = ?1, hash = ?2, " + local_stamp(3) + ", dirty = 1 WHERE id = ?4 AND deleted = 0",
      text, hash, config::now_ms(), id);
  if (!n) return fail(std::move(n.error()));
  // An UPDATE that matches nothing is no SQL error, so the row count is what reveals an unknown or
  // tombstoned id.
  if (*n == 0) return fail(no_rows_error());
  return (*c)->query_row(snapshot_select() + "WHERE id = ?1", read_record<ParagraphSnapshot>, id);
}

}  // namespace tess::database

namespace tess::database {

Status soft_delete(database::Connection& conn, database::Table table, std::string_view id) {
  // A table name cannot be a bound parameter, so it is joined in from the Table value; the time is
  // ?1 and the id ?2.
  auto n = conn.execute("UPDATE " + std::string(database::table_name(table)) +
                            " SET deleted = 1, dirty = 1, " + local_stamp(1) + " WHERE id = ?2",
                        config::now_ms(), id);
  if (!n) return fail(std::move(n.error()));
  if (*n == 0) return fail(database::no_rows_error());
  return {};
}

// Takes its own connection. Code already inside a transaction should call the Connection overload,
// so that the tombstone commits or rolls back with the rest.
Status soft_delete(const database::Database& db, database::Table table, std::string_view id) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  return soft_delete(**c, table, id);
}

}  // namespace tess::database
