/*
 * Stores, changes and lists sessions and materials through SQL built from the records' own field
 * lists. Inserts answer with a record assembled in memory, while a rename reads the row back.
 * Deleting sets a tombstone, so the list, count and source queries filter on deleted = 0, and
 * local changes carry a stamp and the dirty mark. Work that spans several statements runs in one
 * transaction, whose callback undoes everything by returning an error.
 */
#include "database/sessions.hpp"

#include <utility>

#include "config/clock.hpp"
#include "database/local_stamp.hpp"
#include "database/tables.hpp"
#include "database/user_switch.hpp"
#include "text/uuid.hpp"

namespace tess::database {

namespace {

// Built once, on first use. The columns come from select_list, so their order is the one
// read_record expects, and the trailing space lets callers append a WHERE directly.
const std::string& session_select() {
  static const std::string sql = "SELECT " + select_list<Session>() + " FROM sessions ";
  return sql;
}
const std::string& material_select() {
  static const std::string sql = "SELECT " + select_list<Material>() + " FROM materials ";
  return sql;
}

}  // namespace

Result<Session> insert_session(const Database& db, std::optional<std::string> app, std::optional<std::string> title,
                               const config::Clock& clock) {
  // Asked before anything is written, so a refusal leaves the database unchanged.
  if (auto open = admits_new_content(db); !open) return fail(std::move(open.error()));
  Session s;
  s.id = text::new_uuid_v4();
  s.started_at = clock.now_ms();
  // ?2 is used twice, so updated_at starts equal to started_at. The statement binds app and title,
  // which is why they are moved into the record only afterwards.
  auto n = db.execute("INSERT INTO sessions (id, started_at, app, title, updated_at) VALUES (?1, ?2, ?3, ?4, ?2)",
                      s.id, s.started_at, app, title);
  if (!n) return fail(std::move(n.error()));
  s.app = std::move(app);
  s.title = std::move(title);
  s.updated_at = s.started_at;
  // The INSERT does not name dirty and the row is not read back, so the returned record states the
  // value itself.
  s.dirty = true;
  return s;
}

Result<std::optional<Material>> MaterialsRepo::get(Connection& conn, std::string_view id) {
  return conn.query_optional(material_select() + "WHERE id = ?1", read_record<Material>, id);
}

// Takes a connection and forwards to the overload below it. Code inside a transaction calls that
// overload with its own connection, so that it sees its uncommitted changes.
Result<std::optional<Material>> MaterialsRepo::get(const Database& db, std::string_view id) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  return get(**c, id);
}

Result<std::optional<Material>> MaterialsRepo::find_by_source(const Database& db, std::string_view source_uri) {
  // Several live materials may share a source URI; the ordering with LIMIT 1 picks the latest.
  return db.query_optional(material_select() + "WHERE deleted = 0 AND source_uri = ?1 ORDER BY updated_at DESC LIMIT 1",
                           read_record<Material>, source_uri);
}

Result<Material> find_or_create_material(const Database& db, std::string kind, std::optional<std::string> title,
                                         std::optional<std::string> source_uri,
                                         std::optional<std::string> content_hash, const config::Clock& clock) {
  // Checked before the look-up, so a refusal also applies when a matching material already exists.
  if (auto open = admits_new_content(db); !open) return fail(std::move(open.error()));
  return db.transaction([&](Connection& conn) -> Result<Material> {
    if (content_hash) {
      // A match wins over the arguments: the stored material is returned unchanged, and the given
      // kind, title and source URI are ignored.
      auto found = conn.query_optional("SELECT id FROM materials WHERE content_hash = ?1 AND deleted = 0 LIMIT 1",
                                       column<std::string>, *content_hash);
      if (!found) return fail(std::move(found.error()));
      if (*found) {
        auto m = MaterialsRepo::get(conn, **found);
        if (!m) return fail(std::move(m.error()));
        if (!*m) return fail(no_rows_error());
        return std::move(**m);
      }
    }
    Material m;
    m.id = text::new_uuid_v4();
    m.created_at = m.updated_at = clock.now_ms();
    // ?6 fills both times. The arguments are moved into the record only after this call has bound
    // them.
    auto n = conn.execute(
        "INSERT INTO materials (id, kind, title, source_uri, content_hash, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        m.id, kind, title, source_uri, content_hash, m.created_at);
    if (!n) return fail(std::move(n.error()));
    m.kind = std::move(kind);
    m.title = std::move(title);
    m.source_uri = std::move(source_uri);
    m.content_hash = std::move(content_hash);
    // Neither source nor dirty is named in the INSERT, so these two values have to agree with the
    // table's defaults.
    m.source = "system";
    m.dirty = true;
    return m;
  });
}

Result<Material> rename_material(const Database& db, std::string_view id, std::string_view title) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  // local_stamp receives the number of the parameter that holds the time: ?1 is the title, ?2 the
  // time and ?3 the id. Renumbering one means changing the call too.
  auto n = (*c)->execute("UPDATE materials SET title = ?1, " + local_stamp(2) + ", dirty = 1 WHERE id = ?3 AND deleted = 0",
                         title, config::now_ms(), id);
  if (!n) return fail(std::move(n.error()));
  // No changed row means that the id is unknown or the material is tombstoned.
  if (*n == 0) return fail(no_rows_error());
  auto m = MaterialsRepo::get(**c, id);
  if (!m) return fail(std::move(m.error()));
  if (!*m) return fail(no_rows_error());
  return std::move(**m);
}

