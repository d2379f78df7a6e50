/*
 * Stores and reads notes, note folders and concept links through SQL, reporting failures as Result
 * values instead of throwing them on. Column lists come from select_list of the same type that
 * read_record decodes, which keeps the two in step. Updates of notes and folders touch live rows
 * only, set the time stamp and dirty = 1, and report no_rows_error when an update by id matches
 * nothing. Steps that depend on each other share one transaction. List reads leave out tombstoned
 * rows, while reads by id return them too.
 */
#include "database/notes.hpp"

#include "config/clock.hpp"
#include "database/local_stamp.hpp"
#include "database/paragraphs.hpp"
#include "database/references.hpp"
#include "database/user_switch.hpp"
#include "text/uuid.hpp"

namespace tess::database {

namespace {

// The text is built once, on the first call, and ends with a space so that callers can append
// their WHERE directly.
const std::string& note_select() {
  static const std::string sql = "SELECT " + select_list<Note>() + " FROM notes ";
  return sql;
}
const std::string& folder_select() {
  static const std::string sql = "SELECT " + select_list<NoteFolder>() + " FROM note_folders ";
  return sql;
}

// An empty optional means that no row has this id, which is kept apart from a failed query. There
// is no deleted filter, so a caller that needs a live note has to check for it.
Result<std::optional<Note>> get_note(Connection& conn, std::string_view id) {
  return conn.query_optional(note_select() + "WHERE id = ?1", read_record<Note>, id);
}
Result<std::optional<NoteFolder>> get_folder(Connection& conn, std::string_view id) {
  return conn.query_optional(folder_select() + "WHERE id = ?1", read_record<NoteFolder>, id);
}

// Turns a missing row into an error, for callers that have just written it. It reads on the
// connection it is given, so inside a transaction it sees the write before the commit.
Result<Note> read_back(Connection& conn, std::string_view id) {
  auto note = get_note(conn, id);
  if (!note) return fail(std::move(note.error()));
  if (!*note) return fail(no_rows_error());
  return std::move(**note);
}

}  // namespace

// The admission check comes before the transaction, so a refusal writes nothing.
Result<Note> NotesRepo::insert_highlight(const Database& db, const NewNote& note, const config::Clock& clock) {
  if (auto open = admits_new_content(db); !open) return fail(std::move(open.error()));
  const std::string id = text::new_uuid_v4();
  return db.transaction([&](Connection& conn) -> Result<Note> {
    // A note names its material and session only when they are here.
    if (auto known = require_live(conn, Table::Materials, note.material_id); !known) return fail(std::move(known.error()));
    // Both checks run in the transaction of the INSERT, so a parent cannot disappear between the
    // check and the write.
    if (auto known = require_live(conn, Table::Sessions, note.session_id); !known) return fail(std::move(known.error()));
    // ?7 is used twice, so created_at and updated_at start equal. The columns left out take their
    // table defaults: no folder, title or body, '[]' for tags and concepts, and dirty = 1. Reading
    // the row back returns those values to the caller.
    auto n = conn.execute(
        "INSERT INTO notes (id, material_id, session_id, page, source_uri, source_text, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        id, note.material_id, note.session_id, note.page, note.source_uri, note.source_text, clock.now_ms());
    if (!n) return fail(std::move(n.error()));
    return read_back(conn, id);
  });
}

// The namespace has to be spelled out: inside a member, a plain get_note finds NotesRepo::get_note
// first.
Result<std::optional<Note>> NotesRepo::get_note(const Database& db, std::string_view id) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  return database::get_note(**c, id);
}

// No folder id means all live notes, filed or not, rather than the unfiled ones alone. An unknown
// folder id gives an empty list, not an error. In SQLite a limit of 0 returns nothing and a
// negative one removes the bound.
Result<std::vector<Note>> NotesRepo::list_notes(const Database& db, std::optional<std::string_view> folder_id,
                                                std::int64_t limit) {
  if (folder_id) {
    return db.query_all(note_select() + "WHERE deleted = 0 AND folder_id = ?1 ORDER BY created_at DESC LIMIT ?2",
                        read_record<Note>, *folder_id, limit);
  }
  return db.query_all(note_select() + "WHERE deleted = 0 ORDER BY created_at DESC LIMIT ?1", read_record<Note>, limit);
}

// Uses the same filters and order as list_notes but returns a json::WrittenList; a change to one
// query belongs in the other too.
Result<json::WrittenList<Note>> NotesRepo::list_notes_written(const Database& db,
                                                              std::optional<std::string_view> folder_id,
                                                              std::int64_t limit) {
  if (folder_id) {
    return db.query_written<Note>(
        note_select() + "WHERE deleted = 0 AND folder_id = ?1 ORDER BY created_at DESC LIMIT ?2", *folder_id, limit);
  }
  return db.query_written<Note>(note_select() + "WHERE deleted = 0 ORDER BY created_at DESC LIMIT ?1", limit);
}

// Replaces title and body together, so a caller changing one has to pass the current text of the
// other.
Result<Note> NotesRepo::update_note(const Database& db, std::string_view id, std::string_view title,
                                    std::string_view body_md) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  // The argument of local_stamp is the number of the parameter that carries the time: 3 here,
  // matching the place of now_ms in the list, with the id at ?4.
  auto n = (*c)->execute(
      "UPDATE notes SET title = ?1, body_md = ?2, " + local_stamp(3) + ", dirty = 1 WHERE id = ?4 AND deleted = 0",
      title, body_md, config::now_ms(), id);
  if (!n) return fail(std::move(n.error()));
  // Zero rows covers both an unknown id and a tombstoned note.
  if (*n == 0) return fail(no_rows_error());
  return read_back(**c, id);
}