Result<Material> create_manual_material(const Database& db, std::string title, std::string source) {
  Material m;
  m.id = text::new_uuid_v4();
  // Only the exact text "hardcopy" gives "book"; an empty or differently cased source gives
  // "document".
  m.kind = source == "hardcopy" ? "book" : "document";
  // Derived from the new id, so two manual materials with the same title still get different
  // hashes: id "ab12" gives "manual:ab12".
  m.content_hash = "manual:" + m.id;
  m.created_at = m.updated_at = config::now_ms();
  auto n = db.execute(
      "INSERT INTO materials (id, kind, title, source_uri, content_hash, source, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      m.id, m.kind, title, std::nullopt, m.content_hash, source, m.created_at);
  if (!n) return fail(std::move(n.error()));
  m.title = std::move(title);
  m.source = std::move(source);
  m.dirty = true;
  return m;
}

Status delete_material(const Database& db, std::string_view id) {
  // Read once, before the transaction, so that the material and its dependents share one time.
  const std::int64_t now = config::now_ms();
  return db.transaction([&](Connection& conn) -> Status {
    // The material goes first: when no live row matches, the error ends the transaction before a
    // dependent row is touched.
    auto n = conn.execute("UPDATE materials SET deleted = 1, dirty = 1, " + local_stamp(1) + " WHERE id = ?2 AND deleted = 0",
                          now, id);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return fail(no_rows_error());
    // Shared tail of the UPDATEs below, with ?1 as the time and ?2 as the material id. Its deleted
    // = 0 condition keeps the time of rows that were tombstoned earlier.
    static const std::string kSet = " SET deleted = 1, dirty = 1, " + local_stamp(1) + " WHERE deleted = 0 AND ";
    for (Table t : {Table::ParagraphSnapshots, Table::Assessments, Table::KwlCharts, Table::MaterialDocuments,
                    Table::Notes, Table::CardExposure}) {
      auto r = conn.execute("UPDATE " + std::string(table_name(t)) + kSet + "material_id = ?2", now, id);
      if (!r) return fail(std::move(r.error()));
    }
    // A card belongs to the material directly or through one of its paragraphs. The subqueries do
    // not filter on deleted, because the paragraphs are already tombstoned by now and the cards
    // are before their recalls are handled; such a filter would find nothing.
    static const std::string kCards =
        "(SELECT id FROM flashcards WHERE material_id = ?2 OR paragraph_id IN "
        "(SELECT id FROM paragraph_snapshots WHERE material_id = ?2))";
    // CardExposure appears again to catch rows tied to the material only through their card. Those
    // the first loop marked are skipped.
    for (auto [t, col] : {std::pair{Table::Flashcards, "id"}, std::pair{Table::Recalls, "flashcard_id"},
                          std::pair{Table::CardExposure, "flashcard_id"}}) {
      auto r = conn.execute("UPDATE " + std::string(table_name(t)) + kSet + col + " IN " + kCards, now, id);
      if (!r) return fail(std::move(r.error()));
    }
    // Metrics are reached through their assessment, which is already tombstoned, so this subquery
    // does not filter on deleted either.
    auto m = conn.execute(
        "UPDATE assessment_metrics" + kSet +
            "assessment_id IN (SELECT id FROM assessments WHERE material_id = ?2)",
        now, id);
    if (!m) return fail(std::move(m.error()));
    // The backlog row is removed outright, not tombstoned. Here ?1 is the id, as no time is bound.
    auto b = conn.execute("DELETE FROM recall_backlog WHERE material_id = ?1", id);
    if (!b) return fail(std::move(b.error()));
    return {};
  });
}

Result<std::vector<Session>> recent_sessions(const Database& db, std::int64_t limit) {
  return db.query_all(session_select() + "WHERE deleted = 0 ORDER BY started_at DESC LIMIT ?1", read_record<Session>,
                      limit);
}

// Repeats the condition and order of recent_sessions; change both together, or the two forms of
// the list will differ.
Result<json::WrittenList<Session>> recent_sessions_written(const Database& db, std::int64_t limit) {
  return db.query_written<Session>(session_select() + "WHERE deleted = 0 ORDER BY started_at DESC LIMIT ?1", limit);
}

// Counts in SQL without reading the records, so a row that the lists leave out as unreadable is
// still counted.
Result<std::int64_t> count_sessions(const Database& db) {
  return db.query_row("SELECT COUNT(*) FROM sessions WHERE deleted = 0", column<std::int64_t>);
}

Result<std::vector<Material>> list_materials(const Database& db, std::int64_t limit) {
  return db.query_all(material_select() + "WHERE deleted = 0 ORDER BY updated_at DESC LIMIT ?1",
                      read_record<Material>, limit);
}

// Must keep the same condition and order as list_materials.
Result<json::WrittenList<Material>> list_materials_written(const Database& db, std::int64_t limit) {
  return db.query_written<Material>(material_select() + "WHERE deleted = 0 ORDER BY updated_at DESC LIMIT ?1", limit);
}

}  // namespace tess::database

namespace tess::database {

// ?1 serves as both the end time and the stamp. The number of changed rows is not examined, which
// is why an unknown id succeeds.
Status end_session(const database::Database& db, std::string_view session_id, const config::Clock& clock) {
  auto n = db.execute("UPDATE sessions SET ended_at = ?1, " + local_stamp(1) + ", dirty = 1 WHERE id = ?2", clock.now_ms(),
                      session_id);
  if (!n) return fail(std::move(n.error()));
  return {};
}

}  // namespace tess::database