// Without a folder id the note becomes unfiled and the folder check is skipped.
Result<Note> NotesRepo::move_note(const Database& db, std::string_view id, std::optional<std::string_view> folder_id) {
  return db.transaction([&](Connection& conn) -> Result<Note> {
    if (folder_id) {
      // A tombstoned folder is gone for the learner: filing into it would hide the note.
      auto live = conn.query_optional("SELECT 1 FROM note_folders WHERE id = ?1 AND deleted = 0",
                                      column<std::int64_t>, *folder_id);
      if (!live) return fail(std::move(live.error()));
      if (!*live) return fail(no_rows_error());
    }
    auto n = conn.execute("UPDATE notes SET folder_id = ?1, " + local_stamp(2) + ", dirty = 1 WHERE id = ?3 AND deleted = 0",
                          folder_id, config::now_ms(), id);
    if (!n) return fail(std::move(n.error()));
    // Failing here also covers a note that was tombstoned before the move.
    if (*n == 0) return fail(no_rows_error());
    return read_back(conn, id);
  });
}

// Look-up and insert share a transaction, so no folder of that name can slip in between them. A
// tombstoned folder is not matched: asking for its name creates a new folder with a new id.
Result<NoteFolder> NotesRepo::find_or_create_folder(const Database& db, std::string_view name) {
  return db.transaction([&](Connection& conn) -> Result<NoteFolder> {
    // SQLite's built-in lower() folds ASCII letters only, so "Math" finds "MATH", while accented
    // letters must match in case. The table does not make names unique, and without an ORDER BY it
    // is unspecified which of several matches is returned.
    auto found = conn.query_optional("SELECT id FROM note_folders WHERE deleted = 0 AND lower(name) = lower(?1) LIMIT 1",
                                     column<std::string>, name);
    if (!found) return fail(std::move(found.error()));
    if (*found) {
      auto folder = database::get_folder(conn, **found);
      if (!folder) return fail(std::move(folder.error()));
      if (!*folder) return fail(no_rows_error());
      return std::move(**folder);
    }
    // A new folder is returned from this object without reading it back, so its fields have to
    // mirror the row.
    NoteFolder f;
    f.id = text::new_uuid_v4();
    f.name = std::string(name);
    f.created_at = f.updated_at = config::now_ms();
    auto n = conn.execute(
        "INSERT INTO note_folders (id, name, topic_seed, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", f.id,
        f.name, std::nullopt, f.created_at);
    if (!n) return fail(std::move(n.error()));
    // The INSERT leaves dirty to the table's default of 1, and the returned object has to say the
    // same.
    f.dirty = true;
    return f;
  });
}

Result<std::optional<NoteFolder>> NotesRepo::get_folder(const Database& db, std::string_view id) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  return database::get_folder(**c, id);
}

// NOCASE compares ASCII letters without case, so "beta" sorts between "Alpha" and "Gamma" instead
// of after both.
Result<json::WrittenList<NoteFolder>> NotesRepo::list_folders(const Database& db) {
  return db.query_written<NoteFolder>(folder_select() + "WHERE deleted = 0 ORDER BY name COLLATE NOCASE ASC");
}

// Notes refer to their folder by id, so a rename changes no note.
Result<NoteFolder> NotesRepo::rename_folder(const Database& db, std::string_view id, std::string_view name) {
  auto c = db.conn();
  if (!c) return fail(std::move(c.error()));
  auto n = (*c)->execute("UPDATE note_folders SET name = ?1, " + local_stamp(2) + ", dirty = 1 WHERE id = ?3 AND deleted = 0",
                         name, config::now_ms(), id);
  if (!n) return fail(std::move(n.error()));
  if (*n == 0) return fail(no_rows_error());
  auto folder = database::get_folder(**c, id);
  if (!folder) return fail(std::move(folder.error()));
  if (!*folder) return fail(no_rows_error());
  return std::move(**folder);
}

// Unfiling and deleting commit together, so a failure in either leaves the folder and its notes as
// they were. Each live note that is unfiled is stamped and marked dirty, as its own row has
// changed; tombstoned notes keep their folder id.
Status NotesRepo::delete_folder(const Database& db, std::string_view id) {
  return db.transaction([&](Connection& conn) -> Status {
    auto n = conn.execute(
        "UPDATE notes SET folder_id = NULL, " + local_stamp(1) + ", dirty = 1 WHERE folder_id = ?2 AND deleted = 0",
        config::now_ms(), id);
    // The number of rows is not checked, as a folder without notes is an ordinary case.
    if (!n) return fail(std::move(n.error()));
    return database::soft_delete(conn, Table::NoteFolders, id);
  });
}

Result<std::optional<ConceptLink>> NotesRepo::get_concept_link(const Database& db, std::string_view id) {
  static const std::string sql = "SELECT " + select_list<ConceptLink>() + " FROM concept_links WHERE id = ?1";
  return db.query_optional(sql, read_record<ConceptLink>, id);
}

// The deleted = 0 term and the order by weight match idx_concept_links_weight_live, so the
// strongest links come from the end of that index without a sort. Links of equal weight have no
// defined order among themselves.
Result<json::WrittenList<ConceptLink>> NotesRepo::list_concept_links(const Database& db, std::int64_t limit) {
  static const std::string sql =
      "SELECT " + select_list<ConceptLink>() + " FROM concept_links WHERE deleted = 0 ORDER BY weight DESC LIMIT ?1";
  return db.query_written<ConceptLink>(sql, limit);
}

}  // namespace tess::database
